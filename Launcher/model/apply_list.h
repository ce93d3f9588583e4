#pragma once

#include <list>
#include <string>

// The journal of the apply step ("apply_list.txt" in the update folder): the game version being
// applied and the relative paths already applied, in order, so an interrupted update resumes
// without applying a file twice.
struct ApplyList {
  std::string version;
  std::list<std::string> fileList;
};

// All or nothing: out changes only when the file parses and holds a string "version" and an array
// "fileList" of strings.
bool ReadApplyList(const std::string& path, ApplyList& out);

// Replaces the journal atomically (a crash leaves the previous journal, never a short one). Writes
// nothing, and returns true, while the version or the file list is empty. False when the write
// fails.
bool WriteApplyList(const std::string& path, const ApplyList& list);
