#pragma once

#include "platform/native_window_seam.h"
#include "platform/window_types.h"

// Input facts the embedded browser's input forwarding asks of the window system beyond what the
// UI framework needs: which window lies under a screen point, and which keys are "extended" keys
// (bit 24 of a key message's lParam).
namespace platform {

// Bit 24 of a key message's lParam: the key is one of the dedicated navigation, editing or right
// modifier keys rather than its twin on the numeric pad (keypad Enter and keypad divide are the
// extended ones of their pairs).
inline constexpr LParam kKeyExtendedBit = 1LL << 24;

// The deepest window of the display under |screen_point| (root coordinates), one of this thread's
// own windows when one is on the way down; 0 when only the root window is there or there is no
// display. Windows of other programs are answered by their X window id.
WindowHandle WindowFromPoint(Point screen_point);

// Whether the key of |keysym| (the key's unshifted keysym) sets kKeyExtendedBit.
bool IsExtendedKeysym(unsigned long keysym);

}  // namespace platform
