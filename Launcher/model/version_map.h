#pragma once

#include <json/value.h>

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "Launcher/util/json_util.h"

// The largest file a version map may list, 256 GiB. A size is fetched in parts, and every part
// costs memory and a line of the file's resume record while the file downloads: a bound on the
// size is a bound on both, whatever a server's map says. Far above any file a game ships.
inline constexpr int64_t kMaxVersionMapFileSize = int64_t{1} << 38;

// One file of a version map.
struct VersionMapEntry {
  std::string md5;   // 32 lower-case hex characters; empty when the map gave none
  int64_t size = 0;  // bytes; never negative
};

// Relative file path (byte string, '/'-separated, compared exactly) to its entry. The key
// "version" is special: a map may carry its version there, in the entry's md5.
using VersionMap = std::map<std::string, VersionMapEntry>;

// Map files come in two shapes: wrapped {"version": "10077_3_5", "list": {path: {"md5", "size"}}}
// and flat {path: {"md5", "size"}, "version": {"md5": "10077_3_5", "size": 0}}.
//
// Every path, md5, size and version is checked as the map is read, because the paths become
// files in the game folder and the sizes the parts of downloads: a map holding anything that could
// address a file outside it (an absolute path, "..", '\', control characters), an md5 that is not
// 32 lower-case hex characters, a negative or non-integral size or one above
// kMaxVersionMapFileSize, an entry that is not an object or a version (the wrapped map's top-level
// "version" as well as the flat map's pseudo-entry) that is not a plain version string is rejected
// whole, with an error text naming the entry. A map without any version is read; the update
// states refuse it where they need one.

// Clears map and fills it from root. False (map empty, error set) for a rejected map.
bool VersionMapFromJson(const Json::Value& root, VersionMap& map, std::string& error);

// False for an empty text or a parse error (map untouched both times) or a rejected map (map
// empty); error
// receives the reader's or the check's text.
bool ParseVersionMap(const std::string& text, VersionMap& map, std::string& error);

// Clears map, then ParseVersionMap of the whole file. False when the file cannot be read (error
// empty) or the text is refused.
bool ReadVersionMapFile(const std::string& path, VersionMap& map, std::string& error);
bool ReadVersionMapFile(const std::wstring& path, VersionMap& map, std::string& error);

// Reads one of the launcher's own map files (the installed game's or the launcher's map), telling
// a missing file (kMissing, nothing to say) from one that is there but unusable: kOk with the map,
// or the damage (anything else, map empty) with a short reason in why for the one log line it
// deserves. A map that is read but refused (an unsafe path, a bad md5) counts as kNotJson.
JsonFileResult ReadLocalVersionMap(const std::string& path, VersionMap& map, std::string& why);

// The names a game's map may not list at the top of the game: the launcher keeps its own files
// there ("version_map.txt", the installed map; "tmp_version_map.txt", the server's map while an
// update is under way), and a wrapped map's file "version" would be read as the map's version, the
// name the flat shape gives its version. scripts/make-release refuses the same names.
inline constexpr const char* kReservedGameFileNames[] = {"version_map.txt", "tmp_version_map.txt",
                                                         "version"};
// The first of them the map in |text| lists as a file, "" when none (or when the text is no map:
// its parse says why).
std::string ReservedGameFileName(const std::string& text);

// The md5 of the entry "version", or "" without one.
std::string GetVersionMapVersion(const VersionMap& map);

// updates := the remote entries that local lacks or holds with another md5 (sizes are not
// compared), without "version". Consumes local: every key remote also has is erased from it; the
// keys left over (files no longer served; never "version") are appended to removals in key order.
// With an empty
// local map every remote entry is an update and nothing is removed.
void DiffVersionMaps(VersionMap& local, const VersionMap& remote, VersionMap& updates,
                     std::list<std::string>& removals);

// out := defaultValue, then the version of the map file when it has one: the top-level "version"
// string of a wrapped map, the md5 of the "version" pseudo-entry of a flat one. A version that is
// not a plain version string is ignored.
void ReadVersionString(const std::wstring& path, std::string& out, const std::string& defaultValue);
void ReadVersionString(const std::string& path, std::string& out, const std::string& defaultValue);
