// X events of the window system's windows turned into window messages: exposure and
// configuration, mouse, keyboard, focus, capture, hover tracking, cursors, and the caption moves
// and edge resizes a desktop would run.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "base/logging.h"
#include "base/loop_clock.h"
#include "base/message_loop.h"
#include "base/strings/string_util.h"
#include "base/time_delta.h"
#include "platform/window_input_extras.h"
#include "platform/window_messages.h"
#include "platform/window_system.h"
#include "platform/x11/input_method.h"
#include "platform/x11/popup_grab_filter.h"
#include "platform/x11/window_record.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_properties.h"

namespace platform {

using x11::CurrentThreadWindows;
using x11::FindRecord;
using x11::ScopedErrorTrap;
using x11::ThreadWindows;
using x11::WindowRecord;
using x11::XConnection;

namespace {

// Two presses of one button make a double click when the second comes this soon after the first
// and this close to it.
constexpr unsigned long kDoubleClickMs = 500;
constexpr int kDoubleClickDistance = 4;
// The mouse rests for a hover while it stays this close to where the hover wait began.
constexpr int kHoverDistance = 4;
constexpr std::uint32_t kDefaultHoverMs = 400;
constexpr unsigned int kButtonLeft = 1;
// Places asked of a window manager that are remembered at most, and how long one is waited for.
constexpr std::size_t kMostAskedPlaces = 64;
constexpr std::int64_t kManagerAnswerWaitUs = 1000000;
constexpr unsigned int kButtonMiddle = 2;
constexpr unsigned int kButtonRight = 3;
// Wheel notches arrive as buttons 4-7: up, down, left, right.
constexpr unsigned int kWheelUp = 4;
constexpr unsigned int kWheelLeft = 6;
constexpr unsigned int kWheelRight = 7;
// Key message lParam bits: the Alt key held, the key was down before, the key is being released.
constexpr LParam kKeyContextBit = 1LL << 29;
constexpr LParam kKeyPreviousBit = 1LL << 30;
constexpr LParam kKeyTransitionBit = 1LL << 31;
constexpr unsigned kFirstKeycodeScan = 8;  // X keycodes are scan codes + 8

thread_local Point last_root_point{-1, -1};

WParam MouseKeys(unsigned int state) {
  WParam keys = 0;
  if (state & Button1Mask) keys |= MK_LBUTTON;
  if (state & Button2Mask) keys |= MK_MBUTTON;
  if (state & Button3Mask) keys |= MK_RBUTTON;
  if (state & ShiftMask) keys |= MK_SHIFT;
  if (state & ControlMask) keys |= MK_CONTROL;
  return keys;
}

WParam ButtonKey(unsigned int button) {
  switch (button) {
    case kButtonLeft:
      return MK_LBUTTON;
    case kButtonMiddle:
      return MK_MBUTTON;
    case kButtonRight:
      return MK_RBUTTON;
    default:
      return 0;
  }
}

MessageId ButtonDownMessage(unsigned int button) {
  switch (button) {
    case kButtonLeft:
      return WM_LBUTTONDOWN;
    case kButtonMiddle:
      return WM_MBUTTONDOWN;
    default:
      return WM_RBUTTONDOWN;
  }
}

MessageId ButtonUpMessage(unsigned int button) {
  switch (button) {
    case kButtonLeft:
      return WM_LBUTTONUP;
    case kButtonMiddle:
      return WM_MBUTTONUP;
    default:
      return WM_RBUTTONUP;
  }
}

struct CursorNames {
  const char* name;       // Xcursor theme name (the CSS name)
  const char* core_name;  // the core cursor font's name, for servers without a theme
};

CursorNames NamesOf(CursorKind shape) {
  switch (shape) {
    case CursorKind::kHand:
      return {"pointer", "hand2"};
    case CursorKind::kIBeam:
      return {"text", "xterm"};
    case CursorKind::kWait:
      return {"wait", "watch"};
    case CursorKind::kNo:
      return {"not-allowed", "crossed_circle"};
    case CursorKind::kSizeAll:
      return {"move", "fleur"};
    case CursorKind::kSizeNS:
      return {"ns-resize", "sb_v_double_arrow"};
    case CursorKind::kSizeWE:
      return {"ew-resize", "sb_h_double_arrow"};
    case CursorKind::kSizeNWSE:
      return {"nwse-resize", "bottom_right_corner"};
    case CursorKind::kSizeNESW:
      return {"nesw-resize", "bottom_left_corner"};
    case CursorKind::kArrow:
    default:
      return {"default", "left_ptr"};
  }
}

const char* CoreNameFor(const std::string& name) {
  static constexpr CursorKind kShapes[] = {
      CursorKind::kArrow,    CursorKind::kHand,   CursorKind::kIBeam,  CursorKind::kWait,
      CursorKind::kSizeAll,  CursorKind::kSizeWE, CursorKind::kSizeNS, CursorKind::kSizeNWSE,
      CursorKind::kSizeNESW, CursorKind::kNo};
  for (CursorKind shape : kShapes) {
    if (name == NamesOf(shape).name) return NamesOf(shape).core_name;
  }
  return nullptr;
}

::Cursor LoadCursor(XConnection* connection, const std::string& name) {
  // Cursors live as long as the connection; one per name.
  static thread_local std::map<std::pair<Display*, std::string>, ::Cursor> cache;
  auto key = std::make_pair(connection->display(), name);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  ::Cursor cursor = XcursorLibraryLoadCursor(connection->display(), name.c_str());
  if (!cursor) {
    if (const char* core = CoreNameFor(name)) {
      cursor = XcursorLibraryLoadCursor(connection->display(), core);
    }
  }
  cache[key] = cursor;
  return cursor;
}

void EnsureDetectableAutoRepeat(Display* display) {
  // Held keys then repeat as presses only, so a repeat is told from a new press by the key
  // already being down.
  static thread_local Display* done_for = nullptr;
  if (done_for == display) return;
  done_for = display;
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display, True, &supported);
}

// The Unicode character a key press types, 0 when none.
std::uint32_t TypedCharacter(const char* latin1, int length, KeySym keysym) {
  // Keysyms of the 0x01000000 plane carry the code point directly.
  if ((keysym & 0xFF000000UL) == 0x01000000UL) return static_cast<std::uint32_t>(keysym & 0xFFFFFF);
  if (length != 1) return 0;
  const auto c = static_cast<unsigned char>(latin1[0]);
  // Delete types nothing here, as on the desktop the framework was written for.
  if (c == 0x7F) return 0;
  return c;
}

void SetKeyDown(ThreadWindows& windows, int vk, bool down) {
  if (vk <= 0 || vk > 255) return;
  windows.key_down[vk] = down ? 1 : 0;
  if (down && (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL)) {
    windows.key_toggled[vk] ^= 1;
  }
  // The side-neutral keys follow either side.
  auto both = [&](int neutral, int left, int right) {
    windows.key_down[neutral] = windows.key_down[left] | windows.key_down[right];
  };
  both(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
  both(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
  both(VK_MENU, VK_LMENU, VK_RMENU);
}

}  // namespace

int VirtualKeyFromKeysym(unsigned long keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<int>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<int>(keysym);
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<int>(keysym);
  if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<int>(VK_F1 + (keysym - XK_F1));
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
    return static_cast<int>(VK_NUMPAD0 + (keysym - XK_KP_0));
  }
  switch (keysym) {
    case XK_BackSpace:
      return VK_BACK;
    case XK_Tab:
    case XK_ISO_Left_Tab:
      return VK_TAB;
    case XK_Clear:
    case XK_KP_Begin:
      return VK_CLEAR;
    case XK_Return:
    case XK_KP_Enter:
      return VK_RETURN;
    case XK_Shift_L:
      return VK_LSHIFT;
    case XK_Shift_R:
      return VK_RSHIFT;
    case XK_Control_L:
      return VK_LCONTROL;
    case XK_Control_R:
      return VK_RCONTROL;
    case XK_Alt_L:
    case XK_Meta_L:
      return VK_LMENU;
    case XK_Alt_R:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift:
      return VK_RMENU;
    case XK_Pause:
      return VK_PAUSE;
    case XK_Caps_Lock:
      return VK_CAPITAL;
    case XK_Escape:
      return VK_ESCAPE;
    case XK_space:
    case XK_KP_Space:
      return VK_SPACE;
    case XK_Prior:
    case XK_KP_Prior:
      return VK_PRIOR;
    case XK_Next:
    case XK_KP_Next:
      return VK_NEXT;
    case XK_End:
    case XK_KP_End:
      return VK_END;
    case XK_Home:
    case XK_KP_Home:
      return VK_HOME;
    case XK_Left:
    case XK_KP_Left:
      return VK_LEFT;
    case XK_Up:
    case XK_KP_Up:
      return VK_UP;
    case XK_Right:
    case XK_KP_Right:
      return VK_RIGHT;
    case XK_Down:
    case XK_KP_Down:
      return VK_DOWN;
    case XK_Print:
      return VK_SNAPSHOT;
    case XK_Insert:
    case XK_KP_Insert:
      return VK_INSERT;
    case XK_Delete:
    case XK_KP_Delete:
      return VK_DELETE;
    case XK_Super_L:
      return VK_LWIN;
    case XK_Super_R:
      return VK_RWIN;
    case XK_Menu:
      return VK_APPS;
    case XK_KP_Multiply:
      return VK_MULTIPLY;
    case XK_KP_Add:
      return VK_ADD;
    case XK_KP_Subtract:
      return VK_SUBTRACT;
    case XK_KP_Decimal:
      return VK_DECIMAL;
    case XK_KP_Divide:
      return VK_DIVIDE;
    case XK_Num_Lock:
      return VK_NUMLOCK;
    case XK_Scroll_Lock:
      return VK_SCROLL;
    case XK_semicolon:
    case XK_colon:
      return VK_OEM_1;
    case XK_equal:
    case XK_plus:
      return VK_OEM_PLUS;
    case XK_comma:
    case XK_less:
      return VK_OEM_COMMA;
    case XK_minus:
    case XK_underscore:
      return VK_OEM_MINUS;
    case XK_period:
    case XK_greater:
      return VK_OEM_PERIOD;
    case XK_slash:
    case XK_question:
      return VK_OEM_2;
    case XK_grave:
    case XK_asciitilde:
      return VK_OEM_3;
    case XK_bracketleft:
    case XK_braceleft:
      return VK_OEM_4;
    case XK_backslash:
    case XK_bar:
      return VK_OEM_5;
    case XK_bracketright:
    case XK_braceright:
      return VK_OEM_6;
    case XK_apostrophe:
    case XK_quotedbl:
      return VK_OEM_7;
    default:
      return 0;
  }
}

namespace x11 {

namespace {

void CheckHover(WindowHandle handle);

void ScheduleHoverCheck(WindowRecord* record, std::int64_t delay_us) {
  base::MessageLoop* loop = base::MessageLoop::Current();
  if (!loop || record->hover_task_pending) return;
  record->hover_task_pending = true;
  const WindowHandle handle = record->handle;
  // Rounded up to whole milliseconds, the loop clock's step.
  const std::int64_t delay_ms = (std::max<std::int64_t>(delay_us, 0) + 999) / 1000;
  loop->PostDelayedTask([handle] { CheckHover(handle); },
                        base::TimeDelta::FromMilliseconds(delay_ms));
}

void CheckHover(WindowHandle handle) {
  WindowRecord* record = FindRecord(handle);
  if (!record) return;
  record->hover_task_pending = false;
  if (!(record->tracking & TME_HOVER)) return;
  const std::int64_t now = base::NowMicroseconds();
  if (now < record->hover_deadline_us) {
    ScheduleHoverCheck(record, record->hover_deadline_us - now);
    return;
  }
  record->tracking &= ~TME_HOVER;
  const ThreadWindows& windows = CurrentThreadWindows();
  WParam keys = 0;
  if (windows.buttons_down & (1u << kButtonLeft)) keys |= MK_LBUTTON;
  if (windows.buttons_down & (1u << kButtonRight)) keys |= MK_RBUTTON;
  record->Call(WM_MOUSEHOVER, keys, MakePointParam(record->hover_anchor.x, record->hover_anchor.y));
}

Point ClientPointOf(WindowRecord* record, int x_root, int y_root) {
  return Point{x_root - record->rect.left, y_root - record->rect.top};
}

void ReportLeave(WindowRecord* record) {
  record->leave_pending = false;
  if (!(record->tracking & TME_LEAVE)) return;
  record->tracking = 0;
  record->Call(WM_MOUSELEAVE, 0, 0);
}

// A leave held back while the mouse was held is reported once it is free and outside.
void ReportHeldLeave(WindowRecord* record) {
  const ThreadWindows& windows = CurrentThreadWindows();
  if (!record->leave_pending || windows.buttons_down || windows.capture == record->handle) return;
  if (record->rect.Contains(last_root_point)) {
    record->leave_pending = false;
    return;
  }
  ReportLeave(record);
}

void MoveDrag(WindowRecord* record, Point root) {
  WindowRecord::Drag& drag = record->drag;
  const int dx = root.x - drag.start_pointer.x;
  const int dy = root.y - drag.start_pointer.y;
  Rect r = drag.start_rect;
  if (drag.hit == HTCAPTION) {
    SetWindowPos(record->handle, HWND_TOP, r.left + dx, r.top + dy, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  const bool left = drag.hit == HTLEFT || drag.hit == HTTOPLEFT || drag.hit == HTBOTTOMLEFT;
  const bool right = drag.hit == HTRIGHT || drag.hit == HTTOPRIGHT || drag.hit == HTBOTTOMRIGHT;
  const bool top = drag.hit == HTTOP || drag.hit == HTTOPLEFT || drag.hit == HTTOPRIGHT;
  const bool bottom = drag.hit == HTBOTTOM || drag.hit == HTBOTTOMLEFT || drag.hit == HTBOTTOMRIGHT;
  auto clamp = [](int value, int low, int high) {
    return std::max(low, std::min(value, std::max(low, high)));
  };
  const MinMaxInfo& limits = drag.limits;
  int width = r.width() + (right ? dx : 0) - (left ? dx : 0);
  int height = r.height() + (bottom ? dy : 0) - (top ? dy : 0);
  width = clamp(width, std::max(1, limits.min_track_size.x), limits.max_track_size.x);
  height = clamp(height, std::max(1, limits.min_track_size.y), limits.max_track_size.y);
  // The dragged edge moves; the opposite one stays.
  const int x = left ? r.right - width : r.left;
  const int y = top ? r.bottom - height : r.top;
  SetWindowPos(record->handle, HWND_TOP, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void EndDrag(WindowRecord* record) {
  record->drag.active = false;
  if (XConnection* connection = Connection()) {
    XUngrabPointer(connection->display(), CurrentTime);
    XFlush(connection->display());
  }
}

// What every pointer position inside the window asks first: the hit test, the cursor, then the
// move itself (WM_MOUSEMOVE in the client area, WM_NCMOUSEMOVE elsewhere).
void HandlePointerAt(WindowRecord* record, Point client, Point root, unsigned int state) {
  const WindowHandle handle = record->handle;
  ThreadWindows& windows = CurrentThreadWindows();
  LResult hit = HTCLIENT;
  if (!windows.capture && !windows.buttons_down) {
    hit = record->Call(WM_NCHITTEST, 0, MakePointParam(root.x, root.y));
    if (!(record = FindRecord(handle))) return;
    record->Call(WM_SETCURSOR, handle,
                 MakePointParam(static_cast<int>(hit), static_cast<int>(WM_MOUSEMOVE)));
    if (!(record = FindRecord(handle))) return;
  }
  if (record->tracking & TME_HOVER) {
    if (std::abs(client.x - record->hover_anchor.x) > kHoverDistance ||
        std::abs(client.y - record->hover_anchor.y) > kHoverDistance) {
      record->hover_anchor = client;
      record->hover_deadline_us = base::NowMicroseconds() + record->hover_ms * 1000LL;
      ScheduleHoverCheck(record, record->hover_ms * 1000LL);
    }
  } else {
    record->hover_anchor = client;
  }
  if (hit == HTCLIENT) {
    record->Call(WM_MOUSEMOVE, MouseKeys(state), MakePointParam(client.x, client.y));
  } else {
    record->Call(WM_NCMOUSEMOVE, static_cast<WParam>(hit), MakePointParam(root.x, root.y));
  }
}

// A disabled window's press brings its enabled owned window (a modal dialog) forward instead.
void ActivateModalChild(WindowRecord* record) {
  ThreadWindows& windows = CurrentThreadWindows();
  for (auto it = windows.order.rbegin(); it != windows.order.rend(); ++it) {
    WindowRecord* other = FindRecord(*it);
    if (other && other->owner == record->handle && (other->style & WS_VISIBLE) &&
        !(other->style & WS_DISABLED)) {
      SetForegroundWindow(other->handle);
      return;
    }
  }
}

void OnButtonPress(WindowRecord* record, const XButtonEvent& event) {
  ThreadWindows& windows = CurrentThreadWindows();
  const WindowHandle handle = record->handle;
  const Point root{event.x_root, event.y_root};
  const Point client = ClientPointOf(record, event.x_root, event.y_root);
  last_root_point = root;
  if (event.button >= kWheelUp && event.button <= kWheelRight) {
    if (record->style & WS_DISABLED) return;
    const bool horizontal = event.button >= kWheelLeft;
    const int delta =
        (event.button == kWheelUp || event.button == kWheelRight) ? WHEEL_DELTA : -WHEEL_DELTA;
    const WParam wparam =
        (static_cast<WParam>(static_cast<std::uint16_t>(delta)) << 16) | MouseKeys(event.state);
    record->Call(horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, wparam,
                 MakePointParam(root.x, root.y));
    return;
  }
  if (event.button > kButtonRight) return;
  windows.buttons_down |= 1u << event.button;
  if (record->style & WS_DISABLED) {
    ActivateModalChild(record);
    return;
  }
  // A press activates the window on a desktop; without a window manager this layer does it.
  if (!windows.capture && windows.focus != handle && !(record->ex_style & WS_EX_NOACTIVATE)) {
    XConnection* connection = Connection();
    if (connection && !WindowManagerRunning(connection)) {
      SetForegroundWindow(handle);
      if (!(record = FindRecord(handle))) return;
    }
  }
  const bool double_click =
      (record->window_class.style & CS_DBLCLKS) && event.button == record->last_press_button &&
      !record->last_press_was_double && event.time - record->last_press_time <= kDoubleClickMs &&
      std::abs(root.x - record->last_press_point.x) <= kDoubleClickDistance &&
      std::abs(root.y - record->last_press_point.y) <= kDoubleClickDistance;
  record->last_press_button = event.button;
  record->last_press_time = event.time;
  record->last_press_point = root;
  record->last_press_was_double = double_click;
  const WParam keys = MouseKeys(event.state) | ButtonKey(event.button);
  if (!windows.capture) {
    const LResult hit = record->Call(WM_NCHITTEST, 0, MakePointParam(root.x, root.y));
    if (!(record = FindRecord(handle))) return;
    if (hit != HTCLIENT) {
      if (event.button == kButtonLeft) {
        record->Call(double_click ? WM_NCLBUTTONDBLCLK : WM_NCLBUTTONDOWN, static_cast<WParam>(hit),
                     MakePointParam(root.x, root.y));
      }
      return;
    }
  }
  const MessageId message = ButtonDownMessage(event.button) + (double_click ? 2 : 0);
  record->Call(message, keys, MakePointParam(client.x, client.y));
}

void OnButtonRelease(WindowRecord* record, const XButtonEvent& event) {
  ThreadWindows& windows = CurrentThreadWindows();
  const WindowHandle handle = record->handle;
  last_root_point = Point{event.x_root, event.y_root};
  if (event.button < kButtonLeft || event.button > kButtonRight) return;
  windows.buttons_down &= ~(1u << event.button);
  if (record->drag.active) {
    if (event.button == kButtonLeft) EndDrag(record);
    return;
  }
  if (record->style & WS_DISABLED) return;
  const Point client = ClientPointOf(record, event.x_root, event.y_root);
  const WParam keys = MouseKeys(event.state) & ~ButtonKey(event.button);
  record->Call(ButtonUpMessage(event.button), keys, MakePointParam(client.x, client.y));
  if ((record = FindRecord(handle))) ReportHeldLeave(record);
}

void OnMotion(WindowRecord* record, const XMotionEvent& event) {
  const Point root{event.x_root, event.y_root};
  last_root_point = root;
  if (record->drag.active) {
    MoveDrag(record, root);
    return;
  }
  if (record->style & WS_DISABLED) return;
  HandlePointerAt(record, ClientPointOf(record, event.x_root, event.y_root), root, event.state);
}

void OnCrossing(WindowRecord* record, const XCrossingEvent& event) {
  last_root_point = Point{event.x_root, event.y_root};
  if (event.mode != NotifyNormal || event.detail == NotifyInferior) return;
  if (event.type == EnterNotify) {
    record->pointer_inside = true;
    record->leave_pending = false;
    if (record->style & WS_DISABLED || record->drag.active) return;
    // Coming in is a move like any other.
    HandlePointerAt(record, ClientPointOf(record, event.x_root, event.y_root),
                    Point{event.x_root, event.y_root}, event.state);
    return;
  }
  record->pointer_inside = false;
  if (!(record->tracking & TME_LEAVE)) return;
  const ThreadWindows& windows = CurrentThreadWindows();
  if (windows.buttons_down || windows.capture == record->handle) {
    record->leave_pending = true;
    return;
  }
  ReportLeave(record);
}

// One WM_CHAR (WM_SYSCHAR with Alt) per code point of `utf8`; wParam carries the whole code
// point, beyond the basic plane too.
void SendTypedText(WindowRecord* record, const std::string& utf8, LParam lparam, bool alt = false) {
  const WindowHandle handle = record->handle;
  for (wchar_t c : Utf8ToWide(utf8)) {
    // Delete types nothing here, as on the desktop the framework was written for.
    if (c == 0x7F) continue;
    if (!(record = FindRecord(handle))) return;
    record->Call(alt ? WM_SYSCHAR : WM_CHAR, static_cast<WParam>(c), lparam);
  }
}

void OnKey(WindowRecord* record, XKeyEvent event) {
  ThreadWindows& windows = CurrentThreadWindows();
  // Keys belong to this thread's focus window, even while the server still has its focus on
  // another of our windows (a manager activates a newly focused window a moment later); a pop-up
  // holding the keyboard (a menu that takes no focus) keeps its own.
  if (!x11::PopupHoldsKeyboard(record->handle)) {
    if (WindowRecord* focus = FindRecord(windows.focus)) record = focus;
  }
  const WindowHandle handle = record->handle;
  const bool press = event.type == KeyPress;
  char text[16] = {};
  KeySym keysym = NoSymbol;
  // Presses go through the window's input context when it has one (composed text included).
  std::string typed;
  const bool via_input_method = press && x11::LookupKeyText(handle, &event, &typed, &keysym);
  const int length =
      via_input_method ? 0 : XLookupString(&event, text, sizeof(text) - 1, &keysym, nullptr);
  if (via_input_method && event.keycode == 0) {
    // Text the input method composed: characters only, no key went down.
    SendTypedText(record, typed, 1);
    return;
  }
  // Letters and digits are named by their unshifted key; the keypad by what NumLock makes of it.
  KeySym plain = XLookupKeysym(&event, 0);
  int vk = IsKeypadKey(keysym) ? VirtualKeyFromKeysym(keysym) : VirtualKeyFromKeysym(plain);
  if (!vk) vk = VirtualKeyFromKeysym(keysym);
  const bool was_down = vk > 0 && windows.key_down[vk];
  SetKeyDown(windows, vk, press);
  if (record->style & WS_DISABLED) return;
  const bool alt = (event.state & Mod1Mask) != 0 || (press && vk == VK_LMENU);
  LParam lparam = 1 | (static_cast<LParam>((event.keycode - kFirstKeycodeScan) & 0xFF) << 16);
  if (alt) lparam |= kKeyContextBit;
  if (IsExtendedKeysym(plain)) lparam |= kKeyExtendedBit;
  if (!press || was_down) lparam |= kKeyPreviousBit;
  if (!press) lparam |= kKeyTransitionBit;
  // Alt (or F10) makes the keys system keys, which the default procedure turns into commands.
  const bool system = alt || vk == VK_F1 + 9 || vk == VK_LMENU || vk == VK_RMENU;
  const WParam wparam = static_cast<WParam>(vk);
  if (!press) {
    record->Call(system ? WM_SYSKEYUP : WM_KEYUP, wparam, lparam);
    return;
  }
  record->Call(system ? WM_SYSKEYDOWN : WM_KEYDOWN, wparam, lparam);
  if (!(record = FindRecord(handle))) return;
  if (via_input_method) {
    SendTypedText(record, typed, lparam, alt);
  } else if (std::uint32_t character = TypedCharacter(text, length, keysym)) {
    record->Call(alt ? WM_SYSCHAR : WM_CHAR, character, lparam);
  }
}

// Moves this thread's focus bookkeeping to |window| (0: none) without asking the server.
void TransferFocus(WindowHandle window) {
  ThreadWindows& windows = CurrentThreadWindows();
  const WindowHandle old = windows.focus;
  if (old == window) return;
  windows.focus = window;
  SetInputContextFocus(old, false);
  if (WindowRecord* old_record = FindRecord(old)) old_record->Call(WM_KILLFOCUS, window, 0);
  if (windows.focus != window) return;
  if (WindowRecord* record = FindRecord(window)) {
    SetInputContextFocus(window, true);
    record->Call(WM_SETFOCUS, old, 0);
  }
}

bool IsRealFocusChange(const XFocusChangeEvent& event) {
  if (event.mode == NotifyGrab || event.mode == NotifyUngrab) return false;
  return event.detail != NotifyInferior && event.detail != NotifyPointer &&
         event.detail != NotifyPointerRoot && event.detail != NotifyDetailNone;
}

void OnFocus(WindowRecord* record, const XFocusChangeEvent& event) {
  ThreadWindows& windows = CurrentThreadWindows();
  if (!IsRealFocusChange(event) || event.serial < windows.focus_request_serial) return;
  if (event.type == FocusIn) {
    if (windows.focus == record->handle) return;
    if (!(record->style & WS_DISABLED)) {
      TransferFocus(record->handle);
    } else {
      // The window manager gave the focus to a window a dialog disables (a click on it reached
      // the manager before this layer passed it on, or the player switched to it): the dialog
      // takes it, else the focus would rest where no key is taken.
      ActivateModalChild(record);
    }
    return;
  }
  if (windows.focus != record->handle) return;
  XConnection* connection = Connection();
  ::Window focus = 0;
  int revert = 0;
  if (connection) XGetInputFocus(connection->display(), &focus, &revert);
  WindowRecord* next = FindRecord(focus);
  TransferFocus(next && next != record && !(next->style & WS_DISABLED) ? focus : 0);
}

void OnConfigure(WindowRecord* record, const XConfigureEvent& event) {
  if (event.serial < record->configure_serial) return;
  Rect rect{event.x, event.y, event.x + event.width, event.y + event.height};
  // A framed window's real reports are relative to its frame, and the manager's own (synthetic)
  // reports can trail behind a quick drag: ask the server where the window is now. Without a frame
  // the report is in root coordinates and current.
  if (record->reparented) {
    XConnection* connection = Connection();
    if (!connection) return;
    Display* display = connection->display();
    ::Window root = 0;
    ::Window child = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    ScopedErrorTrap trap(display);
    if (!XGetGeometry(display, record->handle, &root, &x, &y, &width, &height, &border, &depth) ||
        !XTranslateCoordinates(display, record->handle, connection->root(), 0, 0, &x, &y, &child) ||
        trap.Failed()) {
      return;
    }
    rect = Rect{x, y, x + static_cast<int>(width), y + static_cast<int>(height)};
    // The manager took an older request of ours and a newer one is on its way (a drag's moves
    // come quicker than a busy manager takes them): its report would move the window back.
    if (IsStaleReport(record, rect)) return;
  }
  ApplyWindowRect(record, rect, /*send_messages=*/true);
}

// The manager changed the window's state on its own (a taskbar restoring a minimised window, a
// key binding maximising it): follow it.
void OnPropertyChange(WindowRecord* record, const XPropertyEvent& event) {
  XConnection* connection = Connection();
  if (!connection) return;
  const WindowHandle handle = record->handle;
  if (event.atom == connection->GetAtom("WM_STATE")) {
    const Atom wm_state = connection->GetAtom("WM_STATE");
    auto state = ReadLongProperty(connection, handle, wm_state, wm_state);
    if (state.empty() || state[0] == WithdrawnState) return;
    const bool iconic = state[0] == IconicState;
    if (iconic == record->iconic) return;
    QM_LOG(kVerbose, "window 0x%lx: %s by the window manager", handle,
           iconic ? "minimised" : "restored");
    record->iconic = iconic;
    if (iconic) {
      record->style |= WS_MINIMIZE;
      record->Call(WM_SIZE, SIZE_MINIMIZED, 0);
      return;
    }
    record->style &= ~WS_MINIMIZE;
    record->Call(WM_SIZE, record->zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED,
                 MakePointParam(record->rect.width(), record->rect.height()));
    InvalidateRect(handle, nullptr);
    return;
  }
  if (event.atom == connection->GetAtom("_NET_WM_STATE")) {
    auto atoms =
        ReadLongProperty(connection, handle, connection->GetAtom("_NET_WM_STATE"), XA_ATOM);
    auto has = [&](const char* name) {
      return std::find(atoms.begin(), atoms.end(), connection->GetAtom(name)) != atoms.end();
    };
    const bool zoomed = has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
    if (zoomed == record->zoomed) return;
    if (zoomed) record->normal_rect = record->rect;
    record->zoomed = zoomed;
    record->style = zoomed ? (record->style | WS_MAXIMIZE) : (record->style & ~WS_MAXIMIZE);
  }
}

void OnClientMessage(WindowRecord* record, const XClientMessageEvent& event) {
  XConnection* connection = Connection();
  if (!connection || event.message_type != connection->GetAtom("WM_PROTOCOLS")) return;
  if (static_cast<Atom>(event.data.l[0]) == connection->GetAtom("WM_DELETE_WINDOW")) {
    // The manager's close button (or its close key) is the system menu's Close.
    if (!(record->style & WS_DISABLED)) record->Call(WM_SYSCOMMAND, SC_CLOSE, 0);
  }
}

}  // namespace

void WindowRecord::OnXEvent(const XEvent& event) {
  if (x11::FilterEventForPopupGrab(this, event)) return;
  switch (event.type) {
    case Expose: {
      const Rect damage{event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                        event.xexpose.y + event.xexpose.height};
      InvalidateRect(handle, &damage);
      break;
    }
    case ConfigureNotify:
      OnConfigure(this, event.xconfigure);
      break;
    case ReparentNotify:
      if (XConnection* connection = Connection()) {
        reparented = event.xreparent.parent != connection->root();
      }
      break;
    case MapNotify:
      mapped = true;
      break;
    case UnmapNotify:
      mapped = false;
      break;
    case ButtonPress:
      OnButtonPress(this, event.xbutton);
      break;
    case ButtonRelease:
      OnButtonRelease(this, event.xbutton);
      break;
    case MotionNotify:
      OnMotion(this, event.xmotion);
      break;
    case EnterNotify:
    case LeaveNotify:
      OnCrossing(this, event.xcrossing);
      break;
    case KeyPress:
    case KeyRelease:
      OnKey(this, event.xkey);
      break;
    case FocusIn:
    case FocusOut:
      OnFocus(this, event.xfocus);
      break;
    case ClientMessage:
      OnClientMessage(this, event.xclient);
      break;
    case PropertyNotify:
      OnPropertyChange(this, event.xproperty);
      break;
    default:
      break;
  }
}

void RememberAskedPlace(WindowRecord* record, const Rect& rect) {
  record->asked_places.push_back({rect, base::NowMicroseconds()});
  if (record->asked_places.size() > kMostAskedPlaces) record->asked_places.pop_front();
}

bool IsStaleReport(WindowRecord* record, const Rect& shown) {
  std::deque<WindowRecord::AskedPlace>& asked = record->asked_places;
  // A request the manager has not taken by now it dropped or changed: its report says so.
  const std::int64_t now = base::NowMicroseconds();
  while (!asked.empty() && now - asked.front().at_us > kManagerAnswerWaitUs) asked.pop_front();
  for (std::size_t i = asked.size(); i-- > 0;) {
    if (asked[i].rect != shown) continue;
    const bool newest = i + 1 == asked.size();
    asked.erase(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return !newest;
  }
  // A place we did not ask for: the manager's own (a constraint, a move of its own).
  asked.clear();
  return false;
}

void StartMoveResize(WindowRecord* record, LResult hit) {
  XConnection* connection = Connection();
  ThreadWindows& windows = CurrentThreadWindows();
  // Only a held left button drags.
  if (!connection || !(windows.buttons_down & (1u << kButtonLeft)) || record->drag.active) return;
  Display* display = connection->display();
  // The drag starts where the press was, not where the pointer is now: a busy loop (or a window
  // manager that held the press) sees the press after the hand has moved on, and the motions
  // already queued would then be measured from the wrong point (the window would lag behind).
  Point root = last_root_point;
  if (root.x < 0 && root.y < 0) GetCursorPos(&root);
  // The layer drags itself, with or without a window manager: it holds the pointer and moves or
  // sizes the window on each motion (a manager honours those requests). openbox 3.6 did not start
  // a move from _NET_WM_MOVERESIZE for these undecorated windows in our sessions.
  const WindowHandle handle = record->handle;
  MinMaxInfo limits;
  if (hit != HTCAPTION) {
    limits = QueryMinMaxInfo(record);
    if (!(record = FindRecord(handle))) return;
  }
  record->drag.active = true;
  record->drag.hit = hit;
  record->drag.start_pointer = root;
  record->drag.start_rect = record->rect;
  record->drag.limits = limits;
  ScopedErrorTrap trap(display);
  XGrabPointer(display, handle, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
               GrabModeAsync, None, None, CurrentTime);
}

void ApplyCursor(WindowRecord* record, const std::string& name) {
  if (record->cursor_name == name) return;
  XConnection* connection = Connection();
  if (!connection) return;
  ::Cursor cursor = LoadCursor(connection, name);
  record->cursor_name = name;
  record->cursor = cursor;
  ScopedErrorTrap trap(connection->display());
  XDefineCursor(connection->display(), record->handle, cursor);
}

}  // namespace x11

WindowHandle SetFocus(WindowHandle window) {
  ThreadWindows& windows = CurrentThreadWindows();
  const WindowHandle old = windows.focus;
  if (window == old) return old;
  WindowRecord* record = FindRecord(window);
  if (window && (!record || (record->style & WS_DISABLED) || record->destroying)) return 0;
  XConnection* connection = x11::Connection();
  if (record && connection) {
    EnsureDetectableAutoRepeat(connection->display());
    // A window not yet on screen cannot take the server's focus; it gets it when the manager
    // activates it, and our bookkeeping holds meanwhile.
    if (record->mapped || !x11::WindowManagerRunning(connection)) {
      ScopedErrorTrap trap(connection->display());
      windows.focus_request_serial = NextRequest(connection->display());
      XSetInputFocus(connection->display(), window, RevertToParent, CurrentTime);
      trap.Failed();
    }
  }
  x11::TransferFocus(window);
  return old;
}

WindowHandle GetFocus() { return CurrentThreadWindows().focus; }

WindowHandle SetCapture(WindowHandle window) {
  ThreadWindows& windows = CurrentThreadWindows();
  WindowRecord* record = FindRecord(window);
  XConnection* connection = x11::Connection();
  if (!record || !connection) return 0;
  const WindowHandle old = windows.capture;
  windows.capture = window;
  {
    ScopedErrorTrap trap(connection->display());
    XGrabPointer(
        connection->display(), window, False,
        ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask,
        GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  }
  if (old && old != window) {
    if (WindowRecord* old_record = FindRecord(old)) old_record->Call(WM_CAPTURECHANGED, 0, window);
  }
  return old;
}

bool ReleaseCapture() {
  ThreadWindows& windows = CurrentThreadWindows();
  const WindowHandle old = windows.capture;
  if (!old) return true;
  windows.capture = 0;
  if (XConnection* connection = x11::Connection()) {
    XUngrabPointer(connection->display(), CurrentTime);
    XFlush(connection->display());
  }
  // An open pop-up (a drop-down list pressed on its scroll bar) keeps watching the pointer.
  x11::RestorePopupGrab();
  if (WindowRecord* record = FindRecord(old)) {
    record->Call(WM_CAPTURECHANGED, 0, 0);
    if ((record = FindRecord(old))) x11::ReportHeldLeave(record);
  }
  return true;
}

WindowHandle GetCapture() { return CurrentThreadWindows().capture; }

bool TrackMouseEvent(WindowHandle window, std::uint32_t flags, std::uint32_t hover_ms) {
  WindowRecord* record = FindRecord(window);
  if (!record) return false;
  const std::uint32_t kinds = flags & (TME_HOVER | TME_LEAVE);
  if (flags & TME_CANCEL) {
    record->tracking &= ~kinds;
    return true;
  }
  if (kinds & TME_LEAVE) {
    record->tracking |= TME_LEAVE;
    // Asked while the mouse is already outside: the leave is due at once.
    if (!record->pointer_inside && !record->rect.Contains(last_root_point)) {
      record->tracking &= ~TME_LEAVE;
      PostLocalMessage(window, WM_MOUSELEAVE, 0, 0);
    }
  }
  if (kinds & TME_HOVER) {
    record->tracking |= TME_HOVER;
    record->hover_ms = hover_ms == HOVER_DEFAULT ? kDefaultHoverMs : hover_ms;
    record->hover_deadline_us = base::NowMicroseconds() + record->hover_ms * 1000LL;
    x11::ScheduleHoverCheck(record, record->hover_ms * 1000LL);
  }
  return true;
}

std::int16_t GetKeyState(int virtual_key) {
  if (virtual_key <= 0 || virtual_key > 255) return 0;
  const ThreadWindows& windows = CurrentThreadWindows();
  bool down = windows.key_down[virtual_key] != 0;
  if (virtual_key == VK_LBUTTON) down = windows.buttons_down & (1u << kButtonLeft);
  if (virtual_key == VK_RBUTTON) down = windows.buttons_down & (1u << kButtonRight);
  if (virtual_key == VK_MBUTTON) down = windows.buttons_down & (1u << kButtonMiddle);
  return static_cast<std::int16_t>((down ? 0x8000 : 0) | windows.key_toggled[virtual_key]);
}

std::int16_t GetAsyncKeyState(int virtual_key) {
  XConnection* connection = x11::Connection();
  if (!connection || virtual_key <= 0 || virtual_key > 255) return 0;
  Display* display = connection->display();
  constexpr std::int16_t kDown = static_cast<std::int16_t>(0x8000);
  if (virtual_key == VK_LBUTTON || virtual_key == VK_RBUTTON || virtual_key == VK_MBUTTON) {
    ::Window root = 0;
    ::Window child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(display, connection->root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
    const unsigned int wanted = virtual_key == VK_LBUTTON   ? Button1Mask
                                : virtual_key == VK_RBUTTON ? Button3Mask
                                                            : Button2Mask;
    return (mask & wanted) ? kDown : 0;
  }
  char keys[32];
  XQueryKeymap(display, keys);
  int min_code = 0;
  int max_code = 0;
  XDisplayKeycodes(display, &min_code, &max_code);
  for (int code = min_code; code <= max_code; ++code) {
    if (!(keys[code / 8] & (1 << (code % 8)))) continue;
    const int vk =
        VirtualKeyFromKeysym(XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0));
    const bool neutral_match =
        (virtual_key == VK_SHIFT && (vk == VK_LSHIFT || vk == VK_RSHIFT)) ||
        (virtual_key == VK_CONTROL && (vk == VK_LCONTROL || vk == VK_RCONTROL)) ||
        (virtual_key == VK_MENU && (vk == VK_LMENU || vk == VK_RMENU));
    if (vk == virtual_key || neutral_match) return kDown;
  }
  return 0;
}

bool GetCursorPos(Point* point) {
  XConnection* connection = x11::Connection();
  if (!connection || !point) return false;
  ::Window root = 0;
  ::Window child = 0;
  int wx = 0, wy = 0;
  unsigned int mask = 0;
  return XQueryPointer(connection->display(), connection->root(), &root, &child, &point->x,
                       &point->y, &wx, &wy, &mask) != 0;
}

bool SetWindowCursor(WindowHandle window, CursorKind shape) {
  return SetWindowCursorByName(window, NamesOf(shape).name);
}

bool SetWindowCursorByName(WindowHandle window, const std::string& name) {
  WindowRecord* record = FindRecord(window);
  if (!record || name.empty()) return false;
  x11::ApplyCursor(record, name);
  return true;
}

std::string GetWindowCursorName(WindowHandle window) {
  WindowRecord* record = FindRecord(window);
  return record ? record->cursor_name : std::string();
}

}  // namespace platform
