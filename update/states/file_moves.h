#pragma once

#include <string>

// Putting files into place without ever leaving a short file under the target name. Paths are
// UTF-8; missing folders of the target are not created here.

// Copies src over dst: the bytes go to a temporary file in dst's folder, are flushed to disk and
// renamed over dst. False (dst untouched, no temporary file left) when any step fails.
bool CopyFileReplacing(const std::string& src, const std::string& dst);

// Renames src over dst; when they are on different file systems, copies as CopyFileReplacing does
// and then removes src. False when dst could not be replaced (src is then still there).
bool MoveFileReplacing(const std::string& src, const std::string& dst);

// Creates the folder part of path when it is missing.
void MakeParentDirs(const std::string& path);
