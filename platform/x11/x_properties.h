#pragma once

// Internal to platform/: reading properties and talking to the window manager.

#include <X11/Xlib.h>

#include <vector>

#include "platform/x11/x_connection.h"

namespace platform::x11 {

// Reads a property of 32-bit items; empty when absent, of another format, or the window is gone.
std::vector<unsigned long> ReadLongProperty(XConnection* connection, ::Window window, Atom property,
                                            Atom type);

// Sends a format-32 ClientMessage about |about| to |target| with |mask|; false when it failed.
bool SendClientMessage(XConnection* connection, ::Window target, ::Window about, Atom type,
                       const long (&data)[5], long mask);

// Whether an EWMH window manager runs and announces |hint| in _NET_SUPPORTED.
bool WindowManagerSupports(XConnection* connection, const char* hint);

}  // namespace platform::x11
