#pragma once

#include <X11/Xlib.h>

namespace platform::x11 {

// Hands one event of the calling thread's connection to the window it belongs to. Returns true
// when the event was a window message (delivered or dropped because its window is gone).
bool DispatchXEvent(const XEvent& event);

}  // namespace platform::x11
