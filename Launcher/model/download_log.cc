/*
 * Maps the download statistics to a JSON object and back. Writing limits the unsigned counts to
 * the signed 64-bit range, and reading takes each member by itself, so one bad member doesn't
 * spoil the rest.
 */
#include "Launcher/model/download_log.h"

#include <limits>

#include "Launcher/model/json_fields.h"

namespace {

// The file keeps signed 64-bit integers; larger counts are held at the largest one.
Json::Value AsStoredInt(uint64_t value) {
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return Json::Value(static_cast<Json::Int64>(value > kMax ? kMax : value));
}

}  // namespace

Json::Value DownloadLogToJson(const DownloadLog& log) {
  Json::Value root(Json::objectValue);
  root["downloadSize"] = static_cast<Json::Int64>(log.downloadSize);
  root["downloadSpeed"] = AsStoredInt(log.downloadSpeed);
  root["downloadTime"] = AsStoredInt(log.downloadTime);
  root["downloadVersion"] = log.downloadVersion;
  root["firstInstall"] = log.firstInstall;
  return root;
}

bool DownloadLogFromJson(const Json::Value& root, DownloadLog& log) {
  // A null root counts as an empty log: the call succeeds and log keeps its values.
  if (root.isNull()) return true;
  if (!root.isObject()) return false;
  // The results are ignored on purpose: a missing or mistyped member leaves its field as it was.
  TakeBool(root, "firstInstall", log.firstInstall);
  TakeNonNegativeInt64(root, "downloadSize", log.downloadSize);
  TakeUInt64(root, "downloadSpeed", log.downloadSpeed);
  TakeUInt64(root, "downloadTime", log.downloadTime);
  TakeString(root, "downloadVersion", log.downloadVersion);
  return true;
}
