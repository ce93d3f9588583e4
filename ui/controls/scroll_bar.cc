/*
 * Lays out, paints and drives a bar of two end buttons, a track and a thumb, either for a box it
 * scrolls or as a control with a position of its own. Layout derives the part rects from range and
 * position, so changing either runs it again, and presses, drags and painting read those rects. A
 * press takes its first step at once and starts a timer; mouse moves just record a drag offset,
 * which the timer applies. With an owner, steps and drag targets go to the box, which writes the
 * position back through SetScrollPos. Release cancels the timer and resets the pushed states.
 */
#include "ui/controls/scroll_bar.h"

#include <algorithm>

#include "base/strings/dpi_manager.h"
#include "base/strings/string_util.h"
#include "ui/controls/scrollable_box.h"
#include "ui/core/layout.h"
#include "ui/core/window.h"
#include "ui/render/timer_manager.h"

namespace ui {

namespace {

constexpr int kRepeatForever = -1;

bool Inside(const UiRect& rect, const UiPoint& point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
         point.y < rect.bottom;
}

// Part rects are in window coordinates while the image destination is relative to the bar: with
// the bar at 100,50 and a thumb from 100,94 to 116,206 the result is '0,44,16,156'.
std::wstring DestModifier(const UiRect& part, const UiRect& pos) {
  return FormatWide(L"destscale='false' dest='%d,%d,%d,%d'", part.left - pos.left,
                    part.top - pos.top, part.right - pos.left, part.bottom - pos.top);
}

void SetSetImage(StateImageSet& set, ControlState state, const std::wstring& description) {
  ControlImage& image = set[state];
  image.ClearCache();
  image.spec.Reset();
  image.spec.text = description;
  // A bare file name is a description too.
  image.spec.file = description;
  image.spec.Parse(description);
}

}  // namespace

ScrollBar::ScrollBar() : timers_(&TimerManager::Instance()) {
  fixedWidth_ = kDefaultThickness;
  fixedHeight_ = 0;
  // Placed by whoever holds it, never by a layout.
  float_ = true;
  releaseOnFocusLoss_ = true;
  // Background and thumb are drawn by their sets' own Paint; the other three sets go through
  // PaintPart and this control's DrawImage, and get no owner here.
  bkImages_.SetOwner(this);
  thumbImages_.SetOwner(this);
}

ScrollBar::~ScrollBar() = default;

int ScrollBar::Length() const { return horizontal_ ? pos_.Width() : pos_.Height(); }

// Taken from the fixed size, not from the placed rect, so a bar put into a wider rect still lays
// its parts out at its own thickness.
int ScrollBar::Thickness() const { return horizontal_ ? fixedHeight_ : fixedWidth_; }

void ScrollBar::SetPos(const UiRect& rect) {
  Control::SetPos(rect);
  Layout();
}

// Splits the length into button, track and button, and gives the thumb the share length / (length
// + range) of the track. With length 200, thickness 16, both buttons and range 100 the track is
// 168 and the thumb 200 * 168 / 300 = 112; position 50 puts it (168 - 112) * 50 / 100 = 28 past
// the first button, at 44 to 156 from the bar's start. It has to run after a change of rect,
// range, position or button visibility, or hit tests use stale rects.
void ScrollBar::Layout() {
  const int thickness = std::max(0, Thickness());
  const int length = Length();
  // Along the axis: a = the start edge, across it: c = the near edge.
  const int start = horizontal_ ? pos_.left : pos_.top;
  const int end = horizontal_ ? pos_.right : pos_.bottom;
  const int across = horizontal_ ? pos_.top : pos_.left;
  auto part = [&](int from, int to) {
    return horizontal_ ? UiRect{from, across, to, across + thickness}
                       : UiRect{across, from, across + thickness, to};
  };
  int track = length;
  if (showButton1_) track -= thickness;
  if (showButton2_) track -= thickness;
  if (track > thickness) {
    const int b1 = showButton1_ ? start + thickness : start;
    const int b2 = showButton2_ ? end - thickness : end;
    button1_ = part(start, b1);
    button2_ = part(b2, end);
    // Nothing to scroll: the thumb fills the track, and the division by the range below is
    // avoided.
    if (range_ <= 0) {
      thumb_ = part(b1, b2);
    } else {
      // 128-bit: length + range and (track - thumb) * position overflow 64 bits near the top.
      auto thumbLength = static_cast<int>(static_cast<__int128>(length) * track /
                                          (static_cast<__int128>(length) + range_));
      // Raised to the minimum, but never longer than the track: a longer thumb would cover a
      // button and make the free length negative, so drags would run against the mouse.
      thumbLength = std::min(std::max(thumbLength, thumbMinLength_), track);
      int first =
          b1 + static_cast<int>(static_cast<__int128>(track - thumbLength) * position_ / range_);
      if (first + thumbLength > b2) first = b2 - thumbLength;
      thumb_ = part(first, first + thumbLength);
    }
  } else {
    // Too short for a thumb, so the buttons share what there is: a length of 20 at thickness 16
    // gives two buttons of 10. The zero thumb makes HasThumb false, which turns off page presses,
    // thumb drags and the thumb's painting.
    const int buttonLength = std::min(thickness, length / 2);
    button1_ = part(start, showButton1_ ? start + buttonLength : start);
    button2_ = part(showButton2_ ? end - buttonLength : end, end);
    thumb_ = UiRect{};
  }
  Invalidate();
}

// Lowering the range pulls the position down with it without telling the owner; ScrollableBox
// compares the position before and after to notice. A later non-zero range shows a hidden bar here
// just when autohide is off; otherwise the box fades it in as the mouse enters.
void ScrollBar::SetScrollRange(int64_t range) {
  if (range == range_) return;
  range_ = std::max<int64_t>(range, 0);
  position_ = std::min(position_, range_);
  if (range_ == 0) {
    SetVisible(false);
  } else if (!autoHide_ && !IsVisible()) {
    SetFadeVisible(true);
  }
  Layout();
}

void ScrollBar::SetScrollPos(int64_t position) {
  if (position == position_) return;
  position_ = std::clamp<int64_t>(position, 0, range_);
  Layout();
}

// Turns the bar and moves the default thickness to the other dimension. A size already set for the
// new direction is kept, since the default goes in just where that size is 0.
void ScrollBar::SetHorizontal(bool horizontal) {
  if (horizontal == horizontal_) return;
  horizontal_ = horizontal;
  if (horizontal_ && fixedHeight_ == 0) {
    fixedHeight_ = kDefaultThickness;
    fixedWidth_ = 0;
  } else if (!horizontal_ && fixedWidth_ == 0) {
    fixedWidth_ = kDefaultThickness;
    fixedHeight_ = 0;
  }
  ArrangeFromAutoSizedAncestor();
}

void ScrollBar::SetEnabled(bool enabled) {
  Control::SetEnabled(enabled);
  const ControlState state = enabled ? kControlStateNormal : kControlStateDisabled;
  button1State_ = button2State_ = thumbState_ = state;
}

void ScrollBar::SetButton1StateImage(ControlState state, const std::wstring& description) {
  SetSetImage(button1Images_, state, description);
  Invalidate();
}
void ScrollBar::SetButton2StateImage(ControlState state, const std::wstring& description) {
  SetSetImage(button2Images_, state, description);
  Invalidate();
}
void ScrollBar::SetThumbStateImage(ControlState state, const std::wstring& description) {
  SetSetImage(thumbImages_, state, description);
  Invalidate();
}
void ScrollBar::SetRailStateImage(ControlState state, const std::wstring& description) {
  SetSetImage(railImages_, state, description);
  Invalidate();
}
void ScrollBar::SetBkStateImage(ControlState state, const std::wstring& description) {
  SetSetImage(bkImages_, state, description);
  Invalidate();
}

// Image attributes are matched first, as part prefix plus state word: "thumb" and "hotimage" make
// "thumbhotimage". The order of "range" and "value" matters, because a value is clamped to the
// range in force when it is read: with the default range, "value" 300 ahead of "range" 500 is
// stored as 100.
void ScrollBar::SetAttribute(const std::wstring& name, const std::wstring& value) {
  using Setter = void (ScrollBar::*)(ControlState, const std::wstring&);
  struct ImageAttribute {
    const wchar_t* prefix;
    Setter setter;
  };
  static constexpr ImageAttribute kImageAttributes[] = {
      {L"button1", &ScrollBar::SetButton1StateImage},
      {L"button2", &ScrollBar::SetButton2StateImage},
      {L"thumb", &ScrollBar::SetThumbStateImage},
      {L"rail", &ScrollBar::SetRailStateImage},
      {L"bk", &ScrollBar::SetBkStateImage},
  };
  struct StateWord {
    const wchar_t* word;
    ControlState state;
  };
  static constexpr StateWord kStates[] = {{L"normalimage", kControlStateNormal},
                                          {L"hotimage", kControlStateHot},
                                          {L"pushedimage", kControlStatePushed},
                                          {L"disabledimage", kControlStateDisabled}};
  for (const ImageAttribute& image : kImageAttributes) {
    for (const StateWord& state : kStates) {
      if (name == std::wstring(image.prefix) + state.word) {
        (this->*image.setter)(state.state, value);
        return;
      }
    }
  }
  if (name == L"hor") {
    SetHorizontal(value == L"true");
  } else if (name == L"linesize") {
    lineSize_ = DpiManager::Instance().ScaleValue(ReadNumberList(value, 1)[0]);
  } else if (name == L"thumbminlength") {
    thumbMinLength_ = DpiManager::Instance().ScaleValue(ReadNumberList(value, 1)[0]);
  } else if (name == L"range") {
    SetScrollRange(ReadNumberList(value, 1)[0]);
  } else if (name == L"value") {
    SetScrollPos(ReadNumberList(value, 1)[0]);
  } else if (name == L"showbutton1") {
    showButton1_ = value == L"true";
    Layout();
  } else if (name == L"showbutton2") {
    showButton2_ = value == L"true";
    Layout();
  } else if (name == L"autohidescroll") {
    autoHide_ = value == L"true";
  } else {
    Control::SetAttribute(name, value);
  }
}

// Direction is -1 towards the start and 1 towards the end. With an owner, the unit -1 asks the box
// for its own line unit, so lineSize_ counts for free bars alone.
void ScrollBar::StepLine(int direction) {
  if (owner_) {
    constexpr int kOwnerUnit = -1;
    constexpr bool kAnimate = true;
    if (horizontal_) {
      direction < 0 ? owner_->LineLeft(kOwnerUnit, kAnimate)
                    : owner_->LineRight(kOwnerUnit, kAnimate);
    } else {
      direction < 0 ? owner_->LineUp(kOwnerUnit, kAnimate) : owner_->LineDown(kOwnerUnit, kAnimate);
    }
    return;
  }
  if (lineSize_ == 0) return;
  SetScrollPos(position_ + static_cast<int64_t>(direction) * lineSize_);
}

// A free bar pages by its full length, buttons included; a box pages by the size of its view
// instead.
void ScrollBar::StepPage(int direction) {
  if (owner_) {
    if (horizontal_) {
      direction < 0 ? owner_->PageLeft() : owner_->PageRight();
    } else {
      direction < 0 ? owner_->PageUp() : owner_->PageDown();
    }
    return;
  }
  const int length = Length();
  if (length == 0) return;
  SetScrollPos(position_ + static_cast<int64_t>(direction) * length);
}

void ScrollBar::PassOn(EventArgs* args) {
  if (owner_) owner_->DispatchEvent(args);
}

// Starts the repeat timer before finding out which part was hit; OnRepeatTimer decides that later
// from the pushed states and the cursor. Cancelling the flag first drops the timer of an earlier
// press, which would otherwise step alongside the new one.
void ScrollBar::OnPress(EventArgs* args) {
  if (!IsEnabled()) return;
  dragOffset_ = 0;
  repeatCount_ = 0;
  repeatFlag_.Cancel();
  timers_->AddTimer(
      repeatFlag_.GetWeakFlag(), [this] { OnRepeatTimer(); }, kRepeatIntervalMs, kRepeatForever);
  const UiPoint& point = args->mousePoint;
  const int along = horizontal_ ? point.x : point.y;
  if (Inside(button1_, point)) {
    button1State_ = kControlStatePushed;
    StepLine(-1);
  } else if (Inside(button2_, point)) {
    button2State_ = kControlStatePushed;
    StepLine(1);
  } else if (HasThumb() && Inside(thumb_, point)) {
    thumbState_ = kControlStatePushed;
    SetMouseHeld(true);
    // Drags are measured from this point and position, not from the last move, so rounding does
    // not add up over a long drag.
    dragStartPoint_ = point;
    dragStartPosition_ = position_;
  } else if (HasThumb() && along < (horizontal_ ? thumb_.left : thumb_.top)) {
    StepPage(-1);
  } else if (HasThumb() && along >= (horizontal_ ? thumb_.right : thumb_.bottom)) {
    // Without a thumb there is no page area to press.
    StepPage(1);
  }
  Control::OnButtonDown(args);
}

// A pushed thumb is followed on every tick without a delay, while line and page steps wait. With
// five delay ticks of 50 ms, the first repeated step comes on the sixth tick, 300 ms after the
// press.
void ScrollBar::OnRepeatTimer() {
  ++repeatCount_;
  if (thumbState_ == kControlStatePushed) {
    // Both within -range..range: summed in 128 bits.
    const auto target = static_cast<int64_t>(
        std::clamp<__int128>(static_cast<__int128>(dragStartPosition_) + dragOffset_, 0, range_));
    if (owner_) {
      // The box's positions are int; its bars never get a larger range.
      const int axis = static_cast<int>(target);
      const UiPoint current = owner_->GetScrollPos();
      owner_->SetScrollPos(horizontal_ ? UiPoint{axis, current.y} : UiPoint{current.x, axis});
    } else if (target != position_) {
      SetScrollPos(target);
    }
    return;
  }
  if (repeatCount_ <= kRepeatDelayTicks) return;
  if (button1State_ == kControlStatePushed) {
    StepLine(-1);
  } else if (button2State_ == kControlStatePushed) {
    StepLine(1);
  } else {
    // Page repeats stop once the thumb has reached the cursor.
    const UiPoint cursor = LastMousePos();
    // The cursor is read afresh on each tick, so moving it to the other side of the thumb while
    // holding turns the paging round.
    const int along = horizontal_ ? cursor.x : cursor.y;
    if (!HasThumb()) return;
    if (along < (horizontal_ ? thumb_.left : thumb_.top)) {
      StepPage(-1);
    } else if (along >= (horizontal_ ? thumb_.right : thumb_.bottom)) {
      StepPage(1);
    }
  }
}

// Turns mouse travel into a position offset, with the free track length standing for the whole
// range. With length 200, a thumb of 112, two buttons of 16 and range 100 there are 56 free
// pixels, so a move of 14 gives 25. It also runs on moves during a button or page press; the timer
// does not read the offset then, and the next press clears it.
void ScrollBar::OnDrag(const UiPoint& point) {
  int freeLength = Length() - (horizontal_ ? thumb_.Width() : thumb_.Height());
  if (showButton1_) freeLength -= Thickness();
  if (showButton2_) freeLength -= Thickness();
  // No room to move the thumb: a drag does nothing.
  if (freeLength <= 0) return;
  const int64_t moved = horizontal_ ? point.x - dragStartPoint_.x : point.y - dragStartPoint_.y;
  // Bounded by the range, so the target below stays within 64 bits.
  const __int128 offset = static_cast<__int128>(moved) * range_ / freeLength;
  dragOffset_ = static_cast<int64_t>(std::clamp<__int128>(offset, -range_, range_));
}

void ScrollBar::OnRelease(EventArgs* args) {
  dragOffset_ = 0;
  repeatCount_ = 0;
  repeatFlag_.Cancel();
  // Every press holds the mouse (the control's press does), so a held mouse alone does not tell
  // a thumb drag: a pushed button goes back to Normal too, or it would keep its pushed look and
  // turn the next page press's repeats into line steps.
  if (IsMouseHeld()) {
    thumbState_ = Inside(pos_, args->mousePoint) ? kControlStateHot : kControlStateNormal;
  }
  if (button1State_ == kControlStatePushed) button1State_ = kControlStateNormal;
  if (button2State_ == kControlStatePushed) button2State_ = kControlStateNormal;
  Invalidate();
  Control::OnButtonUp(args);
  // The box leaves an auto-hiding bar up when the mouse leaves while the thumb is hot or pushed,
  // so a release outside the box has to fade it out here.
  if (owner_ && autoHide_ && !Inside(owner_->GetPos(), args->mousePoint)) SetFadeVisible(false);
}

bool ScrollBar::OnMouseEnter(EventArgs* args) {
  if (!Control::OnMouseEnter(args)) return false;
  button1State_ = button2State_ = thumbState_ = kControlStateHot;
  return true;
}

bool ScrollBar::OnMouseLeave(EventArgs* args) {
  if (!Control::OnMouseLeave(args)) return false;
  button1State_ = button2State_ = thumbState_ = kControlStateNormal;
  return true;
}

// Presses, moves and releases are dealt with here, and focus and menu events end here without
// effect. Enter and leave are handled and also passed on, in that order: the bar updates its
// states first, so the box already finds the thumb Normal when it decides whether to hide the bar.
void ScrollBar::HandleEvent(EventArgs* args) {
  if (IsMouseEvent(args->type) && !IsMouseEnabled()) {
    PassOn(args);
    return;
  }
  switch (args->type) {
    case EventType::ButtonDown:
    case EventType::PointerDown:
    case EventType::InternalDoubleClick:
      OnPress(args);
      return;
    case EventType::MouseMove:
    case EventType::PointerMove:
      if (IsMouseHeld()) OnDrag(args->mousePoint);
      return;
    case EventType::ButtonUp:
    case EventType::PointerUp:
      OnRelease(args);
      return;
    case EventType::MouseEnter:
      OnMouseEnter(args);
      PassOn(args);
      return;
    case EventType::MouseLeave:
      OnMouseLeave(args);
      PassOn(args);
      return;
    case EventType::SetCursor:
      if (GetCursorType() == CursorType::Arrow || GetCursorType() == CursorType::Hand) {
        Control::HandleEvent(args);
      } else {
        PassOn(args);
      }
      return;
    case EventType::InternalSetFocus:
    case EventType::InternalKillFocus:
    case EventType::InternalMenu:
      return;
    default:
      PassOn(args);
      return;
  }
}

// Falls back while nothing is drawn: pushed tries hot and then normal, hot and disabled try
// normal. A skin can thus give a part just its normal image.
void ScrollBar::PaintPart(IRenderContext* rc, StateImageSet& set, ControlState state,
                          const UiRect& part) {
  const std::wstring modifier = DestModifier(part, pos_);
  auto draw = [&](ControlState s) { return DrawImage(rc, set[s], modifier, -1); };
  switch (state) {
    case kControlStateDisabled:
      if (draw(kControlStateDisabled)) return;
      break;
    case kControlStatePushed:
      if (draw(kControlStatePushed) || draw(kControlStateHot)) return;
      break;
    case kControlStateHot:
      if (draw(kControlStateHot)) return;
      break;
    default:
      break;
  }
  draw(kControlStateNormal);
}

void ScrollBar::Paint(IRenderContext* rc, const UiRect& paintRect) {
  paintRect_ = paintRect.Intersection(pos_);
  if (paintRect_.IsEmpty()) return;
  ++paintCount_;
  bkImages_.Paint(rc, state_);
  // A button looks hot while the thumb is dragged.
  auto buttonState = [this](ControlState own) {
    if (own == kControlStateNormal && thumbState_ == kControlStatePushed) return kControlStateHot;
    return own;
  };
  if (showButton1_) PaintPart(rc, button1Images_, buttonState(button1State_), button1_);
  if (showButton2_) PaintPart(rc, button2Images_, buttonState(button2State_), button2_);
  if (!HasThumb()) return;
  thumbImages_.Paint(rc, thumbState_, DestModifier(thumb_, pos_));
  // The grip: a square of the bar's thickness centred on the thumb.
  const int thickness = Thickness();
  // With the thumb at 44 to 156 and a thickness of 16 the middle is 100, so the grip covers 92 to
  // 108.
  UiRect rail = thumb_;
  if (horizontal_) {
    rail.left = (thumb_.left + thumb_.right) / 2 - thickness / 2;
    rail.right = rail.left + thickness;
  } else {
    rail.top = (thumb_.top + thumb_.bottom) / 2 - thickness / 2;
    rail.bottom = rail.top + thickness;
  }
  PaintPart(rc, railImages_, thumbState_, rail);
}

void ScrollBar::ClearImages() {
  Control::ClearImages();
  for (StateImageSet* set :
       {&bkImages_, &button1Images_, &button2Images_, &thumbImages_, &railImages_}) {
    set->ClearCache();
  }
}

}  // namespace ui
