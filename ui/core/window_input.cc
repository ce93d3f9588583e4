// The input side of ui::Window: window messages become control events for the focused, hovered,
// pressed or pointed-at control; hover tracking and the tooltip; the keyboard focus and Tab.
//
// The X server sends no touch or pen messages (it turns them into mouse input), and no child
// windows exist to take reflected WM_NOTIFY / WM_COMMAND, so those rows have no code here; the
// touch and pointer capture holders stay empty but are honoured where the rows name them.

#include <algorithm>

#include "platform/window_messages.h"
#include "platform/window_system.h"
#include "ui/core/control.h"
#include "ui/core/shadow_box.h"
#include "ui/core/tooltip_window.h"
#include "ui/core/window.h"

namespace ui {

namespace {

// A point outside every control: a capture holder released without a real button release gets
// it, so it never takes the release for a click (the top-left pixel would be inside a control
// that covers it).
constexpr UiPoint kNowherePoint{-1, -1};

// Unpacks a position that is already in client coordinates. WM_MOUSEWHEEL and WM_CONTEXTMENU carry
// screen coordinates and go through ScreenToClient instead.
UiPoint PointFromParam(platform::LParam lparam) {
  return {platform::PointParamX(lparam), platform::PointParamY(lparam)};
}

// The Tab walk of FocusNextTabStop.
struct TabWalk {
  // Null means there is no starting control: a forward walk then stops at the first control
  // accepting Tab, and a backward walk runs to the end and leaves the last one in lastSeen.
  Control* focused = nullptr;
  bool forward = true;
  // Set once a forward walk has met the focused control, so that the next control accepting Tab is
  // the answer.
  bool passedFocus = false;
  Control* lastSeen = nullptr;  // the last control accepting Tab seen so far
  // Set when a backward walk has met the focused control. If lastSeen is still null then, nothing
  // accepting Tab comes before the focus.
  bool backwardDone = false;
};

// Null lets the walk go on, a control ends it. With A, B and C accepting Tab and the focus on B,
// forward passes A, marks B and returns C; backward records A and returns it on meeting B.
Control* TabVisitor(Control* control, void* data) {
  auto* walk = static_cast<TabWalk*>(data);
  const bool acceptsTab = (control->GetTabStopFlags() & 1) != 0;
  if (walk->focused && control == walk->focused) {
    if (walk->forward) {
      walk->passedFocus = true;
      return nullptr;
    }
    walk->backwardDone = true;
    // Returning the focused control itself stands for "none before it", which FocusNextTabStop
    // turns into a wrap to the end.
    return walk->lastSeen ? walk->lastSeen : control;  // ends the walk either way
  }
  if (acceptsTab && walk->forward && (!walk->focused || walk->passedFocus)) return control;
  if (acceptsTab) walk->lastSeen = control;
  return nullptr;
}

constexpr unsigned kTabFlags =
    Control::kFindMeFirst | Control::kFindVisible | Control::kFindEnabled;

}  // namespace

// The event lives on this stack frame, so a handler must not keep the pointer after it returns. A
// null target is ignored.
void Window::DispatchTo(Control* target, EventType type, platform::WParam wparam,
                        platform::LParam lparam, const UiPoint& point, char16_t keyChar) {
  if (!target) return;
  EventArgs args;
  args.type = type;
  args.sender = target;
  args.timestamp = EventTickCount();
  args.mousePoint = point;
  args.keyChar = keyChar;
  args.wParam = static_cast<std::uintptr_t>(wparam);
  args.lParam = static_cast<std::intptr_t>(lparam);
  target->DispatchEvent(&args);
}

// A null or already registered filter is ignored, so adding one twice does not make it see a
// message twice.
void Window::AddMessageFilter(IUIMessageFilter* filter) {
  if (filter && std::find(filters_.begin(), filters_.end(), filter) == filters_.end()) {
    filters_.push_back(filter);
  }
}

void Window::RemoveMessageFilter(IUIMessageFilter* filter) {
  filters_.erase(std::remove(filters_.begin(), filters_.end(), filter), filters_.end());
}

// Moves the hover to the control at the point, with MouseLeave to the old control before
// MouseEnter to the new one. Returns false, leaving hover_ as it was, when the control found
// belongs to another window; the callers then drop the move.
bool Window::SetHoverControl(const UiPoint& point, platform::WParam wparam,
                             platform::LParam lparam) {
  underMouse_ = FindControlAt(point);
  if (underMouse_ && underMouse_->GetWindow() != this) return false;
  if (hover_ && hover_ != underMouse_) {
    Control* old = hover_;
    // Cleared before the event, so a handler that comes back in here finds no hover and sends no
    // second leave for this control.
    hover_ = nullptr;
    HideTooltip();
    DispatchTo(old, EventType::MouseLeave, 0, 0, point);
  }
  // Both members are read again because the MouseLeave handler may have changed them.
  if (underMouse_ && underMouse_ != hover_) {
    Control* entered = underMouse_;
    hover_ = entered;
    DispatchTo(entered, EventType::MouseEnter, wparam, lparam, point);
  }
  return true;
}

// Null, or a control that is hidden, disabled or in another window, still takes the focus from the
// old control and leaves nothing focused. Asking for the control that already has the focus raises
// no events.
void Window::SetFocusedControl(Control* control) {
  const platform::WindowHandle handle = GetHWND();
  // Keys go to the native window that holds the system focus, so this window claims it before one
  // of its controls can use the keyboard.
  if (handle && control && control != focused_ && platform::GetFocus() != handle) {
    platform::SetFocus(handle);
  }
  if (control == focused_) return;
  if (focused_) {
    Control* old = focused_;
    // The InternalKillFocus handler may destroy the old control; the weak flag tells whether
    // KillFocus can still be raised on it.
    const std::weak_ptr<base::WeakFlag> oldAlive = old->GetWeakFlag();
    DispatchTo(old, EventType::InternalKillFocus, 0, 0, {0, 0});
    focused_ = nullptr;
    if (!oldAlive.expired()) old->RaiseEvent(EventType::KillFocus, 0, 0, 0, lastMousePos_);
  }
  if (control && control->GetWindow() == this && control->IsVisible() && control->IsEnabled()) {
    focused_ = control;
    DispatchTo(control, EventType::InternalSetFocus, 0, 0, {0, 0});
    // Uses focused_ rather than control, since the InternalSetFocus handler may have moved or
    // dropped the focus.
    if (focused_) focused_->RaiseEvent(EventType::SetFocus, 0, 0, 0, lastMousePos_);
  }
}

// Wraps at both ends: forward from the last control goes to the first, backward from the first
// goes to the last. A focused control that the walk does not meet is treated like an end.
bool Window::FocusNextTabStop(bool forward) {
  // While a layout is pending, a forward Tab asks for a repaint and leaves the focus where it is.
  if (needsArrange_ && forward) {
    InvalidateRect(GetClientRect());
    return true;
  }
  if (!root_) return true;
  TabWalk walk;
  walk.focused = focused_;
  walk.forward = forward;
  Control* found = root_->FindControl(&TabVisitor, &walk, kTabFlags);
  if (found == focused_ && walk.backwardDone && walk.lastSeen == nullptr) found = nullptr;
  if (!found) {
    if (forward) {
      // A fresh walk without a focused control, so the first control accepting Tab ends it.
      TabWalk again;
      again.forward = true;
      found = root_->FindControl(&TabVisitor, &again, kTabFlags);
    } else {
      // Wrap to the end: the last control accepting Tab of the whole walk.
      TabWalk all;
      all.forward = false;
      root_->FindControl(&TabVisitor, &all, kTabFlags);
      found = all.lastSeen;
    }
  }
  if (found) SetFocusedControl(found);
  return true;
}

// The tooltip window is created at the first text to show and reused afterwards. Empty text hides
// a tooltip that may still be up for another control.
void Window::ShowTooltip(Control* control) {
  if (!control || !native_ || !GetHWND()) return;
  const std::wstring text = control->GetTooltipText();
  if (text.empty()) {
    HideTooltip();
    return;
  }
  if (!tooltip_) tooltip_ = std::make_unique<TooltipWindow>(GetHWND());
  UiPoint anchor = lastMousePos_;
  tooltip_->Show(text, control->GetTooltipWidth(), anchor);
}

void Window::HideTooltip() {
  if (tooltip_) tooltip_->Hide();
}

bool Window::OnButtonDown(platform::MessageId message, platform::WParam wparam,
                          platform::LParam lparam) {
  // A touch or pointer holder owns the input, so a mouse press must not start a second one.
  if (touch_ || pointer_) return false;
  const platform::WindowHandle handle = GetHWND();
  if (handle) platform::SetFocus(handle);
  const UiPoint point = PointFromParam(lparam);
  lastMousePos_ = point;
  Control* control = FindControlAt(point);
  if (!control || control->GetWindow() != this) return false;
  // From here on, moves and the release go to this control wherever the pointer is, until the
  // press ends.
  pressed_ = control;
  const std::weak_ptr<base::WeakFlag> alive = control->GetWeakFlag();
  if (message == platform::WM_LBUTTONDOWN || message == platform::WM_RBUTTONDOWN) {
    control->SetFocus();
    // Taking the focus runs handlers that may destroy the control; the press then goes no further,
    // with no capture and no event.
    if (alive.expired()) return false;
  }
  if (handle) platform::SetCapture(handle);
  capturing_ = true;
  // Windows sends WM_LBUTTONDBLCLK in place of the second WM_LBUTTONDOWN, so a double click has
  // its own event type and skips the focus step above.
  const EventType type = message == platform::WM_LBUTTONDBLCLK ? EventType::InternalDoubleClick
                         : message == platform::WM_RBUTTONDOWN ? EventType::RButtonDown
                                                               : EventType::ButtonDown;
  DispatchTo(control, type, wparam, lparam, point);
  return false;
}

// The release goes to the pressed control even when the pointer is elsewhere: pressed at (10, 10)
// and released at (300, 5), it gets ButtonUp with (300, 5). The capture is given up even if
// nothing was pressed.
void Window::OnButtonUp(platform::MessageId message, platform::WParam wparam,
                        platform::LParam lparam) {
  const UiPoint point = PointFromParam(lparam);
  lastMousePos_ = point;
  if (GetHWND()) platform::ReleaseCapture();
  capturing_ = false;
  if (!pressed_) return;
  Control* target = pressed_;
  if (message == platform::WM_LBUTTONUP) {
    DispatchTo(target, EventType::ButtonUp, wparam, lparam, point);
    // The handler may have pressed again (a modal loop) or gone: only this press ends.
    if (pressed_ == target) pressed_ = nullptr;
  } else {
    // pressed_ is kept after a right release, because WM_CONTEXTMENU takes its target from it and
    // clears it there.
    DispatchTo(target, EventType::RButtonUp, wparam, lparam, point);
  }
}

platform::LResult Window::TranslateMessageToEvents(platform::MessageId message,
                                                   platform::WParam wparam, platform::LParam lparam,
                                                   bool& handled) {
  using namespace platform;  // NOLINT(google-build-using-namespace): the message table
  handled = false;
  // Walks a copy, so a filter may add or remove filters while it runs; the change counts from the
  // next message.
  for (IUIMessageFilter* filter : std::vector<IUIMessageFilter*>(filters_)) {
    bool claimed = false;
    const LResult answer = filter->FilterMessage(message, wparam, lparam, claimed);
    // A claim on WM_MOUSEMOVE is ignored, since hover tracking and a pressed control depend on
    // seeing the moves.
    if (claimed && message != WM_MOUSEMOVE) {
      handled = true;
      return answer;
    }
  }
  switch (message) {
    case WM_SIZE: {
      if (focused_) DispatchTo(focused_, EventType::WindowSize, 0, 0, {0, 0});
      // The padding changes before Arrange, so that the layout is made with the new values. Other
      // size reports, such as minimizing, leave the padding alone.
      if (wparam == SIZE_MAXIMIZED) ApplyShadowPadding(true);
      if (wparam == SIZE_RESTORED) ApplyShadowPadding(false);
      if (root_) root_->Arrange();
      handled = true;
      return 0;
    }
    case WM_KILLFOCUS: {
      lastMousePos_ = PointFromParam(lparam);
      Control* holder = pointer_ ? pointer_ : touch_ ? touch_ : pressed_;
      if (holder && holder->ReleasesOnFocusLoss()) {
        if (GetHWND()) ReleaseCapture();
        capturing_ = false;
        // All holders are emptied before the event, so a handler that re-enters finds no press in
        // progress.
        pressed_ = touch_ = pointer_ = nullptr;
        DispatchTo(holder, EventType::ButtonUp, wparam, lparam, kNowherePoint);
      }
      return 0;
    }
    case WM_PAINT:
      OnPaint();
      handled = true;
      return 0;
    case WM_CLOSE: {
      HideTooltip();
      Control* hover = hover_;
      hover_ = nullptr;
      if (hover) DispatchTo(hover, EventType::MouseLeave, 0, 0, kNowherePoint);
      // Presses end before the focus is dropped. Each slot is emptied before its event, so a
      // handler that closes again finds nothing left to release there.
      for (Control** holder : {&pressed_, &touch_, &pointer_}) {
        Control* control = *holder;
        *holder = nullptr;
        if (control) DispatchTo(control, EventType::ButtonUp, 0, 0, kNowherePoint);
      }
      SetFocusedControl(nullptr);
      if (native_ && native_->GetOwner()) SetFocus(native_->GetOwner());
      return 0;
    }
    case WM_ERASEBKGND:
      // Claiming the erase keeps the system from filling the background ahead of WM_PAINT, which
      // would show as flicker.
      handled = true;
      return 1;
    case WM_SETCURSOR: {
      // The low word is the hit-test code; borders and other non-client parts are left to the
      // default handling.
      if (static_cast<LResult>(static_cast<std::int16_t>(lparam & 0xFFFF)) != HTCLIENT) return 0;
      handled = true;
      // During a press the cursor stays as it is. The message still counts as handled, or the
      // default handling could put the class cursor back.
      if (pressed_ || touch_ || pointer_) return 0;
      Point cursor;
      if (!GetCursorPos(&cursor) || !ScreenToClient(GetHWND(), &cursor)) {
        handled = false;
        return 0;
      }
      lastMousePos_ = {cursor.x, cursor.y};
      Control* control = FindControlAt(lastMousePos_);
      if (!control) {
        handled = false;
        return 0;
      }
      DispatchTo(control, EventType::SetCursor, wparam, lparam, lastMousePos_);
      return 0;
    }
    case WM_CONTEXTMENU: {
      Point point{PointParamX(lparam), PointParamY(lparam)};
      if (GetHWND()) ScreenToClient(GetHWND(), &point);
      lastMousePos_ = {point.x, point.y};
      if (!pressed_) return 0;
      if (GetHWND()) ReleaseCapture();
      capturing_ = false;
      Control* target = pressed_;
      // The press ends before the event, so a handler that runs a modal menu does not leave this
      // control pressed meanwhile. The event's lParam carries the target control itself.
      pressed_ = nullptr;
      DispatchTo(target, EventType::InternalMenu, wparam, reinterpret_cast<LParam>(target),
                 lastMousePos_);
      return 0;
    }
    case WM_KEYDOWN: {
      if (!focused_) return 0;
      if (wparam == static_cast<WParam>(VK_TAB)) {
        // A control that wants Tab for itself keeps the focus.
        if (focused_->IsVisible() && focused_->IsEnabled() && focused_->WantsTab()) return 0;
        // The high bit of the key state means the key is down, so Shift+Tab walks backward.
        FocusNextTabStop((GetKeyState(VK_SHIFT) & 0x8000) == 0);
        return 1;
      }
      // Remembered so that the release goes to the control that got the press, even if its KeyDown
      // handler moves the focus.
      keyDown_ = focused_;
      keyDown_->RaiseEvent(EventType::KeyDown, wparam, lparam,
                           static_cast<char16_t>(wparam & 0xFFFF));
      return 0;
    }
    case WM_KEYUP:
      if (keyDown_) {
        Control* target = keyDown_;
        keyDown_ = nullptr;
        target->RaiseEvent(EventType::KeyUp, wparam, lparam,
                           static_cast<char16_t>(wparam & 0xFFFF));
      }
      return 0;
    case WM_CHAR:
      if (focused_) {
        focused_->RaiseEvent(EventType::Char, wparam, lparam,
                             static_cast<char16_t>(wparam & 0xFFFF));
      }
      return 0;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
      if (focused_) {
        focused_->RaiseEvent(message == WM_IME_STARTCOMPOSITION ? EventType::ImeStartComposition
                                                                : EventType::ImeEndComposition,
                             wparam, lparam, static_cast<char16_t>(wparam & 0xFFFF));
      }
      return 0;
    case WM_MOUSEMOVE: {
      if (touch_ || pointer_) return 0;
      // The system reports hover or leave once per request, so tracking is armed again only after
      // one of them has cleared the flag.
      if (!mouseTracking_ && GetHWND()) {
        TrackMouseEvent(GetHWND(), TME_HOVER | TME_LEAVE, kHoverDelayMs);
        mouseTracking_ = true;
      }
      const UiPoint point = PointFromParam(lparam);
      lastMousePos_ = point;
      if (!SetHoverControl(point, wparam, lparam)) return 0;
      // A pressed control gets the moves even when the pointer is outside it, while hover_ goes on
      // following the pointer.
      Control* target = pressed_ ? pressed_ : underMouse_;
      if (target) DispatchTo(target, EventType::MouseMove, wparam, lparam, point);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
      OnButtonDown(message, wparam, lparam);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      OnButtonUp(message, wparam, lparam);
      return 0;
    case WM_MOUSEWHEEL: {
      Point point{PointParamX(lparam), PointParamY(lparam)};
      if (GetHWND()) ScreenToClient(GetHWND(), &point);
      lastMousePos_ = {point.x, point.y};
      Control* control = FindControlAt(lastMousePos_);
      if (control && control->GetWindow() == this) {
        // The wheel delta is the signed high word: 0xFF88 must become -120, not 65416. The wheel
        // goes to the control under the pointer, not to the focused one.
        const auto delta = static_cast<std::int16_t>((wparam >> 16) & 0xFFFF);
        DispatchTo(control, EventType::ScrollWheel,
                   static_cast<WParam>(static_cast<std::intptr_t>(delta)), lparam, {0, 0});
      }
      return 0;
    }
    case WM_MOUSEHOVER: {
      mouseTracking_ = false;
      const UiPoint point = PointFromParam(lparam);
      Control* control = FindControlAt(point);
      handled = control != nullptr;
      if (!control) return 0;
      const std::weak_ptr<base::WeakFlag> alive = control->GetWeakFlag();
      if (hover_) DispatchTo(hover_, EventType::MouseHover, 0, 0, point);
      // The MouseHover handler may have destroyed the control.
      if (!alive.expired()) ShowTooltip(control);
      return 0;
    }
    case WM_MOUSELEAVE: {
      HideTooltip();
      // A move to (-1, -1) ends the hover. It runs also when a hover report came first (which
      // disarmed the tracking): the control under the pointer would otherwise keep its hot look
      // after the pointer left the window.
      // The move is made here rather than sent, so that it arms no new tracking: a pointer
      // outside the window would report leaving again at once.
      mouseTracking_ = false;
      if (GetHWND()) TrackMouseEvent(GetHWND(), TME_CANCEL | TME_HOVER | TME_LEAVE, 0);
      if (touch_ || pointer_) return 0;
      lastMousePos_ = kNowherePoint;
      if (!SetHoverControl(kNowherePoint, 0, lparam)) return 0;
      // A pressed control still learns that the pointer left, through a move to a point outside
      // it.
      if (pressed_) DispatchTo(pressed_, EventType::MouseMove, 0, lparam, kNowherePoint);
      return 0;
    }
    case UIMSG_DELETE_PENDING_CONTROLS:
      DeletePendingControls();
      return 0;
    default:
      return 0;
  }
}

}  // namespace ui
