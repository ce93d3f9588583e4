#pragma once

// What the UI layer tells the input method: where the caret of the focused edit is, so that a
// composition shows at it.

#include "platform/native_window_seam.h"
#include "platform/window_types.h"

namespace platform {

// Chooses LC_CTYPE for the input method (the environment's when Xlib supports it as UTF-8, else
// C.UTF-8). Runs by itself when the first input context is made; the locale is process-wide, so
// a program should call this at start-up, before its other threads run. False without a UTF-8
// locale (keys are then looked up without an input method).
bool InitInputLocale();

// The pre-edit spot of `window`'s input context, in client coordinates: a text field of it has
// the focus. Opens the input method when nothing has yet; the spot is kept for the window (and
// applied when its context appears); nothing else happens without an input method.
void SetImeSpot(WindowHandle window, const Point& spot);
// The spot last set for `window` ({-1, -1} when none). Tests.
Point GetImeSpot(WindowHandle window);
// Whether `window` talks to an input method now. Tests.
bool HasInputContext(WindowHandle window);

}  // namespace platform
