#include "platform/popup_grab.h"

#include <X11/Xlib.h>

#include "platform/window_constants.h"
#include "platform/window_system.h"
#include "platform/x11/popup_grab_filter.h"
#include "platform/x11/window_record.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace {

constexpr unsigned int kLastPointerButton = 3;  // wheel "buttons" do not close the pop-up
constexpr unsigned int kGrabEvents =
    ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;

struct PopupGrab {
  WindowHandle popup = 0;
  WindowHandle owner = 0;
  bool closing = false;   // WM_KILLFOCUS sent once
  bool keyboard = false;  // the pop-up reads the keys itself
};

thread_local PopupGrab current;

void GrabPointer() {
  x11::XConnection* connection = x11::Connection();
  if (!connection || !current.popup) return;
  x11::ScopedErrorTrap trap(connection->display());
  // Owner events: presses on the process's windows reach them as usual; all others come to the
  // pop-up. Another client's grab makes this fail, which the press rule below survives.
  XGrabPointer(connection->display(), current.popup, True, kGrabEvents, GrabModeAsync,
               GrabModeAsync, None, None, CurrentTime);
  if (current.keyboard) {
    XGrabKeyboard(connection->display(), current.popup, False, GrabModeAsync, GrabModeAsync,
                  CurrentTime);
  }
  XFlush(connection->display());
}

void Close() {
  if (!current.popup || current.closing) return;
  current.closing = true;
  PostLocalMessage(current.popup, WM_KILLFOCUS, 0, 0);
}

// A press in the pop-up focuses a control there, and with it the pop-up's window: the owner's
// focus going to its own pop-up is no reason to close it.
bool FocusIsOnPopup() {
  x11::XConnection* connection = x11::Connection();
  if (!connection) return false;
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(connection->display(), &focus, &revert);
  return focus == current.popup;
}

bool IsRealFocusLoss(const XFocusChangeEvent& event) {
  if (event.mode == NotifyGrab || event.mode == NotifyUngrab) return false;
  return event.detail != NotifyInferior && event.detail != NotifyPointer &&
         event.detail != NotifyPointerRoot && event.detail != NotifyDetailNone;
}

}  // namespace

bool SetPopupGrab(WindowHandle popup, WindowHandle owner, bool with_keyboard) {
  if (!x11::FindRecord(popup)) return false;
  if (current.popup && current.popup != popup) ReleasePopupGrab(current.popup);
  // Every window of this system is a top-level window: the owner is the one to watch.
  current = {popup, owner, false, with_keyboard};
  GrabPointer();
  return true;
}

void ReleasePopupGrab(WindowHandle popup) {
  if (!popup || current.popup != popup) return;
  const bool keyboard = current.keyboard;
  current = {};
  x11::XConnection* connection = x11::Connection();
  if (keyboard && connection) XUngrabKeyboard(connection->display(), CurrentTime);
  if (GetCapture()) {  // a capture's own grab stays
    if (connection) XFlush(connection->display());
    return;
  }
  if (connection) {
    XUngrabPointer(connection->display(), CurrentTime);
    XFlush(connection->display());
  }
}

WindowHandle GetPopupGrab() { return current.popup; }

namespace x11 {

bool PopupHoldsKeyboard(unsigned long window) {
  return current.popup != 0 && current.popup == window && current.keyboard;
}

void RestorePopupGrab() {
  if (current.popup && !current.closing) GrabPointer();
}

bool FilterEventForPopupGrab(WindowRecord* record, const XEvent& event) {
  if (!current.popup || !record) return false;
  switch (event.type) {
    case ButtonPress: {
      if (event.xbutton.button > kLastPointerButton) return false;
      if (record->handle != current.popup) {
        // Another window of the process: it gets its press, the pop-up closes.
        Close();
        return false;
      }
      const Rect& rect = record->rect;
      const bool inside = event.xbutton.x_root >= rect.left && event.xbutton.x_root < rect.right &&
                          event.xbutton.y_root >= rect.top && event.xbutton.y_root < rect.bottom;
      if (inside) return false;
      // Outside the process: the grab brought it here; nobody else is told.
      Close();
      return true;
    }
    case ButtonRelease:
    case MotionNotify:
      // What the grab reports from outside the process is nobody's business.
      if (record->handle != current.popup) return false;
      return event.type == ButtonRelease && !(event.xbutton.x_root >= record->rect.left &&
                                              event.xbutton.x_root < record->rect.right &&
                                              event.xbutton.y_root >= record->rect.top &&
                                              event.xbutton.y_root < record->rect.bottom);
    case KeyPress:
    case KeyRelease:
      // A pop-up that holds the keyboard gets its keys; the owner never does.
      return !(current.keyboard && record->handle == current.popup);
    case FocusOut:
      if (record->handle == current.owner && IsRealFocusLoss(event.xfocus) && !FocusIsOnPopup()) {
        Close();
      }
      return false;
    case UnmapNotify:
      if (record->handle == current.owner) Close();
      return false;
    default:
      return false;
  }
}

}  // namespace x11

}  // namespace platform
