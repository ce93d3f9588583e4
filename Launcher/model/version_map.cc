#include "Launcher/model/version_map.h"

#include "Launcher/model/json_fields.h"
#include "Launcher/model/remote_names.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/json_util.h"
#include "base/strings/string_util.h"

namespace {

const char kVersionKey[] = "version";

// The entry of one member; false with error set when it must not be used.
bool ReadEntry(const std::string& key, const Json::Value& value, VersionMapEntry& entry,
               std::string& error) {
  const bool isVersion = key == kVersionKey;
  if (!isVersion && !IsSafeRelativePath(key)) {
    error = "unsafe path in version map: " + key;
    return false;
  }
  if (isVersion && value.isString()) {
    // The top-level version of a wrapped map whose list is null: the map's version.
    entry.md5 = value.asString();
    entry.size = 0;
  } else {
    if (!value.isObject()) {
      error = "entry is not an object: " + key;
      return false;
    }
    const Json::Value* md5 = FindMember(value, "md5");
    const Json::Value* size = FindMember(value, "size");
    entry = VersionMapEntry();
    if (md5 && !md5->isNull()) {
      if (!md5->isString()) {
        error = "md5 is not a string: " + key;
        return false;
      }
      entry.md5 = md5->asString();
    }
    if (size && !size->isNull()) {
      if (size->isBool() || !size->isNumeric() || !size->isInt64() || size->asInt64() < 0) {
        if (!isVersion) {
          error = "invalid size: " + key;
          return false;
        }
      } else if (size->asInt64() > kMaxVersionMapFileSize) {
        // No download could hold it; the "version" pseudo-entry's size means nothing.
        if (!isVersion) {
          error = "size " + std::to_string(size->asInt64()) + " over the bound of " +
                  std::to_string(kMaxVersionMapFileSize >> 30) + " GiB: " + key;
          return false;
        }
      } else {
        entry.size = size->asInt64();
      }
    }
  }
  if (isVersion) {
    // A "version" may also be a file of that name listed with a real md5.
    if (!IsMapVersion(entry.md5) && !IsMd5Hex(entry.md5)) {
      error = "invalid version in version map: " + entry.md5;
      return false;
    }
  } else if (!entry.md5.empty() && !IsMd5Hex(entry.md5)) {
    error = "invalid md5 in version map: " + key;
    return false;
  }
  return true;
}

}  // namespace

bool VersionMapFromJson(const Json::Value& root, VersionMap& map, std::string& error) {
  map.clear();
  error.clear();
  if (!root.isObject()) {
    if (root.isNull()) return true;
    error = "version map is not an object";
    return false;
  }
  const Json::Value* list = FindMember(root, "list");
  const Json::Value& files = list && !list->isNull() ? *list : root;
  if (!files.isObject()) {
    error = "version map list is not an object";
    return false;
  }
  if (&files != &root) {
    // The wrapped shape keeps its version beside the list; a map that names a version nobody
    // can read would still be committed (and the installed version lost) when nothing changed.
    const Json::Value* version = FindMember(root, kVersionKey);
    if (version && !version->isNull() &&
        (!version->isString() || !IsMapVersion(version->asString()))) {
      error = version->isString() ? "invalid version in version map: " + version->asString()
                                  : std::string("version of version map is not a string");
      return false;
    }
  }
  for (auto it = files.begin(); it != files.end(); ++it) {
    std::string key = it.name();
    if (&files == &root && key == "list") continue;  // a null list: no files
    VersionMapEntry entry;
    if (!ReadEntry(key, *it, entry, error)) {
      map.clear();
      return false;
    }
    map.emplace_hint(map.end(), std::move(key), std::move(entry));
  }
  return true;
}

bool ParseVersionMap(const std::string& text, VersionMap& map, std::string& error) {
  error.clear();
  if (text.empty()) return false;
  Json::Value root;
  if (!ParseJson(text, root, error)) return false;
  return VersionMapFromJson(root, map, error);
}

bool ReadVersionMapFile(const std::string& path, VersionMap& map, std::string& error) {
  map.clear();
  error.clear();
  std::string text;
  if (!ReadFileToString(path, text)) return false;
  return ParseVersionMap(text, map, error);
}

bool ReadVersionMapFile(const std::wstring& path, VersionMap& map, std::string& error) {
  return ReadVersionMapFile(ToFsPath(path), map, error);
}

JsonFileResult ReadLocalVersionMap(const std::string& path, VersionMap& map, std::string& why) {
  // A map lists every file of a game: hundreds of thousands of entries stay well below this.
  constexpr size_t kMaxMapFileSize = 256u * 1024 * 1024;
  map.clear();
  why.clear();
  Json::Value root;
  JsonFileResult result = ReadJsonFileChecked(path, kMaxMapFileSize, root, &why);
  if (result == JsonFileResult::kOk && !VersionMapFromJson(root, map, why)) {
    result = JsonFileResult::kNotJson;
  }
  return result;
}

std::string ReservedGameFileName(const std::string& text) {
  Json::Value parsed;
  std::string errors;
  if (!ParseJson(text, parsed, errors) || !parsed.isObject()) return {};
  const Json::Value& root = parsed;
  const bool wrapped = !root["list"].isNull();
  const Json::Value* list = wrapped ? &root["list"] : &root;
  if (!list->isObject()) return {};
  for (const char* name : kReservedGameFileNames) {
    // The flat shape's "version" is its version, not a file.
    if (!wrapped && std::string(name) == kVersionKey) continue;
    if (list->isMember(name)) return name;
  }
  return {};
}

std::string GetVersionMapVersion(const VersionMap& map) {
  auto it = map.find(kVersionKey);
  return it == map.end() ? std::string() : it->second.md5;
}

void DiffVersionMaps(VersionMap& local, const VersionMap& remote, VersionMap& updates,
                     std::list<std::string>& removals) {
  updates.clear();
  if (local.empty()) {
    updates = remote;
  } else {
    for (const auto& [key, entry] : remote) {
      auto found = local.find(key);
      if (found == local.end()) {
        updates.emplace_hint(updates.end(), key, entry);
        continue;
      }
      if (found->second.md5 != entry.md5) updates.emplace_hint(updates.end(), key, entry);
      local.erase(found);
    }
    // A leftover "version" is the old map's version, not a file to delete.
    for (const auto& [key, entry] : local) {
      if (key != kVersionKey) removals.push_back(key);
    }
  }
  updates.erase(kVersionKey);
}

void ReadVersionString(const std::string& path, std::string& out, const std::string& defaultValue) {
  out = defaultValue;
  Json::Value root, found;
  if (!ReadJsonFile(path, root)) return;
  if (!FindJsonKey(root, kVersionKey, found)) return;
  std::string version;
  if (found.isString()) {
    version = found.asString();
  } else if (!TakeString(found, "md5", version)) {
    return;
  }
  if (IsMapVersion(version)) out = version;
}

void ReadVersionString(const std::wstring& path, std::string& out,
                       const std::string& defaultValue) {
  ReadVersionString(ToFsPath(path), out, defaultValue);
}
