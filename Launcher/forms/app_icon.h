#pragma once

#include <vector>

#include "platform/icon_pixmap.h"
#include "platform/window_types.h"

// The launcher's own icon, drawn into the skin package as "public/icon/launcher_<size>.png".

// Reads the icon's files from the package now and decodes them on a thread of their own, so
// that LoadAppIconPixmaps finds them decoded. UI thread.
void PrefetchAppIcon();

// Every size of the icon the package holds, smallest first (a copy of the application's icon,
// which this installs first); empty (and logged) when it holds none. UI thread (reads the
// package).
std::vector<platform::IconPixmap> LoadAppIconPixmaps();

// Makes the package's icon the one every later window of the process carries from its creation
// (platform::SetApplicationIcon, which keeps the one decoded copy); the package is read once.
// UI thread.
void InstallAppIcon();

// Gives `window` the icon for the task bar and the window list; false when the package has no
// icon or the window refuses it. UI thread.
bool SetAppWindowIcon(platform::WindowHandle window);
