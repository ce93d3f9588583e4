#pragma once

#include <vector>

#include "platform/icon_pixmap.h"
#include "platform/window_types.h"

namespace platform {

// Gives one of this thread's windows its icon for the task bar, the window list and Alt+Tab
// (`_NET_WM_ICON`): every size in `icons`, so the desktop picks the one nearest its need
// without scaling a single image. Sizes with no pixels, or whose pixel count does not match,
// are left out (and logged); false when none is left, the window is not ours, or X refuses.
// An empty list removes the icon. UI thread of the window.
bool SetWindowIcon(WindowHandle window, const std::vector<IconPixmap>& icons);

// The application's icon, which every window this process makes from now on for the task bar
// or the window manager (all but pop-ups kept from the manager) carries from its creation, so no
// dialog shows a blank one. Any thread; an empty list stops it.
void SetApplicationIcon(std::vector<IconPixmap> icons);
// A copy of the application's icon; empty when there is none. Any thread.
std::vector<IconPixmap> ApplicationIcon();

}  // namespace platform
