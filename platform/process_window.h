#pragma once

#include "platform/window_types.h"

namespace platform {

// Keeps the window of a helper program above one of ours: a folder picker started as a process
// (zenity) is told which window it belongs to, but does not mark its own window transient for
// it, so a window manager may put the launcher's dialog over it. This finds the program's shown
// top-level window by its _NET_WM_PID and marks it transient for |owner|; windows it has not yet
// mapped (or its hidden helper windows) are left alone. Returns the window marked, 0 when the
// process shows none yet (call again later). Any thread with a display.
WindowHandle MakeProcessWindowTransient(int pid, WindowHandle owner);

}  // namespace platform
