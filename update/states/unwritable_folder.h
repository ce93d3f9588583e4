#pragma once

#include <string>

#include "Launcher/game/update_state.h"

// A folder the launcher cannot write (read-only, another user's, a file standing in a folder's
// place) is told as such: the player reads which folder, whole, and the system's reason; the log
// has the file, the folder and the errno once. A retry does not mend it, the player must.

// Whether the system error means the place itself refuses writing (permission, a read-only file
// system, a path through a file), as opposed to a passing failure.
bool IsUnwritable(int error);

// Marks |state| as failed because |file| (the path the launcher tried to write) could not be
// written for |error|, and logs it once. The folder told is the file's own, made absolute.
void FailForUnwritableFolder(State& state, const std::string& file, int error);

// The error box's text for such a failure: why, and on a line of its own the folder (the box's
// detail line is too narrow for a path).
std::wstring UnwritableFolderText(const std::string& folder, int error);
