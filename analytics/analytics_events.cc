/*
 * Turns a set of AnalyticsValues and a few strings from the caller into report texts: JSON bodies
 * for clicks, launcher details, launcher steps and settings, and a URL query for attribution. Each
 * JSON builder fills an object and hands it to WriteAnalyticsBody, which repairs the strings and
 * writes it on one line. The query takes a separate path and is percent-encoded value by value.
 * Nothing is sent or stored here, and times and versions are taken from the values as given, so
 * the caller must have filled them in beforehand.
 */
#include "analytics/analytics_events.h"

#include <json/writer.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "Launcher/model/version_string.h"
#include "analytics/analytics_event_ids.h"
#include "base/strings/percent_encoding.h"
#include "base/strings/utf8_validity.h"

bool ActionIdCarriesSpeed(const std::string& actionId) {
  return actionId == kActionPauseGame || actionId == kActionDownloadFinish ||
         actionId == kActionUpdateFinish;
}

// These are the same three situations as in ActionIdCarriesSpeed. A change to one list needs the
// same change in the other, or the two reports of one situation disagree.
bool EventNameCarriesValues(const std::string& eventName) {
  return eventName == kEventPauseGame || eventName == kEventDownloadFinish ||
         eventName == kEventUpdateFinish;
}

namespace {

// Files, servers and the system all feed the bodies (a channel name, an install path, a server's
// reply in an error text); the writer copies their bytes as they are, so a body is made valid
// UTF-8 here, once, whatever they held.
Json::Value WithValidUtf8(const Json::Value& value) {
  if (value.isString()) return Json::Value(ToValidUtf8(value.asString()));
  if (value.isArray()) {
    Json::Value out(Json::arrayValue);
    for (const Json::Value& item : value) out.append(WithValidUtf8(item));
    return out;
  }
  if (value.isObject()) {
    Json::Value out(Json::objectValue);
    for (auto it = value.begin(); it != value.end(); ++it) {
      // Names are repaired as well as values. If two names become equal through the repair, the
      // later member replaces the earlier one.
      out[ToValidUtf8(it.name())] = WithValidUtf8(*it);
    }
    return out;
  }
  // Numbers, booleans and null hold no text and pass through unchanged.
  return value;
}

}  // namespace

std::string WriteAnalyticsBody(const Json::Value& body) {
  Json::StreamWriterBuilder builder;
  builder["emitUTF8"] = true;
  // An empty indentation makes the writer leave out line breaks and padding.
  builder["indentation"] = "";
  std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  std::ostringstream out;
  writer->write(WithValidUtf8(body), &out);
  return out.str();
}

namespace {

std::string FormatScaled(float value) {
  char buffer[64];
  // The largest input, a full uint64_t in GiB, has 11 digits before the point, so 64 bytes are
  // ample.
  snprintf(buffer, sizeof(buffer), "%.3f", static_cast<double>(value));
  return buffer;
}

}  // namespace

std::string FormatMebibytesPerSecond(int64_t bytesPerSecond) {
  // 1572864 bytes per second give "1.500". The count is rounded to float before the division,
  // which keeps about seven significant digits.
  return FormatScaled(static_cast<float>(bytesPerSecond) / 1048576.0f);
}

std::string FormatGibibytes(uint64_t bytes) {
  // 5368709120 bytes give "5.000", while anything under about half a MiB rounds to "0.000".
  return FormatScaled(static_cast<float>(bytes) / 1073741824.0f);
}

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    // Just A to Z are changed, whatever the locale, so the bytes of UTF-8 characters stay intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string BuildUiClickEvent(const AnalyticsValues& values, const std::string& uitype,
                              const std::string& action) {
  Json::Value body(Json::objectValue);
  body["log_type"] = "vxrolepcstarteruiclick";
  body["game_id"] = kAnalyticsGameId;
  body["install_package_type"] = values.installPackageType;
  body["pc_id"] = values.deviceId;
  body["uitype"] = uitype;
  // The action is lowered, whereas uitype goes out in the caller's spelling.
  body["action"] = AsciiLower(action);
  body["event_date"] = values.eventDate;
  body["event_time"] = values.eventTime;
  return WriteAnalyticsBody(body);
}

std::string BuildLauncherDetailEvent(const AnalyticsValues& values, const std::string& actionId,
                                     const std::string& speed, const std::string& size,
                                     const std::string& downloadTime) {
  Json::Value body(Json::objectValue);
  body["log_type"] = "vxrolepclauncherdetail";
  body["game_id"] = kAnalyticsGameId;
  // Both keys carry the machine GUID.
  body["idfa"] = values.machineGuid;
  body["machine_guid"] = values.machineGuid;
  body["install_package_type"] = values.installPackageType;
  body["channel"] = values.gid;
  body["game_version"] = values.localGameVersion;
  // This is the target version, while BuildLauncherEvent puts the remote version under the same
  // key.
  body["download_game_version"] = values.targetGameVersion;
  body["language"] = values.language;
  body["cpu"] = values.cpuName;
  body["system_type"] = "win";
  body["system_ver"] = values.osVersion;
  body["action_id"] = actionId;
  body["pkg"] = kAnalyticsPackageId;
  body["ip"] = values.publicIp;
  // An unknown country leaves the key out altogether, so it can be told from an empty one.
  if (values.hasCountry) body["country"] = values.country;
  // For other action ids these six keys are absent, and the speed, size and time passed in are
  // ignored. The first three come from the caller, the extremes and their file from values.
  if (ActionIdCarriesSpeed(actionId)) {
    body["speed"] = speed;
    body["size"] = size;
    body["download_time"] = downloadTime;
    body["lowest_speed"] = FormatMebibytesPerSecond(values.minSpeed);
    body["highest_speed"] = FormatMebibytesPerSecond(values.maxSpeed);
    body["lowest_speed_location"] = values.minSpeedFile;
  }
  body["event_date"] = values.eventDate;
  body["event_time"] = values.eventTime;
  return WriteAnalyticsBody(body);
}

// Gives one of three texts: "-1" when there is no pre-downloaded version or CompareVersions does
// not answer 1 for it, "1" when the game is running or about to be started, and "0" otherwise.
std::string IfInstallPlay(const AnalyticsValues& values, bool runGame) {
  if (values.preDownloadVersion.empty()) return "-1";
  if (CompareVersions(values.preDownloadVersion, values.localGameVersion,
                      values.targetGameVersion) != 1) {
    return "-1";
  }
  // A game about to be started counts as running, so the callback is not asked.
  if (runGame) return "1";
  // The callback may be unset. It is tested before the call, and an unset one counts as not
  // running.
  return values.isGameRunning && values.isGameRunning() ? "1" : "0";
}

std::string BuildLauncherEvent(const AnalyticsValues& values, const std::string& printInfo,
                               const std::string& speed, const std::string& size,
                               const std::string& actionType, const std::string& step) {
  // Lowered once for both the sent value and the comparison below, so "Pre_Install" is treated as
  // pre_install too.
  std::string lowerStep = AsciiLower(step);
  Json::Value body(Json::objectValue);
  body["log_type"] = "vxrolepclauncher";
  body["game_id"] = kAnalyticsGameId;
  body["machine_guid"] = values.machineGuid;
  body["pc_id"] = values.deviceId;
  body["install_package_type"] = values.installPackageType;
  body["action_type"] = AsciiLower(actionType);
  body["step"] = lowerStep;
  body["event_date"] = values.eventDate;
  body["event_time"] = values.eventTime;
  body["language"] = values.language;
  body["install_game_path"] = values.gamePath;
  body["install_launcher_path"] = values.launcherDir;
  // Unlike in the detail event, speed and size are sent for each step, whether or not they mean
  // anything there.
  body["speed"] = speed;
  body["limit_speed"] = std::to_string(values.limitSpeedKBps);
  body["size"] = size;
  body["ip"] = values.publicIp;
  body["system_language"] = values.uiLanguage;
  body["system"] = values.productName;
  body["lowest_speed"] = FormatMebibytesPerSecond(values.minSpeed);
  body["highest_speed"] = FormatMebibytesPerSecond(values.maxSpeed);
  body["lowest_speed_location"] = values.minSpeedFile;
  body["game_version"] = values.localGameVersion;
  body["download_game_version"] = values.remoteGameVersion;
  // An unreadable free space is sent empty rather than as a made-up number.
  body["left_capacity"] = values.hasFreeBytes ? FormatGibibytes(values.freeBytes) : "";
  std::string sentPrintInfo = printInfo;
  if (lowerStep == "pre_install") {
    // For this step "rungame" is a signal from the caller, not text to report: it turns
    // if_install_play to "1" at most and is then removed from print_info. It is matched exactly,
    // capitals included, and in any other step it is sent like ordinary text.
    bool runGame = printInfo == "rungame";
    if (runGame) sentPrintInfo.clear();
    body["if_install_play"] = IfInstallPlay(values, runGame);
  }
  body["print_info"] = sentPrintInfo;
  return WriteAnalyticsBody(body);
}

std::string BuildSettingsEvent(const AnalyticsValues& values, const std::string& autostart,
                               const std::string& closeSet, int installSpeedLimit,
                               int preInstallSpeedLimit) {
  Json::Value body(Json::objectValue);
  body["log_type"] = "vxrolepcstartersetting";
  body["game_id"] = kAnalyticsGameId;
  body["pc_id"] = values.deviceId;
  body["language"] = values.language;
  body["machine_guid"] = values.machineGuid;
  body["install_package_type"] = values.installPackageType;
  // An empty text means the setting is not part of this report, so its key is left out. The two
  // limits are always present, as decimal texts.
  if (!autostart.empty()) body["if_autostart"] = autostart;
  if (!closeSet.empty()) body["close_set"] = closeSet;
  body["install_speed_limit"] = std::to_string(installSpeedLimit);
  body["pre_install_speed_limit"] = std::to_string(preInstallSpeedLimit);
  body["event_date"] = values.eventDate;
  body["event_time"] = values.eventTime;
  return WriteAnalyticsBody(body);
}

std::string BuildAttributionQuery(const AnalyticsValues& values, const std::string& eventName,
                                  const std::string& value1, const std::string& value2,
                                  const std::string& value3) {
  std::string query;
  auto add = [&query](const char* key, const std::string& value) {
    // The separator goes before each pair but the first, so the query has none at either end and
    // the caller must supply the "?" or "&" in front of it.
    if (!query.empty()) query += '&';
    query += key;
    query += '=';
    // Processor names hold blanks, which the HTTP client refuses in a URL, and a value holding
    // "&" or "=" would add parameters of its own.
    query += PercentEncode(value);
  };
  add("activity_kind", "pc_starter");
  add("install_package_type", values.installPackageType);
  add("uuid", values.machineGuid);
  add("gid", values.gid);
  add("app_version", values.localGameVersion);
  add("app_id", kAnalyticsPackageId);
  add("app_name", kAnalyticsPackageId);
  add("package_name", kAnalyticsPackageId);
  add("created_at", std::to_string(values.nowSeconds));
  add("store", "pc");
  // Attribution has a game id of its own, different in name from the one the JSON bodies use.
  add("game_id", kAttributionGameId);
  add("ip_address", values.publicIp);
  add("language", values.language);
  add("os_version", values.osVersion);
  add("event_name", eventName);
  // For other events the three values are dropped, even if the caller passed some.
  if (EventNameCarriesValues(eventName)) {
    add("event_value1", value1);
    add("event_value2", value2);
    add("event_value3", value3);
  }
  add("cpu_type", values.cpuName);
  return query;
}
