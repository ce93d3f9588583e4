#pragma once

#include "platform/window_types.h"

// A pop-up that closes when the player looks elsewhere (a drop-down box's list). On the desktop
// such a pop-up takes the focus and loses it to any press outside it; here it is an
// override-redirect window that leaves the X focus with its owner, so this layer tells it
// instead: while the grab is set it holds the pointer (presses outside every window of the
// process come to it), and it is sent WM_KILLFOCUS (wParam 0) when
//   - a press lands outside it: outside the process (eaten), or on another window of the process
//     (which still gets its press),
//   - its owner's top-level window loses the X focus or is hidden.
// Meanwhile the owner gets no key input (the pop-up would hold the focus and, with no focused
// control, ignore keys). A pop-up that reads keys itself (a menu opened while its owner is
// hidden, so nothing of the process has the X focus) asks for the keyboard too: it then holds
// the keyboard and gets every key. When another client holds a pointer grab, presses on the
// process's own windows still close the pop-up. One pop-up grab per thread; the thread's own
// windows only.
namespace platform {

// Starts the grab for |popup| (shown), whose owner window is |owner|, with the keyboard when
// |with_keyboard|. A grab of another pop-up ends first. False when |popup| is no window of this
// thread.
bool SetPopupGrab(WindowHandle popup, WindowHandle owner, bool with_keyboard = false);
// Ends the grab when |popup| holds it.
void ReleasePopupGrab(WindowHandle popup);
// The pop-up holding the grab, 0 when none.
WindowHandle GetPopupGrab();

}  // namespace platform
