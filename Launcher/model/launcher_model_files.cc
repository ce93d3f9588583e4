// The model's settings and state files: "EnvConfig.json", "Log.json", "setting.json",
// "extra_config.txt" and "gid.txt" in the save folder.
#include <json/value.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>

#include "Launcher/model/json_fields.h"
#include "Launcher/model/language_codes.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/autostart.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/folders.h"
#include "Launcher/util/json_util.h"
#include "base/files/file_io.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/strings/string_util.h"
#include "base/strings/utf8_validity.h"

namespace {

// The settings and state files hold a handful of members; anything larger is not one of them.
constexpr size_t kMaxSaveFileSize = 1024 * 1024;

std::wstring SaveFile(const wchar_t* name) { return NormalizePath(GetSaveDir(), true) + name; }

const char* DescribeDamage(JsonFileResult result) {
  switch (result) {
    case JsonFileResult::kNotAFile:
      return "not a file";
    case JsonFileResult::kUnreadable:
      return "unreadable";
    case JsonFileResult::kTooLarge:
      return "too large";
    default:
      return "not a JSON object";
  }
}

// Reads a save file that holds one JSON object. kMissing, kOk (root an object, or null, which has
// always read as an empty object) or the damage, with why.
JsonFileResult ReadObjectFile(const std::string& path, Json::Value& root, std::string& why) {
  JsonFileResult result = ReadJsonFileChecked(path, kMaxSaveFileSize, root, &why);
  if (result == JsonFileResult::kOk && !root.isObject() && !root.isNull()) {
    result = JsonFileResult::kNotJson;
    why = "its root is not an object";
  }
  return result;
}

// A damaged file the launcher never writes (the publisher's or the installer's) is only logged:
// it stays as it is for whoever put it there to see.
void LogLeftAsItIs(const std::string& path, const char* damage, const std::string& why,
                   const char* thenWhat) {
  QM_LOG(kError, "launcher: %s is %s (%s); left as it is, %s", path.c_str(), damage, why.c_str(),
         thenWhat);
}

// Reads one of the files the launcher writes itself and hands a JSON object to take. False for a
// missing file, and for a damaged one, which is moved aside first (see LoadSettings) and logged
// once with what happens instead (thenWhat).
bool LoadOwnFile(const wchar_t* name, const char* thenWhat,
                 const std::function<void(const Json::Value&)>& take) {
  const std::string path = WideToUtf8(SaveFile(name));
  Json::Value root;
  std::string why;
  const JsonFileResult result = ReadObjectFile(path, root, why);
  if (result == JsonFileResult::kMissing) return false;
  if (result == JsonFileResult::kOk) {
    take(root);
    return true;
  }
  const std::string aside = KeepAsideUnreadable(path);
  if (aside.empty()) {
    QM_LOG(kError, "launcher: %s is %s (%s) and could not be moved aside; %s", path.c_str(),
           DescribeDamage(result), why.c_str(), thenWhat);
  } else {
    QM_LOG(kWarning, "launcher: %s is %s (%s); kept aside as %s, %s", path.c_str(),
           DescribeDamage(result), why.c_str(), aside.c_str(), thenWhat);
  }
  return false;
}

// Reads a file the launcher never writes: kOk when root holds its object, kMissing, or the
// damage, which is logged once with what happens instead (thenWhat).
JsonFileResult LoadOthersFile(const wchar_t* name, const char* thenWhat, Json::Value& root) {
  const std::string path = WideToUtf8(SaveFile(name));
  std::string why;
  const JsonFileResult result = ReadObjectFile(path, root, why);
  if (result != JsonFileResult::kOk && result != JsonFileResult::kMissing) {
    LogLeftAsItIs(path, DescribeDamage(result), why, thenWhat);
  }
  return result;
}

// The installer writes one short line naming the channel; a trailing line break is part of it.
constexpr size_t kMaxGidBytes = 256;

bool IsGidText(const std::string& bytes, std::string& why) {
  std::string_view text = bytes;
  if (text.size() > kMaxGidBytes) {
    why = std::to_string(text.size()) + " bytes";
    return false;
  }
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") {
    text.remove_suffix(2);
  } else if (!text.empty() && text.back() == '\n') {
    text.remove_suffix(1);
  }
  if (!IsValidUtf8(text)) {
    why = "not UTF-8 text";
    return false;
  }
  const std::wstring wide = Utf8ToWide(text);
  for (wchar_t c : wide) {
    // C0 and C1 controls, DEL and line breaks: nothing a name is written with.
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029) {
      why = "holds control characters";
      return false;
    }
  }
  return true;
}

std::string ExecutablePath() {
  return WideToUtf8(base::GetModuleFilePath(base::GetCurrentModuleHandle()));
}

}  // namespace

bool LauncherModel::LoadSettings() {
  const bool loaded =
      LoadOwnFile(L"EnvConfig.json", "the settings start from their defaults",
                  [this](const Json::Value& root) { SettingsFromJson(root, settings); });
  PublishSettings();
  if (settings.automaticStart) {
    // An entry an older launcher wrote would outlive the program it starts.
    RefreshOwnAutostart(GetAutostartFilePath(), LauncherStartCommand(ExecutablePath()));
  }
  return loaded;
}

bool LauncherModel::SaveSettings() {
  PublishSettings();
  return WriteJsonFile(SaveFile(L"EnvConfig.json"), SettingsToJson(settings));
}

void LauncherModel::PublishSettings() {
  std::lock_guard<std::mutex> hold(settingsSnapshotLock_);
  settingsSnapshot_ = settings;
}

LauncherSettings LauncherModel::SettingsSnapshot() const {
  std::lock_guard<std::mutex> hold(settingsSnapshotLock_);
  return settingsSnapshot_;
}

bool LauncherModel::LoadDownloadLog() {
  return LoadOwnFile(L"Log.json", "the download statistics start again",
                     [this](const Json::Value& root) { DownloadLogFromJson(root, downloadLog); });
}

bool LauncherModel::SaveDownloadLog() {
  std::lock_guard<std::mutex> lock(downloadLogMutex_);
  return WriteJsonFile(SaveFile(L"Log.json"), DownloadLogToJson(downloadLog));
}

void LauncherModel::LoadGateConfig() {
  Json::Value root;
  const JsonFileResult result =
      LoadOthersFile(L"setting.json", "the built-in servers are used", root);
  gateConfigDamaged = result != JsonFileResult::kOk && result != JsonFileResult::kMissing;
  if (result == JsonFileResult::kOk) GateConfigFromJson(root, gateConfig);
}

bool LauncherModel::LoadExtraConfig() {
  Json::Value root;
  if (LoadOthersFile(L"extra_config.txt", "the install package type stays empty", root) !=
      JsonFileResult::kOk) {
    return false;
  }
  TakeString(root, "install_package_type", installPackageType);
  return true;
}

void LauncherModel::LoadGid() {
  gid.clear();
  const std::wstring candidates[] = {SaveFile(L"gid.txt"), GameFolder() + L"save/gid.txt"};
  for (const std::wstring& candidate : candidates) {
    const std::string path = NormalizePath(WideToUtf8(candidate), false);
    std::string bytes, why;
    const JsonFileResult result = ReadLocalFile(path, kMaxSaveFileSize, bytes, &why);
    if (result == JsonFileResult::kMissing) continue;
    // There but not taken: the next candidate is tried, as for a missing file.
    const char* thenWhat = "the gid stays empty unless the next place has one";
    if (result != JsonFileResult::kOk) {
      LogLeftAsItIs(path, DescribeDamage(result), why, thenWhat);
      continue;
    }
    // The gid names the channel in every analytics report: what is not a channel's name must
    // never reach them.
    if (!IsGidText(bytes, why)) {
      LogLeftAsItIs(path, "not a channel name", why, thenWhat);
      continue;
    }
    gid = std::move(bytes);
    return;
  }
}

void LauncherModel::ApplySettings(const LauncherSettings& edited) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(uiThread_);
  std::string autostartText, closeText;
  bool changed = false, languageSwitch = false, installLimitChanged = false,
       preLimitChanged = false;
  if (edited.languageType != settings.languageType) {
    settings.languageType = edited.languageType;
    settings.languageCode = LanguageCodeOf(settings.languageType);
    changed = languageSwitch = true;
  }
  if (edited.gamePath != settings.gamePath) {
    settings.gamePath = edited.gamePath;
    changed = true;
  }
  if (edited.closeToHide != settings.closeToHide) {
    settings.closeToHide = edited.closeToHide;
    closeText.assign(1, settings.closeToHide ? '1' : '2');
    changed = true;
  }
  if (edited.downloadSpeed != settings.downloadSpeed) {
    settings.downloadSpeed = edited.downloadSpeed;
    changed = installLimitChanged = true;
  }
  if (edited.downloadLimit != settings.downloadLimit) {
    settings.downloadLimit = edited.downloadLimit;
    changed = installLimitChanged = true;
  }
  if (edited.predlcSpeed != settings.predlcSpeed) {
    settings.predlcSpeed = edited.predlcSpeed;
    changed = preLimitChanged = true;
  }
  if (edited.predlcLimit != settings.predlcLimit) {
    settings.predlcLimit = edited.predlcLimit;
    changed = preLimitChanged = true;
  }
  if (edited.automaticStart != settings.automaticStart) {
    settings.automaticStart = edited.automaticStart;
    std::string entry = GetAutostartFilePath();
    if (settings.automaticStart) {
      // An entry that cannot be written turns the setting off again.
      settings.automaticStart =
          SetAutostartIfChanged(entry, LauncherStartCommand(ExecutablePath())) >= 0;
    } else {
      RemoveAutostart(entry);
    }
    autostartText.assign(1, settings.automaticStart ? '1' : '0');
    changed = true;
  }
  if (edited.autoUpdate != settings.autoUpdate) {
    settings.autoUpdate = edited.autoUpdate;
    changed = true;
  }
  if (changed) SaveSettings();
  if (settingsObserver_) {
    if (installLimitChanged) settingsObserver_->OnSpeedLimitChanged(0);
    if (preLimitChanged) settingsObserver_->OnSpeedLimitChanged(1);
  }
  if (languageSwitch) languageChanged = true;
  if (changed && settingsObserver_) {
    settingsObserver_->OnSettingsChanged(autostartText, closeText,
                                         settings.downloadLimit ? settings.downloadSpeed : 0,
                                         settings.predlcLimit ? settings.predlcSpeed : 0);
  }
}
