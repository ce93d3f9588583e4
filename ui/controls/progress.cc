#include "ui/controls/progress.h"

#include <climits>
#include <cmath>

#include "base/strings/string_util.h"
#include "ui/core/layout.h"

namespace ui {

namespace {

// Centred text on one line.
constexpr int kProgressTextStyle = kDtCenter | kDtSingleLine;
constexpr int kOpaque = 255;

// The leading characters a colour name may carry (spaces and control characters) are not part
// of it.
std::wstring ColorName(const std::wstring& value) {
  size_t start = 0;
  while (start < value.size() && value[start] >= 1 && value[start] <= L' ') ++start;
  return value.substr(start);
}

}  // namespace

Progress::Progress() {
  textStyle_ = kProgressTextStyle;
  SetFixedHeight(kDefaultHeight, true);
}

void Progress::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"hor") {
    const bool horizontal = value == L"true";
    if (horizontal == horizontal_) return;
    horizontal_ = horizontal;
    Invalidate();
  } else if (name == L"min") {
    min_ = ReadNumberList(value, 1)[0];
    Invalidate();
  } else if (name == L"max") {
    max_ = ReadNumberList(value, 1)[0];
    Invalidate();
  } else if (name == L"value") {
    value_ = ReadNumberList(value, 1)[0];
    Invalidate();
  } else if (name == L"progressimage") {
    progressImage_.ClearCache();
    progressImage_.spec.Reset();
    progressImage_.spec.text = value;
    // A bare file name is a description too.
    progressImage_.spec.file = value;
    progressImage_.spec.Parse(value);
    Invalidate();
  } else if (name == L"isstretchfore") {
    const bool stretch = value == L"true";
    if (stretch == stretchFore_) return;
    stretchFore_ = stretch;
    Invalidate();
  } else if (name == L"progresscolor") {
    std::wstring color = ColorName(value);
    if (color == progressColor_) return;
    progressColor_ = std::move(color);
    Invalidate();
  } else {
    LabelTemplate<Control>::SetAttribute(name, value);
  }
}

void Progress::ClearImages() {
  LabelTemplate<Control>::ClearImages();
  progressImage_.ClearCache();
}

void Progress::SetValue(double value) {
  value_ = value;
  Invalidate();
}

void Progress::RepairRange() {
  if (min_ >= max_) {
    // min + 1 would overflow at the top of the range: the range ends there instead.
    if (min_ == INT_MAX) min_ = INT_MAX - 1;
    max_ = min_ + 1;
  }
  // A value that is no number at all (NaN) shows as empty rather than reaching an integer cast.
  if (std::isnan(value_) || value_ < min_) value_ = min_;
  if (value_ > max_) value_ = max_;
}

UiRect Progress::GetProgressRect() {
  // Computed from the stored values even before a paint repaired them: divide by a positive
  // range only.
  const double range = max_ > min_ ? static_cast<double>(max_) - min_ : 1.0;
  const double value = std::isnan(value_) ? min_ : std::fmin(std::fmax(value_, min_), max_);
  const int width = pos_.Width();
  const int height = pos_.Height();
  if (horizontal_) {
    return {0, 0, static_cast<int>((value - min_) * width / range), height};
  }
  return {0, static_cast<int>((max_ - value) * height / range), width, height};
}

void Progress::PaintStateImage(IRenderContext* rc) {
  RepairRange();
  const UiRect filled = GetProgressRect();
  if (!progressColor_.empty()) {
    const UiColor color = GlobalManager::GetTextColor(progressColor_);
    if (color != 0) {
      const UiRect rect = horizontal_
                              ? UiRect{pos_.left, pos_.top, pos_.left + filled.right, pos_.bottom}
                              : UiRect{pos_.left, pos_.top + filled.top, pos_.right, pos_.bottom};
      rc->DrawColor(rect, color, kOpaque);
    }
  }
  if (progressImage_.spec.file.empty()) return;
  // Stretched: the image is squeezed into the filled part. Not stretched: drawn at its size and
  // cut to the filled part, so it is revealed as the value grows.
  const std::wstring dest =
      FormatWide(L"dest='%d,%d,%d,%d'", filled.left, filled.top, filled.right, filled.bottom);
  std::wstring modifier = L"destscale='false' " + dest;
  if (!stretchFore_) {
    modifier +=
        FormatWide(L" source='%d,%d,%d,%d'", filled.left, filled.top, filled.right, filled.bottom);
  }
  DrawImage(rc, progressImage_, modifier, -1);
}

}  // namespace ui
