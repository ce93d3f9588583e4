#pragma once

#include <X11/Xlib.h>

// The window system's side of the pop-up grab (platform/popup_grab.h).
namespace platform::x11 {

class WindowRecord;

// Sees every event of this thread's windows before it is handled; true drops it.
bool FilterEventForPopupGrab(WindowRecord* record, const XEvent& event);
// A capture released the server's pointer grab: the pop-up takes it back.
void RestorePopupGrab();
// Whether |window| is the pop-up holding the grab with the keyboard: its keys are its own, not
// the focus window's.
bool PopupHoldsKeyboard(unsigned long window);

}  // namespace platform::x11
