#pragma once

#include "platform/window_types.h"

// Modal windows (message and choice boxes, the install-folder chooser, the settings window)
// take the input of their owner while they are up. Boxes may stack over one owner, so each
// owner counts the windows covering it and takes input again only when the last one has gone:
// closing one box never frees an owner another box still covers. UI thread only.
namespace modal_owner {

// The owner takes no input from now on (one more window covers it).
void Cover(platform::WindowHandle owner);
// One covering window has gone; the owner takes input again (and the keyboard focus) when it
// was the last. An owner that is not covered is left alone.
void Uncover(platform::WindowHandle owner);
// How many windows cover |owner| (tests).
int CoverCount(platform::WindowHandle owner);

}  // namespace modal_owner
