#pragma once

#include <functional>

class LauncherModel;

// Worker: true when the game folder's and the launcher's file systems both have at least 4 GiB
// free (a file system whose free space cannot be read passes after a notice). false when a
// shortage question is up: the player's answer (1 continue, 0 cancel) reaches |onResult| on the
// UI thread.
bool CheckUpdateDiskSpace(LauncherModel& model, std::function<void(int)> onResult);
