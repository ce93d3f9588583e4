/*
 * Keeps a control's geometry and decides which control is laid out again when it changes. A size
 * change climbs past auto-sized ancestors, marking them for measuring, until it meets one whose
 * two sizes are fixed or stretched. MarkForArrange on that one sets its flags, invalidates its
 * rectangle and tells the window that work is pending. Invalidate shifts the rectangle by an
 * ancestor's scroll offset first. The minimum and maximum setters only store values, which the
 * clamp methods apply.
 */
#include "ui/core/place_holder.h"

#include <chrono>

#include "base/strings/dpi_manager.h"
#include "ui/core/box.h"
#include "ui/core/window.h"

namespace ui {

std::uint32_t EventTickCount() {
  using namespace std::chrono;
  // The cast keeps the low 32 bits, so the count wraps after 4294967296 ms, about 49.7 days;
  // elapsed time has to come from unsigned subtraction.
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

PlaceHolder::~PlaceHolder() = default;

void PlaceHolder::SetWindowAndParent(Window* window, Box* parent, bool init) {
  window_ = window;
  parent_ = parent;
  if (init && parent) Init();
}

UiSize PlaceHolder::MeasureSize(const UiSize&) { return {fixedWidth_, fixedHeight_}; }

UiRect PlaceHolder::GetPos(bool includeShadow) const {
  UiRect pos = pos_;
  if (!includeShadow && window_) {
    const UiRect shadow = window_->GetShadowCorner();
    pos.left -= shadow.left;
    pos.right -= shadow.left;
    pos.top -= shadow.top;
    pos.bottom -= shadow.top;
  }
  return pos;
}

void PlaceHolder::Arrange() {
  if (fixedWidth_ == kSizeAuto || fixedHeight_ == kSizeAuto) {
    ArrangeFromAutoSizedAncestor();
  } else {
    MarkForArrange();
  }
}

void PlaceHolder::ArrangeFromAutoSizedAncestor() {
  needsMeasure_ = true;
  if (window_ && window_->GetRoot()) {
    PlaceHolder* ancestor = parent_;
    PlaceHolder* last = this;
    // One auto dimension is enough to climb on: a 300 pixel wide parent with automatic height may
    // still grow with this control, so its own parent has to arrange.
    while (ancestor &&
           (ancestor->fixedWidth_ == kSizeAuto || ancestor->fixedHeight_ == kSizeAuto)) {
      ancestor->needsMeasure_ = true;
      last = ancestor;
      ancestor = ancestor->parent_;
    }
    if (ancestor) {
      ancestor->MarkForArrange();
    } else {
      // The walk ran out at the top: the root arranges (it may be |last| itself).
      PlaceHolder* root = window_->GetRoot();
      (root ? root : last)->MarkForArrange();
    }
    return;
  }
  if (parent_) {
    parent_->MarkForArrange();
  } else {
    MarkForArrange();
  }
}

UiPoint PlaceHolder::GetAncestorScrollOffset() const {
  for (const Box* box = parent_; box; box = box->GetParent()) {
    UiPoint offset;
    bool vertical = false;
    if (!box->GetChildScrollOffset(&offset, &vertical)) continue;
    if (float_ && box == parent_ && vertical) return {};
    // The nearest scrolling box ends the walk, so the offsets of nested scrolling boxes are not
    // added up.
    return offset;
  }
  return {};
}

void PlaceHolder::Invalidate() {
  if (!IsVisible()) return;
  cacheDirty_ = true;
  if (!window_) return;
  UiRect rect = GetPos(true);
  const UiPoint offset = GetAncestorScrollOffset();
  rect.left -= offset.x;
  rect.right -= offset.x;
  rect.top -= offset.y;
  rect.bottom -= offset.y;
  window_->InvalidateRect(rect);
}

void PlaceHolder::MarkForArrange() {
  if (!IsVisible()) return;
  needsMeasure_ = true;
  needsArrange_ = true;
  Invalidate();
  if (window_) window_->MarkNeedsArrange();
}

void PlaceHolder::SetFixedWidth(int width, bool arrange, bool needDpiScale) {
  if (width < kSizeAuto) return;
  if (width > 0 && needDpiScale) width = DpiManager::Instance().ScaleValue(width);
  // Compared after scaling, because the field holds scaled pixels: at 150 % a width of 100 is
  // checked as 150.
  if (width == fixedWidth_) return;
  fixedWidth_ = width;
  if (arrange) {
    ArrangeFromAutoSizedAncestor();
  } else {
    needsMeasure_ = true;
  }
}

void PlaceHolder::SetFixedHeight(int height, bool needDpiScale) {
  if (height < kSizeAuto) return;
  if (height > 0 && needDpiScale) height = DpiManager::Instance().ScaleValue(height);
  if (height == fixedHeight_) return;
  fixedHeight_ = height;
  ArrangeFromAutoSizedAncestor();
}

void PlaceHolder::SetMinWidth(int width) {
  if (width < 0 || width == minWidth_) return;
  minWidth_ = width;
}

void PlaceHolder::SetMinHeight(int height) {
  if (height < 0 || height == minHeight_) return;
  minHeight_ = height;
}

void PlaceHolder::SetMaxWidth(int width) { maxWidth_ = width; }
void PlaceHolder::SetMaxHeight(int height) { maxHeight_ = height; }

int PlaceHolder::ClampWidth(int width) const {
  // The maximum has the last word: with minimum 100 and maximum 50, a width of 70 becomes 100 and
  // then 50.
  if (width < minWidth_) width = minWidth_;
  if (maxWidth_ >= 0 && width > maxWidth_) width = maxWidth_;
  return width;
}

int PlaceHolder::ClampHeight(int height) const {
  if (height < minHeight_) height = minHeight_;
  // A negative maximum ("stretch", "auto") is no limit, for heights as for widths.
  if (maxHeight_ >= 0 && height > maxHeight_) height = maxHeight_;
  return height;
}

}  // namespace ui
