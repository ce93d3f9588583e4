/*
 * Provides the basic layout of a box: each visible child is offered the whole rectangle and placed
 * by its own margins and alignment, so children may overlap. Measuring therefore takes the largest
 * child in each direction and adds the padding. The placement of a single child also serves row
 * layouts for their floating children. Changing padding or gap makes the owner arrange itself
 * again.
 */
#include "ui/core/layout.h"

#include <algorithm>
#include <cwchar>

#include "base/strings/dpi_manager.h"
#include "ui/core/box.h"

namespace ui {

namespace {

// The no-content answer of a measurement, before padding is added.
constexpr int kNothingMeasured = -9999;

}  // namespace

// The result has exactly count numbers, with 0 for those not given: "1,2" read for four gives 1,
// 2, 0, 0. Reading stops at the first text that is not a number, so "5,x,7" gives 5 and then
// zeros.
std::vector<int> ReadNumberList(const std::wstring& text, size_t count) {
  std::vector<int> numbers(count, 0);
  const wchar_t* p = text.c_str();
  const wchar_t* end = p + text.size();
  for (size_t i = 0; i < count && p < end; ++i) {
    wchar_t* stop = nullptr;
    const long long n = std::wcstoll(p, &stop, 10);
    if (stop == p) break;
    // A number outside the int range becomes 0, and reading goes on with the next one.
    numbers[i] = (n > INT32_MAX || n < INT32_MIN) ? 0 : static_cast<int>(n);
    p = stop;
    if (p < end) ++p;  // one separator character
  }
  return numbers;
}

bool Layout::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"padding") {
    const std::vector<int> n = ReadNumberList(value, 4);
    SetPadding({n[0], n[1], n[2], n[3]}, true);
    return true;
  }
  if (name == L"childmargin") {
    SetChildMargin(ReadNumberList(value, 1)[0]);
    return true;
  }
  return false;
}

void Layout::SetPadding(const UiRect& padding, bool needDpiScale) {
  padding_ = padding;
  if (needDpiScale) DpiManager::Instance().ScaleRect(padding_);
  ArrangeOwner();
}

void Layout::SetChildMargin(int margin) {
  // The gap is always scaled here, so callers pass unscaled pixels; SetPadding scales only on
  // request.
  childMargin_ = DpiManager::Instance().ScaleValue(margin);
  ArrangeOwner();
}

void Layout::ArrangeOwner() {
  // A layout without an owner just stores its values.
  if (owner_) owner_->Arrange();
}

UiSize Layout::PlaceFloatingChild(Control* child, const UiRect& rect) {
  if (!child->IsVisible()) return {0, 0};
  const UiRect margin = child->GetMargin();
  const int posLeft = rect.left + margin.left;
  const int posRight = rect.right - margin.right;
  const int posTop = rect.top + margin.top;
  const int posBottom = rect.bottom - margin.bottom;
  const UiSize available{posRight - posLeft, posBottom - posTop};
  UiSize size = child->MeasureSize(available);
  // Applies only to a child with automatic width and height and no maximum width. One that
  // measures 150 where 100 is available is measured again at 100, which may make it taller.
  if (child->GetFixedWidth() == kSizeAuto && child->GetFixedHeight() == kSizeAuto &&
      child->GetMaxWidth() == kSizeStretch && size.cx > std::max(0, available.cx)) {
    // Too wide for the space: measured again at the width it may have (text wraps), without
    // arranging anything.
    child->SetFixedWidth(std::max(0, available.cx), false, false);
    size = child->MeasureSize(available);
    // Automatic width is put back, so a later pass with more room can use the natural width again.
    child->SetFixedWidth(kSizeAuto, false, false);
  }
  int width = size.cx == kSizeStretch ? std::max(0, available.cx) : size.cx;
  width = child->ClampWidth(width);
  int height = size.cy == kSizeStretch ? std::max(0, available.cy) : size.cy;
  height = child->ClampHeight(height);
  const HAlign halign = child->GetHAlign();
  // Centring a child that is wider than its space lets it stick out on both sides: 140 in 100
  // starts 20 pixels to the left.
  const int x = halign == HAlign::Left    ? posLeft
                : halign == HAlign::Right ? posRight - width
                                          : posLeft + (posRight - width - posLeft) / 2;
  const VAlign valign = child->GetVAlign();
  const int y = valign == VAlign::Top      ? posTop
                : valign == VAlign::Bottom ? posBottom - height
                                           : posTop + (posBottom - height - posTop) / 2;
  child->SetPos({x, y, x + width, y + height});
  return {width, height};
}

UiSize Layout::ArrangeChildren(const std::vector<Control*>& children, const UiRect& rect) {
  UiSize needed;
  for (Control* child : children) {
    if (!child->IsVisible()) continue;
    const UiSize size = PlaceFloatingChild(child, rect);
    // The children share one area, so the largest size counts and not the sum.
    needed.cx = std::max(needed.cx, size.cx);
    needed.cy = std::max(needed.cy, size.cy);
  }
  return needed;
}

UiSize Layout::MeasureChildren(const std::vector<Control*>& children, const UiSize& available) {
  // The low start lets the largest child decide even when negative margins bring its total below
  // zero.
  UiSize size{kNothingMeasured, kNothingMeasured};
  bool any = false;
  for (Control* child : children) {
    if (!child->IsVisible()) continue;
    any = true;
    const UiSize measured = child->MeasureSize(available);
    const UiRect margin = child->GetMargin();
    size.cx = std::max(size.cx, child->ClampWidth(measured.cx) + margin.left + margin.right);
    size.cy = std::max(size.cy, child->ClampHeight(measured.cy) + margin.top + margin.bottom);
  }
  // A box without visible children measures its padding only (not -9999 plus it, which later
  // became a negative window size).
  if (!any) size = {0, 0};
  size.cx += padding_.left + padding_.right;
  size.cy += padding_.top + padding_.bottom;
  return size;
}

}  // namespace ui
