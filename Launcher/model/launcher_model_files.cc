// The model's settings and state files: "EnvConfig.json", "Log.json", "setting.json",
// "extra_config.txt" and "gid.txt" in the save folder.
#include <json/value.h>

#include "Launcher/model/json_fields.h"
#include "Launcher/model/language_codes.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/autostart.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/folders.h"
#include "Launcher/util/json_util.h"
#include "base/paths.h"
#include "base/strings/string_util.h"

namespace {

std::wstring SaveFile(const wchar_t* name) { return NormalizePath(GetSaveDir(), true) + name; }

std::string ExecutablePath() {
  return WideToUtf8(base::GetModuleFilePath(base::GetCurrentModuleHandle()));
}

}  // namespace

bool LauncherModel::LoadSettings() {
  Json::Value root;
  const bool loaded =
      ReadJsonFile(SaveFile(L"EnvConfig.json"), root) && SettingsFromJson(root, settings);
  PublishSettings();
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
  Json::Value root;
  return ReadJsonFile(SaveFile(L"Log.json"), root) && DownloadLogFromJson(root, downloadLog);
}

bool LauncherModel::SaveDownloadLog() {
  std::lock_guard<std::mutex> lock(downloadLogMutex_);
  return WriteJsonFile(SaveFile(L"Log.json"), DownloadLogToJson(downloadLog));
}

void LauncherModel::LoadGateConfig() {
  Json::Value root;
  if (ReadJsonFile(SaveFile(L"setting.json"), root)) GateConfigFromJson(root, gateConfig);
}

bool LauncherModel::LoadExtraConfig() {
  Json::Value root;
  if (!ReadJsonFile(SaveFile(L"extra_config.txt"), root)) return false;
  TakeString(root, "install_package_type", installPackageType);
  return true;
}

void LauncherModel::LoadGid() {
  gid.clear();
  const std::wstring candidates[] = {SaveFile(L"gid.txt"), GameFolder() + L"save/gid.txt"};
  for (const std::wstring& path : candidates) {
    if (CanOpenForReading(path)) {
      ReadFileToString(path, gid);
      return;
    }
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
