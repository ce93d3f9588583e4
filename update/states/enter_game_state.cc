/*
 * Runs the machine's resting state from one tick function and one reply handler. Entry turns the
 * configured minutes into intervals, then may ask for a launcher restart or start the game. Later
 * ticks send the refresh signal and start either the re-check or a chain of requests: pre-download
 * servers, gate, game version map, pre-download version map and, when patches are enabled, patch
 * list. checkStep_ names the awaited reply; while it is not idle, no second chain or re-check
 * starts. The chain temporarily points the shared downloader at the pre-download servers, so its
 * exits after that point must go through EndChain.
 */
#include "update/states/enter_game_state.h"

#include <list>

#include "Launcher/game/game_process.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/model/version_map_slots.h"
#include "Launcher/model/version_string.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/folders.h"
#include "Launcher/util/md5.h"
#include "Launcher/util/udid.h"
#include "base/files/file_io.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "update/download/downloader.h"
#include "update/states/gate_protocol.h"
#include "update/states/map_version.h"
#include "update/states/stage_files.h"
#include "update/states/state_clock.h"
#include "update/states/state_routing.h"

// Entry leaves this one alone, so the refresh rhythm carries over from one ready state to the
// next, while the two below are set again on each entry.
uint32_t EnterGameState::lastRefreshTick = 0;
uint32_t EnterGameState::lastRecheckTick = 0;
uint32_t EnterGameState::lastPreDownloadCheckTick = 0;

namespace {

constexpr int kMsPerMinute = 60000;
// The gate configuration's interval fields count minutes and are honoured from 1 to 99.
constexpr int32_t kMinConfiguredMinutes = 1;
constexpr int32_t kMaxConfiguredMinutes = 99;
// Without a configured interval: the refresh signal every 8 hours, the launcher re-check every
// 12 hours, the pre-download check every 31 minutes.
constexpr int kDefaultRefreshIntervalMs = 8 * 60 * kMsPerMinute;       // 28800000
constexpr int kDefaultRecheckIntervalMs = 12 * 60 * kMsPerMinute;      // 43200000
constexpr int kDefaultPreDownloadCheckIntervalMs = 31 * kMsPerMinute;  // 1860000
// The pre-download check runs a minute after the re-check of a configured interval.
constexpr int kPreDownloadCheckDelayMs = kMsPerMinute;

// Out-of-range minutes give the fallback without extraMs. For example, 30 with an extra 60000
// gives 1860000 ms, while 0 or 100 gives fallbackMs; the largest accepted value, 99, gives 5940000
// ms before the extra and fits an int.
int MinutesOr(int32_t minutes, int extraMs, int fallbackMs) {
  return minutes >= kMinConfiguredMinutes && minutes <= kMaxConfiguredMinutes
             ? minutes * kMsPerMinute + extraMs
             : fallbackMs;
}

// Unsigned subtraction keeps the result right when the tick counter wraps: since 0xFFFFFF00 and
// now 0x00000100 give 0x200, or 512 ms.
bool Elapsed(uint32_t now, uint32_t since, int interval) {
  return now - since >= static_cast<uint32_t>(interval);
}

// Moves a hand-over file from the launcher's save folder to the game's; a failed copy leaves it.
void HandOver(const std::string& from, const std::string& to) {
  if (!CanOpenForReading(from)) return;
  if (base::CopyFileReplacing(from, to)) DeleteFileIfExists(from);
}

}  // namespace

void EnterGameState::OnEnter(State* /*previous*/) {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  LauncherModel& model = LauncherModel::Instance();
  model.NotifyMainWindow(kMsgRefreshState, 0, 0);
  result = kStatePending;
  checkStep_ = kReadyCheckIdle;
  dlcAddrs_.clear();
  preDlcAddrs_.clear();
  const GateConfig config = model.gateConfig;
  refreshInterval_ = MinutesOr(config.RefreshInterval, 0, kDefaultRefreshIntervalMs);
  recheckInterval_ = MinutesOr(config.UpdateInterval, 0, kDefaultRecheckIntervalMs);
  preDownloadCheckInterval_ = MinutesOr(config.UpdateInterval, kPreDownloadCheckDelayMs,
                                        kDefaultPreDownloadCheckIntervalMs);
  // Counts the re-check interval from this entry, so a finished check is not followed at once by
  // another.
  lastRecheckTick = StateTickCount();
  // With zero the elapsed time is the tick count itself, so the chain can start on the first tick
  // once that count has reached the interval, instead of waiting a full interval from entry.
  lastPreDownloadCheckTick = 0;
  const bool launcherUpdated =
      model.launcherExeUpdated || model.cefFilesUpdated || model.fontFilesUpdated;
  // The restart question takes precedence: on this entry the game is not launched even when
  // enterGameAfterCheck is set.
  if (launcherUpdated && model.askLauncherRestart) {
    AskForRestart();
    return;
  }
  if (model.enterGameAfterCheck.load()) Launch();
}

void EnterGameState::AskForRestart() {
  LauncherModel& model = LauncherModel::Instance();
  // Cleared before the box is shown, so entering this state again does not repeat the question
  // unless the flag is set anew.
  model.askLauncherRestart = false;
  model.NotifyMainWindow(kMsgShowMainWindow, 0, 0);
  // The launcher ends through its normal shutdown, which starts the hand-off of the new files;
  // the hand-off starts the launcher's own executable again once the old process is gone.
  auto restart = [](int) {
    LauncherModel& m = LauncherModel::Instance();
    // Set before the exit message is sent, so the shutdown it triggers finds the flag already in
    // place.
    m.restartAfterHandOff.store(true);
    m.NotifyMainWindow(kMsgExitLauncher, 0, 0);
  };
  // A forced update offers one button and restarts on whatever answer comes back; otherwise only a
  // nonzero answer, the confirm button, restarts.
  if (model.forceUpdateLauncher) {
    model.ShowMsgBox(0, L"STRING_UPDATE_NOTICE", L"STRING_UPDATE_LAUNCHER", L"", L"STRING_CONFIRM",
                     restart, false);
  } else {
    model.ShowMsgBox(
        0, L"STRING_UPDATE_NOTICE", L"STRING_UPDATE_LAUNCHER", L"STRING_CANCEL", L"STRING_CONFIRM",
        [restart](int answer) {
          if (answer != 0) restart(answer);
        },
        false);
  }
}

void EnterGameState::Launch() {
  LauncherModel& model = LauncherModel::Instance();
  const std::string game = GameFolderUtf8(model);
  std::string md5;
  int64_t size = 0;
  if (!FileMd5(game + "version_map.txt", md5, size)) {
    model.ShowMsgBox(0, L"STRING_ERROR_NOTICE", L"STRING_ERROR_CHECK_GAME_FAILED", L"",
                     L"STRING_CONFIRM", nullptr, false);
    return;
  }
  // The slot is asked for before the hand-over files go into the game's save folder: a game that
  // runs keeps its folder as it is.
  std::list<int> freeSlots;
  GetRunningGameCount(freeSlots);
  if (freeSlots.empty()) {
    model.ShowMsgBox(0, L"STRING_ERROR_NOTICE", L"STRING_ERROR_EXCEED_MAX_GAME_INSTANCE", L"",
                     L"STRING_CONFIRM", nullptr, false);
    return;
  }
  model.downloadLog.downloadSize = 0;
  model.downloadLog.downloadSpeed = 0;
  model.downloadLog.downloadTime = 0;
  MakeDirs(game + "save");
  HandOver(GetSaveDirA() + "/gid.txt", game + "save/gid.txt");
  HandOver(GetSaveDirA() + "/TransToGame", game + "save/TransToGame");
  // The launcher steps aside, and the download log forgets the first install, once the game runs.
  model.LaunchGame(md5, freeSlots.front());
}

void EnterGameState::Update() {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  LauncherModel& model = LauncherModel::Instance();
  const uint32_t now = StateTickCount();
  if (Elapsed(now, lastRefreshTick, refreshInterval_)) {
    lastRefreshTick = now;
    model.NotifyMainWindow(kMsgPeriodicRefresh, 0, 0);
  }
  // The refresh signal above runs even during a chain; everything below waits for the chain to
  // end, so an overdue re-check starts on a tick after the last reply.
  if (checkStep_ != kReadyCheckIdle) return;
  Downloader::Instance().SendNextQueuedReport();
  if (Elapsed(now, lastRecheckTick, recheckInterval_)) {
    lastRecheckTick = now;
    model.RestartUpdateCheck();
    return;
  }
  if (!Elapsed(now, lastPreDownloadCheckTick, preDownloadCheckInterval_)) return;
  // Tested before the tick is stored, so the chain starts on the first tick after the local
  // version becomes known rather than an interval later.
  if (model.localGameVersion.empty()) return;
  lastPreDownloadCheckTick = now;
  checkStep_ = kReadyCheckPreDownloadServers;
  Request(true, BuildPreDownloadQuery(GetUdid()));
}

void EnterGameState::Request(bool gate, const std::string& path) {
  Downloader& downloader = Downloader::Instance();
  if (gate) {
    downloader.UseGateServers();
  } else {
    downloader.UseResourceServers();
  }
  downloader.DownloadMemory(path, "", RouteDataReceived, RequestUser(*this));
}

void EnterGameState::RequestVersionMap(const std::vector<std::string>& servers,
                                       ReadyCheckStep step) {
  Downloader::Instance().SetResourceServers(servers);
  checkStep_ = step;
  Request(false, "version_map.txt");
}

void EnterGameState::OnDataReceived(int code, const std::string& /*url*/, const char* data,
                                    int size, const std::string& /*error*/) {
  std::string body = data && size > 0 ? std::string(data, static_cast<size_t>(size)) : "";
  // A reply ends the step that awaited it; the step's handler names the next one, if any.
  const int step = checkStep_;
  checkStep_ = kReadyCheckIdle;
  // A failed query for the pre-download servers or the patch list is replaced by an empty JSON
  // object and the chain goes on; a failure in any other step ends it.
  if (code < 0) {
    if (step == kReadyCheckPreDownloadServers) {
      OnPreDlcServersReply("{}");
    } else if (step == kReadyCheckPreDownloadPatchList) {
      OnPreDlcPatchList("{}");
    } else {
      EndChain();
    }
    return;
  }
  switch (step) {
    case kReadyCheckPreDownloadServers:
      OnPreDlcServersReply(body);
      break;
    case kReadyCheckGate:
      OnGateReply(body);
      break;
    case kReadyCheckGameVersion:
      OnPreDlcRemoteVersion(body);
      break;
    case kReadyCheckPreDownloadMap:
      OnPreDlcRemoteMap(body);
      break;
    case kReadyCheckPreDownloadPatchList:
      OnPreDlcPatchList(body);
      break;
    default:
      break;
  }
}

void EnterGameState::EndChain() {
  checkStep_ = kReadyCheckIdle;
  // The pre-download servers were only borrowed for the chain's requests: the game's content
  // servers stay the ones later downloads use.
  if (!dlcAddrs_.empty()) Downloader::Instance().SetResourceServers(dlcAddrs_);
}

void EnterGameState::OnPreDlcServersReply(const std::string& body) {
  std::string error;
  ParsePreDownloadInfo(body, preDlcAddrs_, error);
  checkStep_ = kReadyCheckGate;
  LauncherModel& model = LauncherModel::Instance();
  Request(true, BuildGateRequestPath(model.gateConfig.GateKey, model.localGameVersion, GetUdid(),
                                     model.gateConfig.QaGate));
}

void EnterGameState::OnGateReply(const std::string& body) {
  std::string error;
  // The last argument is evaluated before the call, so it is true just when the previous step left
  // the pre-download list empty. On failure the content list is emptied, which keeps a later
  // EndChain from installing partial results. EndChain is not needed here, since this chain has
  // not changed the server list yet.
  if (!ParseDlcAddresses(body, dlcAddrs_, preDlcAddrs_, error, preDlcAddrs_.empty())) {
    dlcAddrs_.clear();
    return;
  }
  RequestVersionMap(dlcAddrs_, kReadyCheckGameVersion);
}

void EnterGameState::OnPreDlcRemoteVersion(const std::string& body) {
  LauncherModel& model = LauncherModel::Instance();
  // Either map shape announces its version.
  const std::string version = MapTextVersion(body);
  if (version.empty()) return EndChain();
  model.targetGameVersion = version;
  if (model.HasNewTargetVersion()) model.NotifyMainWindow(kMsgGameUpdateAvailable, 0, 0);
  if (model.preDownloadState || model.preDownloadPaused.load()) return EndChain();
  if (!model.preDownloadDirs.empty() && model.PrunePreDownloads() <= 0) {
    model.NotifyMainWindow(kMsgPreDownloadPanel, 0, 0);
  }
  if (preDlcAddrs_.empty()) {
    model.NotifyMainWindow(kMsgPreDownloadPanel, 0, 0);
    return EndChain();
  }
  RequestVersionMap(preDlcAddrs_, kReadyCheckPreDownloadMap);
}

void EnterGameState::OnPreDlcRemoteMap(const std::string& body) {
  LauncherModel& model = LauncherModel::Instance();
  VersionMap& remote = model.versionMaps[kRemotePreDownloadSlot];
  std::string error;
  if (!ParseVersionMap(body, remote, error)) {
    remote.clear();
    return EndChain();
  }
  const std::string version = MapTextVersion(body);
  SetMapVersionEntry(remote, version);
  if (version.empty()) return EndChain();
  model.preDownloadVersion = version;
  if (CompareVersions(version, model.localGameVersion, model.targetGameVersion) != 1) {
    model.NotifyMainWindow(kMsgPreDownloadPanel, 0, 0);
    return EndChain();
  }
  // The patch list comes from the same servers as the map, so EndChain must not run before this
  // request.
  if (model.patchOption > 0) {
    checkStep_ = kReadyCheckPreDownloadPatchList;
    Request(false, PatchUrl(model, UpdateStage::Game, "patch_list.txt"));
    return;
  }
  ReportPreDownloadAvailability();
}

void EnterGameState::OnPreDlcPatchList(const std::string& body) {
  VersionMap& list = LauncherModel::Instance().versionMaps[kPreDownloadPatchSlot];
  std::string error;
  if (!ParseVersionMap(body, list, error)) list.clear();
  ReportPreDownloadAvailability();
}

void EnterGameState::ReportPreDownloadAvailability() {
  // Restores the content servers ahead of all the returns below, and before StartPreDownload can
  // run.
  EndChain();
  LauncherModel& model = LauncherModel::Instance();
  const int64_t complete = model.CheckPreDownloadComplete();
  // Panel value 0 is sent when nothing is on offer or the local map cannot be loaded, 3 when
  // nothing is left to fetch, and 1 once the size to download is stored.
  if (complete == kPreDownloadNotOffered) return model.NotifyMainWindow(kMsgPreDownloadPanel, 0, 0);
  if (complete == kPreDownloadComplete) return model.NotifyMainWindow(kMsgPreDownloadPanel, 3, 0);
  if (model.preDownloadRequested.load()) return model.StartPreDownload();
  if (!model.LoadLocalGameMap()) return model.NotifyMainWindow(kMsgPreDownloadPanel, 0, 0);
  std::list<std::string> removals;
  VersionMap& updates = model.versionMaps[kUpdatePreDownloadSlot];
  DiffVersionMaps(model.versionMaps[kLocalGameSlot], model.versionMaps[kRemotePreDownloadSlot],
                  updates, removals);
  if (updates.empty()) return model.NotifyMainWindow(kMsgPreDownloadPanel, 3, 0);
  const VersionMap& patches = model.versionMaps[kPreDownloadPatchSlot];
  // With patches disabled no list was requested in this chain, so the slot may hold an older one
  // and must be ignored.
  const bool usePatches = model.patchOption > 0 && !patches.empty();
  int64_t total = 0;
  for (const auto& [path, entry] : updates) {
    auto patch = patches.find(path);
    // Files of 100 and 50 bytes with a 10-byte patch for the first total 60; with patches off they
    // total 150.
    total += usePatches && patch != patches.end() ? patch->second.size : entry.size;
  }
  model.preDownloadSize = static_cast<uint64_t>(total);
  model.NotifyMainWindow(kMsgPreDownloadPanel, 1, 0);
}
