#pragma once

// Internal to platform/: the X input method of the UI thread's display. One input-method
// connection per display, opened at the first key press or the first text field that takes the
// focus (SetImeSpot), whichever comes first; from then on one input context per top-level window
// of this layer, focused with the window. Key presses pass XFilterEvent first (keys the input
// method consumes go no further); the text of a key, typed or composed, is looked up through the
// window's context as UTF-8. Without an input method, or after it went away, everything falls
// back to plain key lookup.
//
// The pre-edit spot (where an input method that draws over the spot puts its composition) follows
// what the UI layer reports with SetImeSpot. In the styles used here (over the spot when offered,
// else root) no composition start or end is reported.
//
// UI thread only.

#include <X11/Xlib.h>

#include <string>

#include "platform/window_types.h"

namespace platform::x11 {

// Passes `event` to the input method; true when it consumed the event.
bool FilterInputMethodEvent(XEvent* event);

// The UTF-8 text and keysym of a key press, through the window's input context when there is one
// (else XLookupString, Latin-1 widened to UTF-8). Returns false when the window has no context
// (the caller's plain lookup then applies).
bool LookupKeyText(WindowHandle window, XKeyEvent* event, std::string* utf8, KeySym* keysym);

// Focus follows the window's; a window that goes drops its context first.
void SetInputContextFocus(WindowHandle window, bool focused);
void ForgetInputContext(WindowHandle window);

// Before the calling thread's connection closes: every input context and the input method go.
void CloseInputMethod();

}  // namespace platform::x11
