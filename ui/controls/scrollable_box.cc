/*
 * Scrolls a box's children without moving them: they keep the places the layout gave them, the
 * position lives in the two bars, painting shifts the origin and hit tests shift the point. SetPos
 * measures the content and hands its size to the bar updates, which may call SetPos again when a
 * bar comes, goes or changes its range. Keys, wheel, drags and the bars' own steps lead to
 * SetScrollPos, which clamps, loads images near the view and raises ScrollChange unless a caller
 * has muted it. Line scrolls can reach it through an animation whose end clears that mute.
 */
#include "ui/controls/scrollable_box.h"

#include <algorithm>
#include <cstdlib>

#include "base/strings/dpi_manager.h"
#include "platform/window_constants.h"
#include "ui/controls/scroll_bar.h"
#include "ui/core/window.h"

namespace ui {

namespace {

// The line-scroll animation's motion: no speed-up, decelerating over the second half.
constexpr double kLineSpeedUpRatio = 0;
constexpr double kLineDeceleration = -0.012;
constexpr double kLineSpeedDownRatio = 0.5;
constexpr int kDerivedTotal = -1;
// The slide of an animated ScrollToBottom: accelerating, then slowing over its last 70 %.
constexpr double kSlideSpeedUpRatio = 0.3;
constexpr double kSlideAcceleration = 0.003;
constexpr double kSlideSpeedDownRatio = 0.7;
constexpr int kSlideMaxMs = 650;

bool Inside(const UiRect& rect, const UiPoint& point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
         point.y < rect.bottom;
}

}  // namespace

ScrollableBox::ScrollableBox(std::unique_ptr<Layout> layout) : Box(std::move(layout)) {}

ScrollableBox::~ScrollableBox() = default;

// A bar object can exist while the content fits. A non-zero range is what marks an axis as
// scrollable, so sizing, input and hit tests ask for that rather than for the bar.
bool ScrollableBox::HasVRange() const { return vBar_ && vBar_->GetScrollRange() != 0; }

bool ScrollableBox::HasHRange() const { return hBar_ && hBar_->GetScrollRange() != 0; }

// The bars are not among the children, so Box does not reach them. Calls meant for everything
// inside the box, like this one and the two below, have to pass them on by hand.
void ScrollableBox::SetWindowAndParent(Window* window, Box* parent, bool init) {
  if (vBar_) vBar_->SetWindowAndParent(window, this, init);
  if (hBar_) hBar_->SetWindowAndParent(window, this, init);
  Box::SetWindowAndParent(window, parent, init);
}

void ScrollableBox::SetMouseEnabled(bool enabled) {
  if (vBar_) vBar_->SetMouseEnabled(enabled);
  if (hBar_) hBar_->SetMouseEnabled(enabled);
  Box::SetMouseEnabled(enabled);
}

void ScrollableBox::ClearImages() {
  Box::ClearImages();
  if (hBar_) hBar_->ClearImages();
  if (vBar_) vBar_->ClearImages();
}

// On false the outputs are left untouched, so a caller may read them only after true.
bool ScrollableBox::GetChildScrollOffset(UiPoint* offset, bool* vertical) const {
  if (!HasVRange() && !HasHRange()) return false;
  *offset = GetScrollPos();
  *vertical = HasVRange();
  return true;
}

UiPoint ScrollableBox::GetScrollPos() const {
  return {HasHRange() ? static_cast<int>(hBar_->GetScrollPos()) : 0,
          HasVRange() ? static_cast<int>(vBar_->GetScrollPos()) : 0};
}

UiPoint ScrollableBox::GetScrollRange() const {
  return {hBar_ ? static_cast<int>(hBar_->GetScrollRange()) : 0,
          vBar_ ? static_cast<int>(vBar_->GetScrollRange()) : 0};
}

// Places the box, arranges the children and then fits the bars to the content. Whether the view
// stood at the end has to be noted first, because the updates below can change range and position.
void ScrollableBox::SetPos(const UiRect& rect) {
  const bool atEnd = holdEnd_ && HasVRange() && vBar_->GetScrollPos() == vBar_->GetScrollRange();
  const std::weak_ptr<base::WeakFlag> alive = GetWeakFlag();
  // NOLINTNEXTLINE(bugprone-parent-virtual-call): Box would arrange the children unscrolled
  Control::SetPos(rect);
  // The flag has expired if the box was destroyed during Control::SetPos; no member may be touched
  // then.
  if (alive.expired()) return;
  const UiRect& padding = layout_->GetPadding();
  const UiRect content{pos_.left + padding.left, pos_.top + padding.top, pos_.right - padding.right,
                       pos_.bottom - padding.bottom};
  const UiSize size = MeasureContent(content);
  UpdateVScrollBar(pos_, size.cy);
  UpdateHScrollBar(pos_, size.cx);
  // Called without arranging, or ScrollToBottom would run SetPos once more.
  if (atEnd && HasVRange()) ScrollToBottom(false, false);
}

// Arranges the children and returns the content's size. Bars that do not float take their
// thickness off the area, but just while they have a range, so the first pass over newly
// overflowing content still runs at full size.
UiSize ScrollableBox::MeasureContent(const UiRect& rect) {
  if (children_.empty()) return {0, 0};
  UiRect area = rect;
  if (!floatingBars_) {
    if (HasVRange()) area.right -= vBar_->GetFixedWidth();
    if (HasHRange()) area.bottom -= hBar_->GetFixedHeight();
  }
  const UiSize size = layout_->ArrangeChildren(children_, area);
  auto fill = [this](bool vertical) {
    // Collects the start of each child along the axis, relative to the first: heights 20, 30 and
    // 40 with a margin of 5 give 0, 25 and 60. With both ranges set, the horizontal run comes
    // second and its offsets are the ones that stay.
    childOffsets.clear();
    childOffsets.push_back(0);
    int sum = 0;
    for (size_t i = 0; i + 1 < children_.size(); ++i) {
      const UiRect pos = children_[i]->GetPos();
      sum += (vertical ? pos.Height() : pos.Width()) + layout_->GetChildMargin();
      childOffsets.push_back(sum);
    }
  };
  if (HasVRange()) fill(true);
  if (HasHRange()) fill(false);
  return size;
}

// Fits the vertical bar's range, position and place to the content height. With a view of 300 and
// content of 340, a bar without a range gets 40 and the box is laid out again. If a bar that takes
// up width makes the content grow to 360, the nested pass sets the range to 60 and stops there.
void ScrollableBox::UpdateVScrollBar(const UiRect& rect, int contentHeight) {
  if (!vBar_) return;
  const UiRect& padding = layout_->GetPadding();
  const int view = rect.Height() - padding.top - padding.bottom;
  const int diff = contentHeight - view;
  if (diff > 0 && vBar_->GetScrollRange() == 0) {
    vBar_->SetScrollRange(diff);
    vBar_->SetScrollPos(0);
    // One level only: bars that do not float can make the content flip between fitting and
    // not fitting.
    relayout_ = true;
    SetPos(pos_);
    relayout_ = false;
    return;
  }
  if (vBar_->GetScrollRange() == 0) return;
  // The nested pass comes this way even if the content fits by now. Taking the bar away again
  // could bring the overflow back and start the round anew.
  if (diff > 0 || relayout_) {
    const int right = rect.right - scrollBarPadding_.right;
    vBar_->SetPos({right - vBar_->GetFixedWidth(), rect.top + scrollBarPadding_.top, right,
                   rect.bottom - scrollBarPadding_.bottom});
    if (vBar_->GetScrollRange() == diff) return;
    const int64_t old = vBar_->GetScrollPos();
    vBar_->SetScrollRange(std::abs(diff));
    // Another arrange follows just when the smaller range pulled the position back.
    if (vBar_->GetScrollPos() >= old) return;
  } else {
    // The content fits again. The range of 0 hides the bar, and the SetPos below gives the
    // children the space a non-floating bar had taken.
    vBar_->SetScrollPos(0);
    vBar_->SetScrollRange(0);
  }
  SetPos(pos_);
}

// Works like UpdateVScrollBar with the axes swapped, with the bar along the bottom edge. In SetPos
// it runs second, when the vertical update may already have laid the box out again.
void ScrollableBox::UpdateHScrollBar(const UiRect& rect, int contentWidth) {
  if (!hBar_) return;
  const UiRect& padding = layout_->GetPadding();
  const int view = rect.Width() - padding.left - padding.right;
  const int diff = contentWidth - view;
  if (diff > 0 && hBar_->GetScrollRange() == 0) {
    hBar_->SetScrollRange(diff);
    hBar_->SetScrollPos(0);
    relayout_ = true;
    SetPos(pos_);
    relayout_ = false;
    return;
  }
  if (hBar_->GetScrollRange() == 0) return;
  if (diff > 0 || relayout_) {
    const int bottom = rect.bottom - scrollBarPadding_.bottom;
    hBar_->SetPos({rect.left + scrollBarPadding_.left, bottom - hBar_->GetFixedHeight(),
                   rect.right - scrollBarPadding_.right, bottom});
    if (hBar_->GetScrollRange() == diff) return;
    const int64_t old = hBar_->GetScrollPos();
    hBar_->SetScrollRange(std::abs(diff));
    if (hBar_->GetScrollPos() >= old) return;
  } else {
    hBar_->SetScrollPos(0);
    hBar_->SetScrollRange(0);
  }
  SetPos(pos_);
}

// Moves both axes at once and goes by what the bars stored, not by what was asked: y is clamped
// here, x by its bar. Without a change on either axis there is no image loading, repaint or event.
// A y outside the range also ends a running line scroll, whose target may lie past the limit.
void ScrollableBox::SetScrollPos(UiPoint position) {
  const int range = GetScrollRange().y;
  bool animationStopped = false;
  if (position.y < 0 || position.y > std::max(range, 0)) {
    position.y = std::clamp(position.y, 0, std::max(range, 0));
    if (scrollAnimation_ && scrollAnimation_->IsPlaying()) {
      scrollAnimation_->Reset();
      animationStopped = true;
    }
  }
  // A line scroll stopped at the limit has ended like one run to its end: its mute goes after
  // this last step, or the caller would never hear a scroll again.
  struct EndMute {
    ScrollableBox* box;
    bool active;
    ~EndMute() {
      if (active) box->scrollChangeMuted = false;
    }
  } endMute{this, animationStopped};
  bool changed = false;
  int64_t dy = 0;
  if (HasVRange() && position.y != vBar_->GetScrollPos()) {
    const int64_t old = vBar_->GetScrollPos();
    vBar_->SetScrollPos(position.y);
    dy = vBar_->GetScrollPos() - old;
    changed |= dy != 0;
  }
  if (HasHRange() && position.x != hBar_->GetScrollPos()) {
    const int64_t old = hBar_->GetScrollPos();
    hBar_->SetScrollPos(position.x);
    changed |= hBar_->GetScrollPos() != old;
  }
  if (!changed) return;
  // The sign of the vertical step picks the order in which the children are visited; a purely
  // horizontal move counts as backward.
  LoadImagesNearView(dy > 0);
  Invalidate();
  if (window_ && !scrollChangeMuted) RaiseEvent(EventType::ScrollChange, 0, 0, 0, LastMousePos());
}

void ScrollableBox::SetScrollPosY(int y) { SetScrollPos({GetScrollPos().x, y}); }

void ScrollableBox::SetScrollPosX(int x) { SetScrollPos({x, GetScrollPos().y}); }

// Runs when an animated line scroll is over, and also when one was asked for but could not start.
// Clearing the mute lets later scrolls raise ScrollChange again.
void ScrollableBox::EndAnimatedScrollY() { scrollChangeMuted = false; }

void ScrollableBox::EndAnimatedScrollX() { scrollChangeMuted = false; }

// A delta of -1 stands for the box's own unit, which is how the bar and the arrow keys call it.
// Near the top a plain step is cut short: from 5 with a delta of 20 it ends at 0.
void ScrollableBox::LineUp(int delta, bool animate) {
  if (delta == -1) delta = vScrollUnit_;
  const int y = GetScrollPos().y;
  if (y < 1) {
    // No scroll starts, so none ends: the mute a caller set for it is cleared here, or it
    // would silence every later scroll.
    if (animate) EndAnimatedScrollY();
    return;
  }
  if (animate) {
    AnimateLine(true, -delta);
    return;
  }
  SetScrollPosY(std::max(0, y - delta));
}

void ScrollableBox::LineDown(int delta, bool animate) {
  if (delta == -1) delta = vScrollUnit_;
  const int y = GetScrollPos().y;
  if (y >= GetScrollRange().y) {
    if (animate) EndAnimatedScrollY();
    return;
  }
  if (animate) {
    AnimateLine(true, delta);
    return;
  }
  // The sum may pass the range; SetScrollPos lowers it and then also stops a running animation.
  SetScrollPosY(y + delta);
}

// Horizontal counterpart of LineUp, with hScrollUnit_ as the unit behind -1.
void ScrollableBox::LineLeft(int delta, bool animate) {
  if (delta == -1) delta = hScrollUnit_;
  const int x = GetScrollPos().x;
  if (x < 1) {
    if (animate) EndAnimatedScrollX();
    return;
  }
  if (animate) {
    AnimateLine(false, -delta);
    return;
  }
  SetScrollPosX(std::max(0, x - delta));
}

void ScrollableBox::LineRight(int delta, bool animate) {
  if (delta == -1) delta = hScrollUnit_;
  const int x = GetScrollPos().x;
  if (x >= GetScrollRange().x) {
    if (animate) EndAnimatedScrollX();
    return;
  }
  if (animate) {
    AnimateLine(false, delta);
    return;
  }
  SetScrollPosX(x + delta);
}

// While a run from 100 to 140 stands at 120, another step of 40 moves the end to 180. A step of
// -40 at that moment finds 140 on the wrong side and runs from 120 to 80. Both start at the
// current position, so the view does not jump.
void ScrollableBox::AnimateLine(bool vertical, int delta) {
  // One player serves both axes, so the callbacks are set again on each call to fit the axis asked
  // for.
  if (!scrollAnimation_) scrollAnimation_ = std::make_unique<AnimationPlayer>(timers_);
  AnimationPlayer& animation = *scrollAnimation_;
  const UiPoint pos = GetScrollPos();
  const int current = vertical ? pos.y : pos.x;
  // Quick presses the same way add up from the previous end; a turn starts from here.
  const int previousEnd = animation.GetEndValue();
  const bool sameWay = delta < 0 ? previousEnd <= current : previousEnd >= current;
  const int from = animation.IsPlaying() && sameWay ? previousEnd : current;
  animation.SetStartValue(current);
  animation.SetEndValue(from + delta);
  animation.SetSpeedUpRatio(kLineSpeedUpRatio);
  animation.SetDeceleration(kLineDeceleration);
  animation.SetSpeedDownRatio(kLineSpeedDownRatio);
  animation.SetTotalMillSeconds(kDerivedTotal);
  // The player lives in this box and dies with it, so its callbacks never outlive the box.
  if (vertical) {
    animation.SetCallback([this](int value) { SetScrollPosY(value); });
    animation.SetCompleteCallback([this] { EndAnimatedScrollY(); });
  } else {
    animation.SetCallback([this](int value) { SetScrollPosX(value); });
    animation.SetCompleteCallback([this] { EndAnimatedScrollX(); });
  }
  animation.Start();
}

// Whether it plays has to be read before Reset ends it. A stopped run counts as over, so its mute
// goes too; with nothing playing, the mute stays as the caller set it.
void ScrollableBox::StopScrollAnimation() {
  if (!scrollAnimation_) return;
  const bool playing = scrollAnimation_->IsPlaying();
  scrollAnimation_->Reset();
  if (playing) scrollChangeMuted = false;
}

// The view's height less the horizontal bar: 300 with paddings of 10 and a bar of 16 gives 264.
// The bar is taken off even when it floats over the content.
int ScrollableBox::PageHeight() const {
  const UiRect& padding = layout_->GetPadding();
  int page = pos_.Height() - padding.top - padding.bottom;
  if (HasHRange()) page -= hBar_->GetFixedHeight();
  return page;
}

void ScrollableBox::PageUp() { SetScrollPosY(GetScrollPos().y - PageHeight()); }

void ScrollableBox::PageDown() { SetScrollPosY(GetScrollPos().y + PageHeight()); }

void ScrollableBox::PageLeft() {
  const UiRect& padding = layout_->GetPadding();
  SetScrollPosX(GetScrollPos().x - (pos_.Width() - padding.left - padding.right));
}

void ScrollableBox::PageRight() {
  const UiRect& padding = layout_->GetPadding();
  SetScrollPosX(GetScrollPos().x + (pos_.Width() - padding.left - padding.right));
}

void ScrollableBox::ScrollToTop() { SetScrollPosY(0); }

void ScrollableBox::ScrollToLeft() { SetScrollPosX(0); }

void ScrollableBox::ScrollToRight() { SetScrollPosX(GetScrollRange().x); }

// With `arrange` the range is brought up to date first. An animated call still puts the position
// at the end at once; what runs over time is the render offset, from -distance to 0.
void ScrollableBox::ScrollToBottom(bool arrange, bool animate) {
  if (arrange) SetPos(pos_);
  if (animate && HasVRange()) {
    if (!renderOffsetAnimation_) {
      renderOffsetAnimation_ = std::make_unique<AnimationPlayer>(timers_);
    }
    AnimationPlayer& slide = *renderOffsetAnimation_;
    // Measured from where the view appears now, offset included: range 500, position 300 and no
    // offset give 200. If a new call finds the offset at -80, the position at 500 and the range
    // grown to 560, the distance is 140, and 560 - 140 is the same 420 as 500 - 80.
    const int distance =
        slide.GetEndValue() + GetScrollRange().y - renderOffset_.y - GetScrollPos().y;
    if (distance > 0) {
      slide.SetStartValue(-distance);
      slide.SetEndValue(0);
      slide.SetSpeedUpRatio(kSlideSpeedUpRatio);
      slide.SetAcceleration(kSlideAcceleration);
      slide.SetSpeedDownRatio(kSlideSpeedDownRatio);
      slide.SetTotalMillSeconds(kDerivedTotal);
      slide.SetMaxTotalMillSeconds(kSlideMaxMs);
      // The player dies with this box, so the callback never outlives it.
      slide.SetCallback([this](int value) { SetRenderOffsetY(value); });
      slide.Start();
    }
  }
  SetScrollPos({GetScrollPos().x, GetScrollRange().y});
}

void ScrollableBox::ScrollUpBy(int distance) {
  const int y = GetScrollPos().y;
  if (y < 1) return;
  SetScrollPosY(y - distance);
}

void ScrollableBox::ScrollDownBy(int distance) {
  const int y = GetScrollPos().y;
  if (y >= GetScrollRange().y) return;
  SetScrollPosY(y + distance);
}

// Makes or drops the bars; one that exists and is still wanted is kept with its style. A new bar
// starts hidden with range 0 in place of its default of 100, until SetPos finds content that
// overflows.
void ScrollableBox::EnableScrollBar(bool vertical, bool horizontal) {
  auto make = [this](bool isHorizontal) {
    auto bar = std::make_unique<ScrollBar>();
    bar->SetVisible(false);
    bar->SetScrollRange(0);
    bar->SetOwner(this);
    bar->SetWindowAndParent(window_, nullptr, false);
    // Classes are applied before SetHorizontal, so a height they set is kept and the default
    // thickness goes in just where the height is still 0.
    bar->ApplyClasses(isHorizontal ? L"hscrollbar" : L"vscrollbar");
    if (isHorizontal) bar->SetHorizontal(true);
    return bar;
  };
  if (vertical && !vBar_) vBar_ = make(false);
  if (!vertical) vBar_.reset();
  if (horizontal && !hBar_) hBar_ = make(true);
  if (!horizontal) hBar_.reset();
  Arrange();
}

void ScrollableBox::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"vscrollbar") {
    // These calls pass the other bar's present state along, since EnableScrollBar drops a bar
    // whose flag is false.
    EnableScrollBar(value == L"true", hBar_ != nullptr);
  } else if (name == L"vscrollbarstyle") {
    EnableScrollBar(true, hBar_ != nullptr);
    vBar_->ApplyAttributeString(value);
  } else if (name == L"hscrollbar") {
    EnableScrollBar(vBar_ != nullptr, value == L"true");
  } else if (name == L"hscrollbarstyle") {
    EnableScrollBar(vBar_ != nullptr, true);
    hBar_->ApplyAttributeString(value);
  } else if (name == L"scrollbarpadding") {
    const std::vector<int> n = ReadNumberList(value, 4);
    UiRect padding{n[0], n[1], n[2], n[3]};
    DpiManager::Instance().ScaleRect(padding);
    scrollBarPadding_ = padding;
  } else if (name == L"vscrollunit") {
    vScrollUnit_ = DpiManager::Instance().ScaleValue(ReadNumberList(value, 1)[0]);
  } else if (name == L"hscrollunit") {
    hScrollUnit_ = DpiManager::Instance().ScaleValue(ReadNumberList(value, 1)[0]);
  } else if (name == L"scrollbarfloat") {
    floatingBars_ = value == L"true";
  } else if (name == L"defaultdisplayscrollbar") {
    defaultDisplayScrollBar_ = value == L"true";
  } else if (name == L"holdend") {
    holdEnd_ = value == L"true";
  } else {
    Box::SetAttribute(name, value);
  }
}

// The bars are asked first, as they lie over the content and do not scroll, then the children and
// the box, or the box ahead of its children with kFindMeFirst. `data` is used as a point in hit
// tests alone; other searches hand it on as it came.
Control* ScrollableBox::FindControl(FindVisitor visitor, void* data, unsigned flags) {
  if ((flags & kFindVisible) && !IsVisible()) return nullptr;
  if ((flags & kFindEnabled) && !IsEnabled()) return nullptr;
  const bool hitTest = flags & kFindHitTest;
  const UiPoint* point = static_cast<const UiPoint*>(data);
  if (hitTest) {
    if (!point || !Inside(pos_, *point)) return nullptr;
    if (!mouseChild_) {
      if (vBar_) {
        if (Control* found = vBar_->FindControl(visitor, data, flags)) return found;
      }
      if (hBar_) {
        if (Control* found = hBar_->FindControl(visitor, data, flags)) return found;
      }
      // NOLINTNEXTLINE(bugprone-parent-virtual-call): only the box; its children take no mouse
      return Control::FindControl(visitor, data, flags);
    }
  }
  if (vBar_) {
    if (Control* found = vBar_->FindControl(visitor, data, flags)) return found;
  }
  if (hBar_) {
    if (Control* found = hBar_->FindControl(visitor, data, flags)) return found;
  }
  if (flags & kFindMeFirst) {
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): the box first; Box finds children unscrolled
    if (Control* found = Control::FindControl(visitor, data, flags)) return found;
  }
  // Children sit at unscrolled places: a hit test looks for them at the point plus the scroll
  // position, except floating children, which do not scroll; the point itself must lie in the
  // content.
  const UiRect content = GetContentRect();
  const UiPoint scroll = GetScrollPos();
  auto visit = [&](Control* child) -> Control* {
    if (!hitTest) return child->FindControl(visitor, data, flags);
    // With a vertical position of 200, a point at y 50 is looked up at y 250, where the layout
    // placed the child. Each child gets a fresh copy, so the shift does not carry over to a
    // floating one.
    UiPoint moved = *point;
    if (!child->IsFloat()) {
      moved.x += scroll.x;
      moved.y += scroll.y;
    }
    Control* found = child->FindControl(visitor, &moved, flags);
    if (found && (found->IsFloat() || Inside(content, *point))) return found;
    return nullptr;
  };
  if (Control* found = FirstFoundInChildren(flags, visit)) return found;
  if (flags & kFindMeFirst) return nullptr;
  // NOLINTNEXTLINE(bugprone-parent-virtual-call): the box itself, its children were found above
  return Control::FindControl(visitor, data, flags);
}

// Loads the images of children near the view and unloads those of the others, leaving hidden and
// floating children alone. The view is moved into the children's unscrolled coordinates and
// widened by kNearViewPx above and below.
void ScrollableBox::LoadImagesNearView(bool forward) {
  const UiPoint scroll = GetScrollPos();
  UiRect near = GetPos(true);
  const int dx = scroll.x + renderOffset_.x;
  const int dy = scroll.y + renderOffset_.y;
  near.left += dx;
  near.right += dx;
  near.top += dy - kNearViewPx;
  near.bottom += dy + kNearViewPx;
  auto visit = [&near](Control* child) {
    if (!child->IsVisible() || child->IsFloat()) return;
    if (child->GetPos().Intersects(near)) {
      child->LoadImages();
    } else {
      child->UnloadImages();
    }
  };
  // For children stacked from the top, going forward on a downward scroll unloads those left
  // behind above before it loads those coming in below. Going backward does the same for an upward
  // scroll.
  if (forward) {
    for (Control* child : children_) visit(child);
  } else {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) visit(*it);
  }
}

bool ScrollableBox::OnMouseEnter(EventArgs* args) {
  if (!Box::OnMouseEnter(args)) return false;
  for (ScrollBar* bar : {vBar_.get(), hBar_.get()}) {
    if (bar && bar->GetScrollRange() != 0 && bar->IsEnabled() && bar->IsAutoHide()) {
      bar->SetFadeVisible(true);
    }
  }
  return true;
}

// A bar whose thumb is hot or pushed stays up, since the mouse may have moved onto it or be
// dragging it. The bar's leave event, passed on to this box, or its release handling can hide it
// later.
bool ScrollableBox::OnMouseLeave(EventArgs* args) {
  if (!Box::OnMouseLeave(args)) return false;
  for (ScrollBar* bar : {vBar_.get(), hBar_.get()}) {
    if (bar && bar->GetScrollRange() != 0 && bar->IsEnabled() && bar->IsAutoHide() &&
        bar->GetThumbState() == kControlStateNormal) {
      bar->SetFadeVisible(false);
    }
  }
  return true;
}

// A vertical range with an enabled bar takes keys, wheel and touch drags. Failing that, a
// horizontal one takes keys and wheel, so the up and down keys and the wheel then move sideways.
// What neither uses falls to Control.
void ScrollableBox::HandleEvent(EventArgs* args) {
  const EventType type = args->type;
  if (IsMouseEvent(type) && !IsMouseEnabled()) {
    if (parent_) {
      parent_->DispatchEvent(args);
    } else {
      Control::HandleEvent(args);
    }
    return;
  }
  const int wheel = static_cast<int>(static_cast<std::intptr_t>(args->wParam));
  const bool key = type == EventType::KeyDown && IsKeyboardEnabled();
  if (HasVRange() && vBar_->IsEnabled()) {
    if (key) {
      switch (args->keyChar) {
        case platform::VK_PRIOR:
          PageUp();
          return;
        case platform::VK_NEXT:
          PageDown();
          return;
        case platform::VK_END:
          ScrollToBottom(true, true);
          return;
        case platform::VK_HOME:
          ScrollToTop();
          return;
        case platform::VK_UP:
          LineUp(-1, true);
          return;
        case platform::VK_DOWN:
          LineDown(-1, true);
          return;
        default:
          break;
      }
    }
    if (type == EventType::ScrollWheel && wheelScroll_) {
      // The wheel amount is used as the distance in place of the line unit: 120 scrolls up by 120,
      // -120 down by 120.
      wheel > 0 ? LineUp(wheel, true) : LineDown(-wheel, true);
      return;
    }
    if ((type == EventType::TouchDown || type == EventType::PointerDown) && IsEnabled()) {
      SetMouseHeld(true);
      lastTouch_ = args->mousePoint;
      return;
    }
    if ((type == EventType::TouchMove || type == EventType::PointerMove) && IsMouseHeld()) {
      // The content follows the finger.
      const int moved = args->mousePoint.y - lastTouch_.y;
      // Measured from the previous move, not from the press: a finger going from y 200 to 180
      // gives -20 and scrolls down by 20.
      if (moved != 0) {
        lastTouch_ = args->mousePoint;
        moved < 0 ? ScrollDownBy(-moved) : ScrollUpBy(moved);
      }
      return;
    }
    if ((type == EventType::TouchUp || type == EventType::PointerUp) && IsMouseHeld()) {
      SetMouseHeld(false);
      lastTouch_ = args->mousePoint;
      return;
    }
  } else if (HasHRange() && hBar_->IsEnabled()) {
    if (key) {
      switch (args->keyChar) {
        case platform::VK_PRIOR:
          PageLeft();
          return;
        case platform::VK_NEXT:
          PageRight();
          return;
        case platform::VK_END:
          ScrollToRight();
          return;
        case platform::VK_HOME:
          ScrollToLeft();
          return;
        case platform::VK_UP:
          LineLeft(-1, true);
          return;
        case platform::VK_DOWN:
          LineRight(-1, true);
          return;
        default:
          break;
      }
    }
    if (type == EventType::ScrollWheel && wheelScroll_) {
      wheel > 0 ? LineLeft(wheel, true) : LineRight(-wheel, true);
      return;
    }
  }
  Control::HandleEvent(args);
}

// Draws the children in their order, scrolled ones clipped to the content under a shifted origin
// and floating ones in place. The bars come last so that they lie on top.
void ScrollableBox::PaintChildren(IRenderContext* rc, const UiRect& paintRect) {
  if (!paintRect.Intersects(pos_)) return;
  // Once per box (not once for all boxes): every box drops its far children's images.
  if (!nearViewPassDone_) {
    nearViewPassDone_ = true;
    LoadImagesNearView(true);
  }
  const UiPoint scroll = GetScrollPos();
  for (Control* child : children_) {
    if (!child->IsVisible()) continue;
    if (child->IsFloat()) {
      child->PaintComposited(rc, paintRect);
      continue;
    }
    const UiRect content = GetContentRect();
    // Clip and origin are set and undone for each scrolled child, so a floating child that follows
    // is drawn unclipped and unshifted.
    rc->Save();
    rc->SetClip(content);
    // Children are placed in unscrolled coordinates, so the area to paint is handed over in those
    // too: content at y 10 to 310 with a scroll of 200 and no render offset becomes 210 to 510.
    UiRect moved = content;
    const int dx = scroll.x + renderOffset_.x;
    const int dy = scroll.y + renderOffset_.y;
    moved.left += dx;
    moved.right += dx;
    moved.top += dy;
    moved.bottom += dy;
    const UiPoint origin = rc->OffsetWindowOrg(scroll);
    child->PaintComposited(rc, moved);
    rc->SetWindowOrg(origin);
    rc->Restore();
  }
  if (hBar_ && hBar_->IsVisible()) hBar_->PaintComposited(rc, paintRect);
  if (vBar_ && vBar_->IsVisible()) vBar_->PaintComposited(rc, paintRect);
}

}  // namespace ui
