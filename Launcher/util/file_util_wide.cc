// Wide-path forms of the file functions: each converts to the UTF-8 file-system name and calls the
// narrow form, so both forms behave alike.
#include <algorithm>

#include "Launcher/util/file_util.h"
#include "base/strings/string_util.h"

// Backslashes are turned first, so both kinds of separator count at the end of the path. With
// trailingSeparator a slash is added only if missing, and an empty path becomes "/". Without it
// the whole run of closing slashes goes: "a\b\\" gives "a/b", and "/" gives an empty text.
std::wstring NormalizePath(const std::wstring& path, bool trailingSeparator) {
  std::wstring p = path;
  std::replace(p.begin(), p.end(), L'\\', L'/');
  if (trailingSeparator) {
    if (p.empty() || p.back() != L'/') p.push_back(L'/');
  } else {
    while (!p.empty() && p.back() == L'/') p.pop_back();
  }
  return p;
}

bool SplitPath(const std::wstring& path, std::wstring& folder, std::wstring& name) {
  std::wstring p = path;
  std::replace(p.begin(), p.end(), L'\\', L'/');
  size_t cut = p.find_last_of(L'/');
  // A path with no separator, or whose last one is its first character ("/name"), has no folder
  // text to give; folder and name are then left untouched. "a/b/" does split, into "a/b" and an
  // empty name.
  if (cut == std::wstring::npos || cut == 0) return false;
  folder = p.substr(0, cut);
  name = p.substr(cut + 1);
  return true;
}

bool IsDirectory(const std::wstring& path) { return IsDirectory(WideToUtf8(path)); }

bool CanCreateFilesIn(const std::wstring& path) { return CanCreateFilesIn(WideToUtf8(path)); }

bool CanOpenForReading(const std::wstring& path) { return CanOpenForReading(WideToUtf8(path)); }

std::wstring GetDriveName(const std::wstring& path) {
  return Utf8ToWide(GetDriveName(WideToUtf8(path)));
}

bool GetDiskSpace(const std::wstring& path, uint64_t& totalBytes, uint64_t& freeBytes) {
  return GetDiskSpace(WideToUtf8(path), totalBytes, freeBytes);
}

bool ReadFileToString(const std::wstring& path, std::string& text) {
  return ReadFileToString(WideToUtf8(path), text);
}

bool WriteStringToFile(const std::wstring& path, const std::string& text) {
  return WriteStringToFile(WideToUtf8(path), text);
}

bool MakeDirs(const std::wstring& path) { return MakeDirs(WideToUtf8(path)); }
