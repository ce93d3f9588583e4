/*
 * Reads and writes the journal of applied files as a JSON object with a version and an array of
 * paths.
 */
#include "Launcher/model/apply_list.h"

#include <json/value.h>

#include "Launcher/model/json_fields.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/json_util.h"

bool ReadApplyList(const std::string& path, ApplyList& out) {
  Json::Value root;
  if (!ReadJsonFile(path, root)) return false;
  // Collected apart from out, so a bad element late in the array can't leave out half filled.
  ApplyList read;
  if (!TakeString(root, "version", read.version)) return false;
  const Json::Value* files = FindMember(root, "fileList");
  if (!files || !files->isArray()) return false;
  for (const Json::Value& file : *files) {
    if (!file.isString()) return false;
    read.fileList.push_back(file.asString());
  }
  out = std::move(read);
  return true;
}

bool WriteApplyList(const std::string& path, const ApplyList& list) {
  if (list.version.empty() || list.fileList.empty()) return true;
  Json::Value root(Json::objectValue);
  root["version"] = list.version;
  // The reference is bound to the array stored inside root, so the appends below land in the
  // document.
  Json::Value& files = root["fileList"] = Json::Value(Json::arrayValue);
  for (const std::string& file : list.fileList) files.append(file);
  return WriteJsonFile(path, root);
}
