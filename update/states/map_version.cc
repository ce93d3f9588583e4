#include "update/states/map_version.h"

#include <json/value.h>

#include "Launcher/util/json_util.h"

namespace {

bool IsPlainVersion(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '_' || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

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
  return IsPlainVersion(version) ? version : std::string();
}

void SetMapVersionEntry(VersionMap& map, const std::string& version) {
  if (version.empty()) return;
  VersionMapEntry& entry = map["version"];
  entry.md5 = version;
  entry.size = 0;
}
