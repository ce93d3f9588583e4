/*
 * Turns pointer and wheel input into a value between two limits and draws that value as a thumb on
 * a progress bar. Painting maps the value to a place in GetThumbRect and GetProgressRect; input
 * maps a place back to a value in ValueAt. Both directions start from RepairedRange, so they agree
 * on the limits even when the stored fields make no usable range. A drag repaints as it moves and
 * raises ValueChange only on release, while the wheel raises it at each step.
 */
#include "ui/controls/slider.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/strings/dpi_manager.h"
#include "base/strings/string_util.h"
#include "ui/core/layout.h"

namespace ui {

namespace {

// Centred text on one line.
constexpr int kSliderTextStyle = kDtCenter | kDtSingleLine;

}  // namespace

Slider::Slider() { textStyle_ = kSliderTextStyle; }

void Slider::SetAttribute(const std::wstring& name, const std::wstring& value) {
  static const std::pair<const wchar_t*, ControlState> kThumbs[] = {
      {L"thumbnormalimage", kControlStateNormal},
      {L"thumbhotimage", kControlStateHot},
      {L"thumbpushedimage", kControlStatePushed},
      {L"thumbdisabledimage", kControlStateDisabled}};
  if (name == L"step") {
    // Indexing relies on ReadNumberList returning at least as many numbers as asked for, here and
    // below.
    step_ = ReadNumberList(value, 1)[0];
    return;
  }
  for (const auto& [word, state] : kThumbs) {
    if (name == word) {
      SetThumbStateImage(state, value);
      return;
    }
  }
  if (name == L"thumbsize") {
    const std::vector<int> n = ReadNumberList(value, 2);
    thumbSize_ = {DpiManager::Instance().ScaleValue(n[0]), DpiManager::Instance().ScaleValue(n[1])};
  } else if (name == L"progressbarpadding") {
    const std::vector<int> n = ReadNumberList(value, 4);
    UiRect inset{n[0], n[1], n[2], n[3]};
    DpiManager::Instance().ScaleRect(inset);
    barInset_ = inset;
    ArrangeOrInvalidate();
  } else {
    Progress::SetAttribute(name, value);
  }
}

void Slider::SetThumbStateImage(ControlState state, const std::wstring& description) {
  ControlImage& image = thumbImages_[state];
  image.ClearCache();
  image.spec.Reset();
  // The whole description goes into both fields before Parse runs, so whatever Parse sets itself
  // wins.
  image.spec.text = description;
  image.spec.file = description;
  image.spec.Parse(description);
  Invalidate();
}

void Slider::ClearImages() {
  Progress::ClearImages();
  for (ControlImage& image : thumbImages_) image.ClearCache();
}

// Works on a copy and leaves the fields alone. The result has min below max, so callers can divide
// by the span: limits 5 and 5 become 5 and 6. NaN needs its own test because it compares false
// with both limits.
Slider::Range Slider::RepairedRange() const {
  Range r{static_cast<double>(min_), static_cast<double>(max_), value_};
  if (r.min >= r.max) r.max = r.min + 1;
  if (std::isnan(r.value) || r.value < r.min) r.value = r.min;
  if (r.value > r.max) r.value = r.max;
  return r;
}

UiRect Slider::GetThumbRect() const {
  const Range r = RepairedRange();
  const UiRect rc = pos_;
  const int tw = thumbSize_.cx;
  const int th = thumbSize_.cy;
  UiRect thumb;
  if (horizontal_) {
    // The thumb's left edge travels the width less one thumb. With a bar from 0 to 110, a thumb 10
    // wide and a range of 0 to 100, value 50 puts it at 50.
    thumb.left =
        static_cast<int>((r.value - r.min) * (rc.right - tw - rc.left) / (r.max - r.min) + rc.left);
    thumb.top = (rc.bottom - th + rc.top) / 2;
  } else {
    thumb.left = (rc.right - tw + rc.left) / 2;
    thumb.top = static_cast<int>((rc.bottom - th) -
                                 (r.value - r.min) * (rc.bottom - th - rc.top) / (r.max - r.min));
  }
  thumb.right = thumb.left + tw;
  thumb.bottom = thumb.top + th;
  return thumb;
}

UiRect Slider::GetProgressRect() {
  const Range r = RepairedRange();
  const int width = pos_.Width();
  const int height = pos_.Height();
  const int tw = thumbSize_.cx;
  const int th = thumbSize_.cy;
  // The bar ends under the thumb's middle, which sits on a whole pixel as the thumb does.
  const int half_tw = tw / 2;
  const int half_th = th / 2;
  if (horizontal_) {
    return {
        0, 0,
        static_cast<int>(std::lround((width - tw) * (r.value - r.min) / (r.max - r.min) + half_tw)),
        height};
  }
  // A vertical bar fills from the bottom, so the value sets its top edge: height 110, thumb 10 and
  // value 25 of 0 to 100 give 100 * 75 / 100 + 5 = 80.
  return {
      0,
      static_cast<int>(std::lround((height - th) * (r.max - r.value) / (r.max - r.min) + half_th)),
      width, height};
}

// The inverse of GetThumbRect, taking the point as the thumb's middle. In a bar from 0 to 110 with
// a thumb 10 wide and a range of 0 to 100, x = 55 gives 50.
double Slider::ValueAt(const UiPoint& point) const {
  const Range r = RepairedRange();
  const UiRect rc = pos_;
  const double span = r.max - r.min;
  if (horizontal_) {
    const int half = thumbSize_.cx / 2;
    const int free = rc.right - rc.left - thumbSize_.cx;
    if (point.x >= rc.right - half) return r.max;
    // A bar no wider than its thumb has nowhere to move it.
    if (point.x <= rc.left + half || free <= 0) return r.min;
    return r.min + (static_cast<double>(point.x - half - rc.left) * span) / free;
  }
  const int half = thumbSize_.cy / 2;
  const int free = rc.bottom - rc.top - thumbSize_.cy;
  // Down means less here, so the bottom end answers with the minimum.
  if (point.y >= rc.bottom - half) return r.min;
  if (point.y <= rc.top + half || free <= 0) return r.max;
  return (static_cast<double>(rc.bottom - half - point.y) * span) / free + r.min;
}

// The event carries no value, so value_ must be stored before this call. The arguments live on the
// stack; a handler must not keep the pointer.
void Slider::RaiseValueChange() {
  EventArgs args;
  args.type = EventType::ValueChange;
  args.sender = this;
  args.timestamp = EventTickCount();
  args.mousePoint = LastMousePos();
  DispatchEvent(&args);
}

void Slider::HandleEvent(EventArgs* args) {
  const EventType type = args->type;
  if (IsMouseEvent(type) && !IsMouseEnabled()) {
    if (parent_) {
      parent_->DispatchEvent(args);
    } else {
      Control::HandleEvent(args);
    }
    return;
  }
  UiPoint point = args->mousePoint;
  // pos_ is in unscrolled content coordinates, so the scroll of the ancestors is added to a copy
  // of the point; args stays unchanged.
  const UiPoint scroll = GetAncestorScrollOffset();
  point.x += scroll.x;
  point.y += scroll.y;
  switch (type) {
    case EventType::ButtonDown:
    case EventType::PointerDown:
    case EventType::InternalDoubleClick: {
      if (!IsEnabled()) return;
      const UiRect thumb = GetThumbRect();
      // Right and bottom edges are exclusive: a thumb from 50 to 60 takes x 50 to 59.
      if (point.x >= thumb.left && point.x < thumb.right && point.y >= thumb.top &&
          point.y < thumb.bottom) {
        SetMouseHeld(true);
      }
      return;
    }
    case EventType::MouseMove:
    case EventType::PointerMove:
      if (!IsMouseHeld()) return;
      value_ = ValueAt(point);
      Invalidate();
      return;
    case EventType::ButtonUp:
    case EventType::PointerUp:
      // Cleared before the enabled test, so a slider disabled during a drag does not stay held.
      SetMouseHeld(false);
      if (!IsEnabled()) return;
      // Runs without a held thumb too, so a click beside the thumb moves it there on release.
      value_ = ValueAt(point);
      Invalidate();
      RaiseValueChange();
      return;
    case EventType::ScrollWheel: {
      const auto delta = static_cast<std::intptr_t>(args->wParam);
      // Kept inside the range before anyone hears of it.
      const Range r = RepairedRange();
      // With a range of 0 to 100 and step 5, value 98 goes up to 100, not 103.
      value_ = std::clamp(r.value + (delta > 0 ? step_ : -step_), r.min, r.max);
      Invalidate();
      RaiseValueChange();
      return;
    }
    case EventType::InternalMenu:
      return;
    default:
      Control::HandleEvent(args);
  }
}

void Slider::PaintStateImage(IRenderContext* rc) {
  const UiRect full = pos_;
  // pos_ is shrunk only while the base paints, so GetProgressRect measures the inset bar if called
  // then. It must be restored before GetThumbRect, which places the thumb in the full rectangle.
  pos_ = {full.left + barInset_.left, full.top + barInset_.top, full.right - barInset_.right,
          full.bottom - barInset_.bottom};
  Progress::PaintStateImage(rc);
  pos_ = full;
  const UiRect thumb = GetThumbRect();
  // The destination is relative to the control's corner: a thumb at x 75 in a control starting at
  // 20 gets 55.
  const std::wstring modifier =
      FormatWide(L"destscale='false' dest='%d,%d,%d,%d'", thumb.left - full.left,
                 thumb.top - full.top, thumb.right - full.left, thumb.bottom - full.top);
  // When the pushed image cannot be drawn, the normal one stands in.
  if (IsMouseHeld() && DrawImage(rc, thumbImages_[kControlStatePushed], modifier, -1)) return;
  DrawImage(rc, thumbImages_[kControlStateNormal], modifier, -1);
}

}  // namespace ui
