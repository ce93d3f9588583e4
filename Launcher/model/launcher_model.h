#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Launcher/model/download_log.h"
#include "Launcher/model/gate_config.h"
#include "Launcher/model/launcher_settings.h"
#include "Launcher/model/update_state.h"
#include "Launcher/model/version_map.h"
#include "base/thread_checker.h"

// The named version-map slots the update states work on (keys in version_map_slots.h).
using VersionMapSlots = std::map<std::string, VersionMap>;
// Game files whose name on disk differs from the name served: server name -> local name.
using FileAliasMap = std::map<std::wstring, std::wstring>;

class DialogRequests;
class WindowMessenger;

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

// What LauncherModel::CheckPreDownloadComplete finds.
enum PreDownloadCompletion : int64_t {
  kPreDownloadNotOffered = -1,
  kPreDownloadComplete = 0,
  kPreDownloadIncomplete = 1,
};

// Why LauncherModel::PrunePreDownloads kept every folder (otherwise it returns how many it kept).
enum PruneFailure : int {
  kPruneNoInstalledVersion = -1,
  kPruneMalformedInstalledVersion = -2,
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

  // A file of its own the launcher cannot use (a folder, unreadable, too large, not a JSON
  // object) is moved aside as "<name>.unreadable" (KeepAsideUnreadable) with one log line, and
  // the load answers false as for a missing file: the defaults written next neither replace it
  // nor inherit its permissions.
  bool LoadSettings();     // "EnvConfig.json"; false when missing or unusable (a first run)
  bool SaveSettings();     // false when the file could not be replaced
  bool LoadDownloadLog();  // "Log.json"
  bool SaveDownloadLog();  // safe from both threads: saves are serialised
  // "setting.json"; lists are appended to. The launcher never writes it: a damaged one stays
  // where it is, is logged, and sets gateConfigDamaged (the built-in servers are used).
  void LoadGateConfig();
  // The installer's "extra_config.txt" -> installPackageType, and "gid.txt" of the save folder,
  // else of the game's save folder. Neither is written by the launcher: a damaged one (not a
  // file, unreadable, past 1 MiB, or for the first not a JSON object) stays where it is and is
  // logged once, as missing otherwise.
  bool LoadExtraConfig();
  void LoadGid();
  // Takes the settings window's edited copy: saves, switches autostart, reports and flags what
  // changed; does nothing at all when nothing changed. UI thread.
  void ApplySettings(const LauncherSettings& edited);
  void SetSettingsObserver(SettingsObserver* observer) { settingsObserver_ = observer; }

  // `settings` has one owner, the UI thread (start-up, the settings window). The worker reads the
  // copy the UI thread last published, never the live record: the game folder and the speed
  // limits come from here. LoadSettings, SaveSettings (so ApplySettings) and InitOnUiThread
  // publish; code that sets `settings` by hand publishes afterwards. Any thread.
  void PublishSettings();
  LauncherSettings SettingsSnapshot() const;

  // ---- Version maps and versions (launcher_model_versions.cc) ----

  // The game folder with a trailing '/', from the published settings. Any thread.
  std::wstring GameFolder() const;
  VersionMap& ResetVersionMapSlot(const std::string& key);
  void LoadLauncherVersion();  // launcherVersion from "launcher_version_map.txt", else "1.0.0"
  // The version the launcher's patches are asked for: empty unless it was read from the map.
  std::string LauncherPatchVersion() const;
  void LoadGameVersion();  // local, target and display game versions from "version_map.txt"
  bool HasNewTargetVersion() const;
  bool LoadLocalGameMap();           // "version_map.txt" into "_local_game_version_"
  bool HasUnfinishedUpdate() const;  // "tmp_version_map.txt" is there
  // Deletes the aliased files and the game map, then starts a game check that does not launch;
  // while the game runs, does nothing but say so (GameFilesInUse).
  void RepairGame();
  // A PreDownloadCompletion: whether the offered version is completely pre-downloaded.
  int64_t CheckPreDownloadComplete();
  // Removes pre-download folders of versions not newer than the installed one; the number of
  // folders kept, or a PruneFailure.
  int PrunePreDownloads();
  bool IsPreDownloadInProgress() const;

  // ---- Cross-thread requests, dialog requests and the game process (Launcher/game) ----

  // Any thread: the worker sets enterGameAfterCheck (false when |honourDisableAutoEnter| and the
  // gate configuration disables it) and installs a new game-stage PrepareState, in one task after
  // those already queued.
  void StartGameCheck(bool enterGameAfter, bool honourDisableAutoEnter);
  // Any thread: the worker clears enterGameAfterCheck and installs a new launcher-stage
  // PrepareState, in one task.
  void RestartUpdateCheck();
  // Any thread: the worker creates and enters a PreDownloadState unless one exists.
  void StartPreDownload();
  // Leaves and deletes the PreDownloadState: at once when |now| (worker only), else on the worker.
  void StopPreDownload(bool now);
  // Any thread: the UI thread reloads the resource package, skin, strings and common
  // configuration, then |then| runs on the worker.
  void ReloadResources(std::function<void()> then);
  // Any thread: a message box shown on the UI thread; the answer (1 for button 2, else 0) reaches
  // |onResult| there after the box closed. ShowMsgBox also sets msgBoxOpen and msgBoxShown.
  // |parent| 0 means the main window.
  void ShowMsgBox(unsigned long parent, const std::wstring& titleId, const std::wstring& contentId,
                  const std::wstring& button1Id, const std::wstring& button2Id,
                  std::function<void(int)> onResult, bool swapLook);
  void ShowMsgBoxEx(unsigned long parent, const std::wstring& titleId,
                    const std::wstring& titleText, const std::wstring& contentId,
                    const std::wstring& contentText, const std::wstring& button1Id,
                    const std::wstring& button2Id, const std::wstring& button1Text,
                    const std::wstring& button2Text, std::function<void(int)> onResult,
                    bool swapLook);
  // Any thread: a single-choice box owned by the main window; the chosen index reaches |onResult|.
  void ShowOptionsBox(const std::wstring& contentId, const std::wstring& groupName,
                      const std::vector<std::wstring>& optionIds, const std::wstring& buttonId,
                      std::function<void(int)> onResult);
  // Rebuilds the list of game windows from the game's window property.
  void FindGameWindows();
  // UI thread: whether "DRUV.exe" is in |dir|, or in the game folder when |dir| is empty.
  bool IsGameInstalled(const std::wstring& dir);
  // Worker: brings the first live game window to the front; false when there is none. Its
  // lookups may wait for the game bridge, which must never hold the window.
  bool BringGameToFront();
  // Any thread: the game runs and the player asked for something it forbids. On the worker, brings
  // the game's window to the front and hides the main window to the tray, or, with no window to
  // bring, says the game runs.
  void ShowRunningGame();
  // Starts the game with |args| (MD5 of its version map, or empty) for instance slot |slot|. Once
  // it runs, the main window hides, the "rungame" event goes out and the download log's first
  // install is over; a start that failed shows the main window with a notice instead.
  void LaunchGame(const std::string& args, int slot);
  // UI thread: opens an http(s) address, or the address of the link named |nameOrUrl|.
  void OpenLink(const std::string& nameOrUrl, bool byName);

  // ---- Members ----

  GateConfig gateConfig;
  // "setting.json" was there but could not be used; the main window tells the player.
  bool gateConfigDamaged = false;
  // No "setting.json" names a gate or a content server: the built-in placeholder gates, which
  // never answer, are all the launcher has, and its error box says so. Worker, set at its start.
  bool noServerConfigured = false;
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
  // Worker: launcherVersion was read from the launcher's map rather than defaulted. Patches are
  // made for one version: without a known one the launcher's files are fetched whole.
  bool launcherVersionKnown = false;
  std::string localGameVersion;
  std::string remoteGameVersion;
  std::string displayGameVersion;
  std::string targetGameVersion;
  std::list<std::string> preDownloadDirs;
  std::string preDownloadVersion;

  // ---- Start-up, worker start and clean-up; run-time flags (Launcher/app) ----

  // UI thread, first step of start-up, before the worker exists: save folder, settings (or the
  // first-run values), download log, gid, language for this run, gate configuration, aliases.
  void InitOnUiThread();
  // Worker, while the UI thread waits for it: download manager, flags, version-map slots,
  // pre-download folders, versions.
  void InitOnMiscThread();
  // Worker, after its loop ended: transfers cancelled, states left and deleted, slots erased.
  void CleanupOnMiscThread();
  FileAliasMap GetFileAliases() const { return fileAliases; }

  // The update machine and the window messages, wired by the application (defined in
  // Launcher/game/launcher_model_wiring.cc, so the model's own library needs neither).
  // Worker only: installs |next| as the current state (owned from now on).
  void SetState(std::unique_ptr<State> next);
  // Worker only.
  State* currentState() const;
  // Any thread: type (-1 for none) and stage of the current state, published as one word.
  int CurrentStateType() const;
  UpdateStage CurrentStateStage() const;
  WindowMessenger& messenger();
  DialogRequests& dialogs();
  void SetMainWindow(unsigned long window);
  unsigned long mainWindow() const;
  void NotifyMainWindow(uint32_t message, uint64_t wparam, int64_t lparam);
  void NotifyGame(uint32_t message, uint64_t wparam, int64_t lparam);
  // The pre-download machine, or null. Its one owner; worker only. Set by StartPreDownload,
  // cleared by StopPreDownload, EndPreDownload and CleanupOnMiscThread.
  std::unique_ptr<State> preDownloadState;
  // Worker only: the pre-download machine |machine| has ended and leaves preDownloadState at once.
  // It is called from the machine's own function, so the model keeps the object until that
  // function has returned (it is destroyed at the next start or stop of a pre-download, or at
  // clean-up). Does nothing when |machine| is not the current one.
  void EndPreDownload(const State* machine);

  // What the windows read about the update machine while the worker changes it. The worker
  // publishes a copy after every tick; the UI thread reads the copy, never the live objects.
  struct UiSnapshot {
    int stateType = -1;  // -1: no current state
    UpdateStage stateStage = UpdateStage::Launcher;
    bool errorShown = false;
    std::string launcherVersion = "1.0.0";
    std::string localGameVersion;
    std::string displayGameVersion;
    std::string remoteGameVersion;
    uint64_t preDownloadSize = 0;
    // The pre-download machine's step (update/predownload), -1 when there is none.
    int preDownloadStep = -1;
    // The page address the gate gave (the main window's web view appends "&lang=").
    std::string activityAddr;
  };
  void PublishUiSnapshot(const UiSnapshot& snapshot);
  UiSnapshot GetUiSnapshot() const;

  bool firstCheckStarted = false;  // worker only
  // The main window has shown its first frame (or none will come): the worker's first check,
  // which opens libcurl and hashes the launcher, waits for it rather than run beside the window's
  // making. UI thread writes, the worker reads.
  std::atomic<bool> mainWindowShown{false};
  bool launcherExeUpdated = false;  // worker; read by the UI after the worker has stopped
  bool askLauncherRestart = true;   // worker only
  // The player confirmed the restart prompt: the hand-off starts the launcher again. Set on the
  // UI thread by the prompt's answer, read there by the shutdown.
  std::atomic<bool> restartAfterHandOff{false};
  bool cefFilesUpdated = false;                  // as launcherExeUpdated
  bool fontFilesUpdated = false;                 // as launcherExeUpdated
  bool forceUpdateLauncher = false;              // worker only
  int32_t resourcesChanged = 0;                  // 1 updated, -1 removed, 0 unchanged
  std::atomic<bool> enterGameAfterCheck{false};  // set from both threads
  std::atomic<bool> errorShown{false};           // worker writes, the main window reads
  std::atomic<bool> msgBoxOpen{false};
  std::atomic<bool> msgBoxShown{false};
  std::atomic<bool> preDownloadRequested{false};
  std::atomic<bool> preDownloadPaused{false};
  uint64_t preDownloadSize = 0;
  bool preDlcCheck = false;
  std::string activityAddr;
  int32_t patchOption = 2;
  bool useWebExtraParam = false;
  std::string publicIp;  // worker only

  // The channel's common configuration from the resource package (UI thread): false when no
  // file could be read or parsed, and then nothing changes.
  bool LoadCommonConfig();
  struct JumpLink {
    std::string normalImage;
    std::string hotImage;
    std::string tooltips;  // UTF-8
    std::string linkName;  // key of its address in links
  };
  // The main window's poster carousel and news tabs, in display order (UI thread). Nothing fills
  // them yet: the common configuration carries neither, so both stay empty.
  struct CarouselPage {
    std::string image;     // image description, a file of the skin package
    std::string linkName;  // key of its address in links
  };
  struct NewsEntry {
    std::string content;
    std::string date;
    std::string tooltip;
    std::string linkName;
  };
  struct NewsTab {
    std::string name;
    std::vector<NewsEntry> entries;
  };
  std::vector<CarouselPage> carouselPages;
  std::vector<NewsTab> newsTabs;
  std::map<std::string, std::wstring> titles;  // "title_main", "title_sub"
  std::map<std::string, std::string> links;    // link name -> address
  std::vector<JumpLink> jumpLinks;

  // Free space for an update (worker) or an install (UI thread) on the game's and the launcher's
  // file systems: true when both have room; false when a shortage box is up, whose answer (1
  // continue, 0 cancel) reaches onResult on the UI thread. |query| replaces the file-system query
  // (tests); empty for the real one.
  using FreeSpaceQuery =
      std::function<bool(const std::string& path, uint64_t& freeBytes, uint64_t& device)>;
  bool CheckUpdateDiskSpace(const std::function<void(int)>& onResult,
                            const FreeSpaceQuery& query = {});
  bool CheckInstallDiskSpace(const std::function<void(int)>& onResult,
                             const FreeSpaceQuery& query = {});

 private:
  mutable std::mutex uiSnapshotLock_;
  UiSnapshot uiSnapshot_;  // guarded by uiSnapshotLock_

  // A pre-download machine that ended itself (see EndPreDownload). Worker only.
  std::unique_ptr<State> endedPreDownload_;

  mutable std::mutex settingsSnapshotLock_;
  LauncherSettings settingsSnapshot_;  // guarded by settingsSnapshotLock_

  // The UI-thread operations' thread: the one that first runs one of them.
  QM_THREAD_CHECKER(uiThread_);

  SettingsObserver* settingsObserver_ = nullptr;
  std::mutex downloadLogMutex_;  // the worker and the UI thread both save "Log.json"
};
