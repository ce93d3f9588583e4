/*
 * Walks the top-level windows for the first viewable one that the window manager handles and whose
 * _NET_WM_PID equals the pid, then points its transient-for hint at the owner.
 */
#include "platform/process_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "base/logging.h"
#include "platform/window_messages.h"
#include "platform/x11/window_record.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_properties.h"

namespace platform {

WindowHandle MakeProcessWindowTransient(int pid, WindowHandle owner) {
  x11::XConnection* connection = x11::Connection();
  if (!connection || pid <= 0 || !owner) return 0;
  Display* display = connection->display();
  const Atom pid_atom = connection->GetAtom("_NET_WM_PID");
  for (WindowHandle window : ListTopLevelWindows()) {
    const auto pids = x11::ReadLongProperty(connection, window, pid_atom, XA_CARDINAL);
    if (pids.empty() || static_cast<long>(pids[0]) != pid) continue;
    // The window belongs to another client and may be destroyed between two calls; the trap keeps
    // the resulting X error away from the process-wide handler.
    x11::ScopedErrorTrap trap(display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.override_redirect) {
      continue;
    }
    // Under a window manager the client stays unmapped-looking inside its frame until the frame
    // shows; its own map state is what tells.
    if (attributes.map_state != IsViewable) continue;
    XSetTransientForHint(display, window, owner);
    XFlush(display);
    // If the window vanished meanwhile, it does not count as marked and the search goes on.
    if (trap.Failed()) continue;
    QM_LOG(kInfo, "window 0x%lx of process %d kept above 0x%lx", window, pid, owner);
    return window;
  }
  return 0;
}

}  // namespace platform
