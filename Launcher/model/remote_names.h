#pragma once

#include <string>

// Checks for text that comes from a server and later names a file or folder. Whatever a server
// sends, it must never address anything outside the launcher's own folders.

// Paths from a server are checked with IsSafeRelativePath (Launcher/util/file_util.h).

// Exactly 32 lower-case hexadecimal characters.
bool IsMd5Hex(const std::string& text);

// A game version that names a folder: three runs of 1 to 10 digits joined by '_' (10077_3_5).
bool IsVersionFolderName(const std::string& text);

// A version a map may carry: the game form above, or the launcher's dotted form (1.0.0).
bool IsMapVersion(const std::string& text);
