#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include "Launcher/model/download_log.h"
#include "Launcher/model/gate_config.h"
#include "Launcher/model/launcher_settings.h"
#include "Launcher/model/version_map.h"

// The named version-map slots the update states work on ("_local_game_version_" and the others).
using VersionMapSlots = std::map<std::string, VersionMap>;
// Game files whose name on disk differs from the name served: server name -> local name.
using FileAliasMap = std::map<std::wstring, std::wstring>;

// What a change of settings means outside the model: the download manager's limits and the
// settings analytics event. The application installs a receiver; without one the settings still
// change and are saved.
class SettingsObserver {
 public:
  virtual ~SettingsObserver() = default;
  // A speed limit changed: 0 installs and updates, 1 the pre-download. Called on the UI thread; the
  // transfers belong to the worker, so the receiver posts the change there.
  virtual void OnSpeedLimitChanged(int which) = 0;
  // The settings event: autostart "1"/"0" or "" when unchanged, close behaviour "1" hide / "2"
  // exit or "" when unchanged, and the limits in force (0 when unlimited).
  virtual void OnSettingsChanged(const std::string& autostartText, const std::string& closeText,
                                 int downloadSpeed, int predlcSpeed) = 0;
};

// The one launcher-wide model: configuration and state of the running launcher. Each member is
// written by the thread its operation runs on; work crosses threads only as posted tasks.
class LauncherModel {
 public:
  static LauncherModel& Instance();

  // Public so tests can work on a model of their own; the launcher uses Instance().
  LauncherModel();
  LauncherModel(const LauncherModel&) = delete;
  LauncherModel& operator=(const LauncherModel&) = delete;

  // ---- Settings and state files in the save folder (launcher_model_files.cc) ----

  bool LoadSettings();     // "EnvConfig.json"; false when missing or not JSON (a first run)
  bool SaveSettings();     // false when the file could not be replaced
  bool LoadDownloadLog();  // "Log.json"
  bool SaveDownloadLog();  // safe from both threads: saves are serialised
  void LoadGateConfig();   // "setting.json"; lists are appended to
  bool LoadExtraConfig();  // "extra_config.txt" -> installPackageType
  void LoadGid();          // "gid.txt" of the save folder, else of the game's save folder
  // Takes the settings window's edited copy: saves, switches autostart, reports and flags what
  // changed; does nothing at all when nothing changed. UI thread.
  void ApplySettings(const LauncherSettings& edited);
  void SetSettingsObserver(SettingsObserver* observer) { settingsObserver_ = observer; }

  // ---- Version maps and versions (launcher_model_versions.cc) ----

  // The game folder with a trailing '/'.
  std::wstring GameFolder() const;
  VersionMap& ResetVersionMapSlot(const std::string& key);
  void LoadLauncherVersion();  // launcherVersion from "launcher_version_map.txt", else "1.0.0"
  void LoadGameVersion();      // local, target and display game versions from "version_map.txt"
  bool HasNewTargetVersion() const;
  bool LoadLocalGameMap();           // "version_map.txt" into "_local_game_version_"
  bool HasUnfinishedUpdate() const;  // "tmp_version_map.txt" is there
  // Deletes the aliased files and the game map, then starts a game check that does not launch.
  void RepairGame();
  // -1 nothing offered, 0 the offered version is completely pre-downloaded, 1 otherwise.
  int64_t CheckPreDownloadComplete();
  // Removes pre-download folders of versions not newer than the installed one; the number of
  // folders kept, or -1 (no installed version) / -2 (installed version malformed).
  int PrunePreDownloads();
  bool IsPreDownloadInProgress() const;

  // ---- Cross-thread requests (defined with the thread wiring) ----

  void StartGameCheck(bool enterGameAfter, bool honourDisableAutoEnter);

  // ---- Members ----

  GateConfig gateConfig;
  LauncherSettings settings;
  DownloadLog downloadLog;
  std::string gid;
  std::string installPackageType;
  VersionMapSlots versionMaps;
  FileAliasMap fileAliases;
  bool settingsCreated = false;
  bool askCloseBehaviour = false;
  bool languageChanged = false;
  std::string launcherVersion = "1.0.0";
  std::string localGameVersion;
  std::string remoteGameVersion;
  std::string displayGameVersion;
  std::string targetGameVersion;
  std::list<std::string> preDownloadDirs;
  std::string preDownloadVersion;

 private:
  SettingsObserver* settingsObserver_ = nullptr;
  std::mutex downloadLogMutex_;  // the worker and the UI thread both save "Log.json"
};
