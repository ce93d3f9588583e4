// The window under a point and the extended-key bit (see window_input_extras.h).

#include "platform/window_input_extras.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "platform/x11/window_record.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace {

// A chain of nested windows deeper than this is not a real window tree.
constexpr int kMaxWindowDepth = 64;

}  // namespace

WindowHandle WindowFromPoint(Point screen_point) {
  x11::XConnection* connection = x11::Connection();
  if (!connection) return 0;
  Display* display = connection->display();
  const ::Window root = connection->root();
  x11::ScopedErrorTrap trap(display);
  ::Window current = root;
  WindowHandle found = 0;
  // Walk down from the root: under a window manager the top level is its frame, and our window
  // is a child of that frame.
  for (int depth = 0; depth < kMaxWindowDepth; ++depth) {
    int x = 0;
    int y = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(display, root, current, screen_point.x, screen_point.y, &x, &y,
                               &child) ||
        child == 0) {
      break;
    }
    current = child;
    found = child;
    if (x11::FindRecord(child)) break;  // one of ours: its inside is our own business
  }
  if (trap.Failed()) return 0;
  return found;
}

bool IsExtendedKeysym(unsigned long keysym) {
  switch (keysym) {
    case XK_Control_R:
    case XK_Alt_R:
    case XK_ISO_Level3_Shift:
    case XK_Insert:
    case XK_Delete:
    case XK_Home:
    case XK_End:
    case XK_Prior:
    case XK_Next:
    case XK_Left:
    case XK_Up:
    case XK_Right:
    case XK_Down:
    case XK_KP_Enter:
    case XK_KP_Divide:
    case XK_Num_Lock:
    case XK_Print:
    case XK_Break:
    case XK_Super_L:
    case XK_Super_R:
    case XK_Menu:
      return true;
    default:
      return false;
  }
}

}  // namespace platform
