#pragma once

#include <string>

#include "Launcher/model/version_map.h"

// The version a map text carries, in either shape: the top-level "version" string of a wrapped
// map or the md5 of the flat map's "version" entry. Empty when there is none or it is not a version
// of three numbers (IsMapVersion): a map without one is never committed.
std::string MapTextVersion(const std::string& text);

// Makes |map| carry |version| as its "version" entry too (the wrapped shape keeps none), so every
// reader of the slot sees the same version. An empty version changes nothing.
void SetMapVersionEntry(VersionMap& map, const std::string& version);
