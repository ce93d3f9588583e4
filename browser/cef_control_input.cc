// The browser control's message filter: the host window's mouse, wheel, keyboard, cursor and
// capture messages turned into the runtime's input events, in the control's coordinates.

#include "browser/cef_control.h"
#include "platform/window_constants.h"
#include "platform/window_input_extras.h"
#include "platform/window_system.h"
#include "ui/core/window.h"

namespace web_comp {

using namespace platform;  // NOLINT(google-build-using-namespace): the message vocabulary

namespace {

bool Down(KeyStateReader key_state, int vk) { return key_state(vk) < 0; }
bool Toggled(KeyStateReader key_state, int vk) { return (key_state(vk) & 1) != 0; }

uint32_t LockFlags(KeyStateReader key_state) {
  uint32_t flags = 0;
  if (Toggled(key_state, VK_NUMLOCK)) flags |= EVENTFLAG_NUM_LOCK_ON;
  if (Toggled(key_state, VK_CAPITAL)) flags |= EVENTFLAG_CAPS_LOCK_ON;
  return flags;
}

// The window system names a modifier key by its side; the page knows the neutral key with the
// side in its flags, as the desktop the page script was written for reports it.
int NeutralKey(int vk) {
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
      return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
      return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
      return VK_MENU;
    default:
      return vk;
  }
}

bool IsKeyMessage(MessageId message) {
  return (message >= WM_KEYDOWN && message <= WM_CHAR) ||
         (message >= WM_SYSKEYDOWN && message <= WM_SYSCHAR);
}

}  // namespace

uint32_t MouseModifiersFromWParam(WParam wparam) {
  uint32_t flags = 0;
  if (wparam & MK_SHIFT) flags |= EVENTFLAG_SHIFT_DOWN;
  if (wparam & MK_CONTROL) flags |= EVENTFLAG_CONTROL_DOWN;
  if (Down(&GetKeyState, VK_MENU)) flags |= EVENTFLAG_ALT_DOWN;
  if (wparam & MK_LBUTTON) flags |= EVENTFLAG_LEFT_MOUSE_BUTTON;
  if (wparam & MK_MBUTTON) flags |= EVENTFLAG_MIDDLE_MOUSE_BUTTON;
  if (wparam & MK_RBUTTON) flags |= EVENTFLAG_RIGHT_MOUSE_BUTTON;
  return flags | LockFlags(&GetKeyState);
}

uint32_t KeyModifiersFromMessage(WParam virtual_key, LParam lparam) {
  return KeyModifiersFromMessage(virtual_key, lparam, &GetKeyState);
}

uint32_t KeyModifiersFromMessage(WParam virtual_key, LParam lparam, KeyStateReader key_state) {
  uint32_t flags = LockFlags(key_state);
  if (Down(key_state, VK_SHIFT)) flags |= EVENTFLAG_SHIFT_DOWN;
  if (Down(key_state, VK_CONTROL)) flags |= EVENTFLAG_CONTROL_DOWN;
  if (Down(key_state, VK_MENU)) flags |= EVENTFLAG_ALT_DOWN;
  const int vk = static_cast<int>(virtual_key);
  const bool extended = (lparam & kKeyExtendedBit) != 0;
  // Which side of a neutral modifier key is down.
  auto side = [&](int left, int right) -> uint32_t {
    if (Down(key_state, left)) return EVENTFLAG_IS_LEFT;
    if (Down(key_state, right)) return EVENTFLAG_IS_RIGHT;
    return 0;
  };
  switch (vk) {
    case VK_RETURN:
      if (extended) flags |= EVENTFLAG_IS_KEY_PAD;
      break;
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
      if (!extended) flags |= EVENTFLAG_IS_KEY_PAD;
      break;
    case VK_CLEAR:
    case VK_NUMLOCK:
      flags |= EVENTFLAG_IS_KEY_PAD;
      break;
    case VK_SHIFT:
      flags |= side(VK_LSHIFT, VK_RSHIFT);
      break;
    case VK_CONTROL:
      flags |= side(VK_LCONTROL, VK_RCONTROL);
      break;
    case VK_MENU:
      flags |= side(VK_LMENU, VK_RMENU);
      break;
    case VK_LSHIFT:
    case VK_LCONTROL:
    case VK_LMENU:
    case VK_LWIN:
      flags |= EVENTFLAG_IS_LEFT;
      break;
    case VK_RSHIFT:
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_RWIN:
      flags |= EVENTFLAG_IS_RIGHT;
      break;
    default:
      // The numeric pad's digits and operators; its separator key is not among them.
      if ((vk >= VK_NUMPAD0 && vk <= VK_ADD) || (vk >= VK_SUBTRACT && vk <= VK_DIVIDE)) {
        flags |= EVENTFLAG_IS_KEY_PAD;
      }
      break;
  }
  return flags;
}

CefMouseEvent CefControl::MouseEventAt(int client_x, int client_y, WParam wparam) const {
  const ui::UiRect pos = GetPos(true);
  CefMouseEvent event;
  event.x = client_x - pos.left;
  event.y = client_y - pos.top;
  event.modifiers = MouseModifiersFromWParam(wparam);
  return event;
}

bool CefControl::WindowHoldsCapture() const {
  const WindowHandle window = GetWindow() ? GetWindow()->GetHWND() : 0;
  return window != 0 && GetCapture() == window;
}

LResult CefControl::FilterMessage(MessageId message, WParam wparam, LParam lparam, bool& handled) {
  handled = false;
  if (!IsVisible() || !IsEnabled()) return 0;
  CefRefPtr<CefBrowser> browser = GetBrowser();
  if (!browser) return 0;
  CefRefPtr<CefBrowserHost> host = browser->GetHost();
  const ui::UiRect pos = GetPos(true);
  const int x = PointParamX(lparam);
  const int y = PointParamY(lparam);
  const bool inside = x >= pos.left && x < pos.right && y >= pos.top && y < pos.bottom;

  switch (message) {
    case WM_MOUSEMOVE:
      if (inside || WindowHoldsCapture()) {
        host->SendMouseMoveEvent(MouseEventAt(x, y, wparam), false);
        if (inside && !pointer_over_) ShowPageCursor();
        pointer_over_ = inside;
      } else if (pointer_over_) {
        // Onto another control of the window: the page sees the pointer go.
        pointer_over_ = false;
        host->SendMouseMoveEvent(MouseEventAt(x, y, wparam), true);
      }
      return 0;

    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      if (!inside) return 0;
      const cef_mouse_button_type_t button = message == WM_LBUTTONDOWN   ? MBT_LEFT
                                             : message == WM_RBUTTONDOWN ? MBT_RIGHT
                                                                         : MBT_MIDDLE;
      // The focus first, so the page is focused before it sees the press.
      SetFocus();
      host->SendMouseClickEvent(MouseEventAt(x, y, wparam), button, false, 1);
      return 0;
    }

    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      if (!inside && !WindowHoldsCapture()) return 0;
      const cef_mouse_button_type_t button = message == WM_LBUTTONUP   ? MBT_LEFT
                                             : message == WM_RBUTTONUP ? MBT_RIGHT
                                                                       : MBT_MIDDLE;
      // Every button's release in the control's coordinates, the right one's too; the runtime
      // gives it the click count of its press.
      host->SendMouseClickEvent(MouseEventAt(x, y, wparam), button, true, 1);
      return 0;
    }

    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: {
      if (!inside) return 0;
      const cef_mouse_button_type_t button = message == WM_LBUTTONDBLCLK   ? MBT_LEFT
                                             : message == WM_RBUTTONDBLCLK ? MBT_RIGHT
                                                                           : MBT_MIDDLE;
      host->SendMouseClickEvent(MouseEventAt(x, y, wparam), button, false, 2);
      handled = true;
      return 0;
    }

    case WM_MOUSEWHEEL:
      return ForwardMouseWheel(wparam, lparam, handled);

    case WM_MOUSELEAVE: {
      // The leave carries no point: the page hears it always (it is harmless when the pointer
      // was elsewhere), and the framework still sees it to end its own hover.
      pointer_over_ = false;
      const ui::UiPoint last = GetWindow() ? GetWindow()->GetLastMousePos() : ui::UiPoint{};
      host->SendMouseMoveEvent(MouseEventAt(last.x, last.y, 0), true);
      return 0;
    }

    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
      host->SendCaptureLostEvent();
      handled = true;
      return 0;

    case WM_SETCURSOR: {
      Point cursor;
      const WindowHandle window = GetWindow() ? GetWindow()->GetHWND() : 0;
      if (!window || !GetCursorPos(&cursor) || !ScreenToClient(window, &cursor)) return 0;
      if (cursor.x < pos.left || cursor.x >= pos.right || cursor.y < pos.top ||
          cursor.y >= pos.bottom) {
        return 0;
      }
      // The framework's cursor handling would put its own cursor back over the page.
      ShowPageCursor();
      handled = true;
      return 0;
    }

    default:
      break;
  }

  if (!IsKeyMessage(message) || !IsFocused()) return 0;
  CefKeyEvent event;
  event.type = (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) ? KEYEVENT_RAWKEYDOWN
               : (message == WM_KEYUP || message == WM_SYSKEYUP)   ? KEYEVENT_KEYUP
                                                                   : KEYEVENT_CHAR;
  const bool is_char = event.type == KEYEVENT_CHAR;
  event.windows_key_code =
      is_char ? static_cast<int>(wparam) : NeutralKey(static_cast<int>(wparam));
  event.native_key_code = static_cast<int>(lparam);
  event.is_system_key = message >= WM_SYSKEYDOWN ? 1 : 0;
  event.modifiers = KeyModifiersFromMessage(wparam, lparam);
  host->SendKeyEvent(event);
  handled = true;
  return 0;
}

LResult CefControl::ForwardMouseWheel(WParam wparam, LParam lparam, bool& handled) {
  const WindowHandle window = GetWindow() ? GetWindow()->GetHWND() : 0;
  Point point{PointParamX(lparam), PointParamY(lparam)};
  // Over another window (a pop-up list of the framework, another program) the wheel is not ours.
  if (!window || WindowFromPoint(point) != window || !ScreenToClient(window, &point)) return 0;
  const ui::UiRect pos = GetPos(true);
  if (point.x < pos.left || point.x >= pos.right || point.y < pos.top || point.y >= pos.bottom) {
    return 0;
  }
  CefRefPtr<CefBrowser> browser = GetBrowser();
  if (!browser) return 0;
  const int delta = static_cast<std::int16_t>((wparam >> 16) & 0xFFFF);
  const CefMouseEvent event = MouseEventAt(point.x, point.y, wparam & 0xFFFF);
  // The message's own key flags say whether Shift was down when the wheel turned.
  if ((wparam & MK_SHIFT) != 0 || GetKeyState(VK_SHIFT) < 0) {
    browser->GetHost()->SendMouseWheelEvent(event, delta, 0);
  } else {
    browser->GetHost()->SendMouseWheelEvent(event, 0, delta);
  }
  handled = true;
  return 0;
}

}  // namespace web_comp
