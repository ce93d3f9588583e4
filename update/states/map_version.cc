/*
 * Reads the version out of a version map's JSON text, given as a plain string or as the "md5" of
 * an object, and stores one in a parsed map under the same "version" key.
 */
#include "update/states/map_version.h"

#include <json/value.h>

#include "Launcher/model/remote_names.h"
#include "Launcher/util/json_util.h"

std::string MapTextVersion(const std::string& text) {
  Json::Value root, found;
  std::string errors;
  if (!ParseJson(text, root, errors) || !FindJsonKey(root, "version", found)) return {};
  std::string version;
  if (found.isString()) {
    version = found.asString();
  } else if (found.isObject() && found.isMember("md5") && found["md5"].isString()) {
    version = found["md5"].asString();
  }
  return IsMapVersion(version) ? version : std::string();
}

void SetMapVersionEntry(VersionMap& map, const std::string& version) {
  // An empty version leaves the map as it was, including any entry already there.
  if (version.empty()) return;
  VersionMapEntry& entry = map["version"];
  entry.md5 = version;
  entry.size = 0;
}
