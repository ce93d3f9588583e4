#pragma once

#include "platform/window_types.h"

// Window messages of the UI framework that code outside it also handles. They sit in the lowest
// UI folder so that the launcher's message table, which lies below the window layer, can name
// them without reaching up.
namespace ui {

// A window receives it when it joins the window list, and whenever any window leaves the list
// the window then last in it receives it.
inline constexpr platform::MessageId kMsgBecameTopWindow = 3025;

}  // namespace ui
