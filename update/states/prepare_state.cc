#include "update/states/prepare_state.h"

#include <atomic>
#include <cerrno>
#include <list>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/model/public_address.h"
#include "Launcher/util/exit_requested_flag.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/folders.h"
#include "Launcher/util/json_util.h"
#include "Launcher/util/md5.h"
#include "Launcher/util/udid.h"
#include "base/files/file_io.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "update/download/downloader.h"
#include "update/states/check_endings.h"
#include "update/states/check_version_state.h"
#include "update/states/download_files_state.h"
#include "update/states/gate_protocol.h"
#include "update/states/map_version.h"
#include "update/states/public_address_url.h"
#include "update/states/request_remote_state.h"
#include "update/states/state_clock.h"
#include "update/states/state_routing.h"
#include "update/states/unwritable_folder.h"

namespace {

std::atomic<int> g_created{0};

}  // namespace

PrepareState::PrepareState(UpdateStage stage) : State(stage) { ++g_created; }

int PrepareState::createdCount() { return g_created.load(); }

void PrepareState::OnEnter(State* /*previous*/) {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  // The game stage's check writes into the game's folder from its first step (the aliased files,
  // the server's map); the update waits until the game has ended.
  if (stage == UpdateStage::Game && StopForRunningGame(*this, "the check of the game's files")) {
    return;
  }
  LauncherModel& model = LauncherModel::Instance();
  // A running pre-download gives way to the check; it resumes afterwards unless it was paused.
  if (model.preDownloadState) {
    Downloader::Instance().CancelAll(0);
    model.preDownloadRequested.store(!model.preDownloadPaused.load());
    model.StopPreDownload(true);
  }
  if (stage == UpdateStage::Launcher && model.publicIp.empty()) {
    Downloader::Instance().FetchUrl(PublicAddressUrl(), "", OnPublicIpReply, kPrepareState);
  }
  model.NotifyMainWindow(kMsgRefreshState, 0, 0);
  model.FindGameWindows();
  hashQueue_.clear();
  hashTotal_ = 0;
  // A patch that went wrong in an earlier check may be fine for the next version.
  DownloadFilesState::WholeFilePaths().clear();
  files_ = FilesOfStage(model, stage);
  if (stage == UpdateStage::Game) {
    PrepareGame();
  } else {
    PrepareLauncher();
  }
  result = kStatePending;
  // The player left while the files were looked at: the worker takes no further step, and the
  // next start's check begins again.
  if (ExitRequestedFlag.load(std::memory_order_relaxed)) return;
  Downloader& downloader = Downloader::Instance();
  downloader.UseGateServers();
  downloader.DownloadMemory(BuildGateRequestPath(model.gateConfig.GateKey, model.localGameVersion,
                                                 GetUdid(), model.gateConfig.QaGate),
                            "", RouteDataReceived, RequestUser(*this));
}

void PrepareState::PrepareLauncher() {
  LauncherModel& model = LauncherModel::Instance();
  MakeDirs(GetUpdateDir());
  MakeDirs(GetExceptionDir());
  model.resourcesChanged = 0;
  // The patch version comes from the same reading of the map as the files below.
  model.LoadLauncherVersion();
  VersionMap& local = model.versionMaps[files_.localSlot];
  std::string why;
  const JsonFileResult read = ReadLocalVersionMap(files_.localMapPath, local, why);
  if (read != JsonFileResult::kOk) {
    if (read != JsonFileResult::kMissing) {
      QM_LOG(kWarning,
             "update: %s is damaged (%s); the launcher's files are checked by their MD5, fetched "
             "whole where they differ, and the map is rebuilt from the server's",
             files_.localMapPath.c_str(), why.c_str());
    }
    local.clear();
    scanRoot_ = "./";
    for (const char* name : {"resources.zip", "SourceHanSansCNRegular.ttf",
                             "SourceHanSansCNBold.ttf", "LomaN.ttf", "LomaB.ttf"}) {
      hashQueue_.push_back(scanRoot_ + name);
    }
    std::list<std::string> cef;
    if (ListFilesRecursive(scanRoot_ + "cef", cef, {}, ExitRequestedFlag) == kWalkStopped) return;
    hashQueue_.insert(hashQueue_.end(), cef.begin(), cef.end());
    hashTotal_ = static_cast<int>(hashQueue_.size());
  }
  // A launcher with its debug information takes a third of a second: an exit stops it within a
  // few MB.
  std::string md5;
  int64_t size = 0;
  if (FileMd5UnlessStopped(std::string("./") + kLauncherExecutable, ExitRequestedFlag, md5, size) ==
      FileHash::kDone) {
    local[kLauncherExecutable] = {md5, size};
  }
}

void PrepareState::PrepareGame() {
  LauncherModel& model = LauncherModel::Instance();
  const std::string game = GameFolderUtf8(model);
  for (const auto& [serverName, localName] : model.GetFileAliases()) {
    const std::string server = game + WideToUtf8(serverName);
    const std::string local = game + WideToUtf8(localName);
    if (CanOpenForReading(server) && !CanOpenForReading(local))
      base::CopyFileReplacing(server, local);
  }
  VersionMap& local = model.versionMaps[files_.localSlot];
  std::string why;
  const JsonFileResult read = ReadLocalVersionMap(files_.localMapPath, local, why);
  if (read != JsonFileResult::kOk) {
    if (read != JsonFileResult::kMissing) {
      QM_LOG(kWarning,
             "update: %s is damaged (%s); the game's files are checked by their MD5 and the map "
             "is rebuilt from the server's",
             files_.localMapPath.c_str(), why.c_str());
    }
    local.clear();
    scanRoot_ = game;
    std::list<std::string> found;
    if (IsDirectory(NormalizePath(game, false)) &&
        ListFilesRecursive(NormalizePath(game, false), found,
                           {"save", "update", "exception", "cef_temp"}, ExitRequestedFlag) > 0) {
      hashQueue_.assign(found.begin(), found.end());
    }
    hashTotal_ = static_cast<int>(hashQueue_.size());
  }
  remoteMapReceived_ = false;
}

void PrepareState::HashQueuedFiles() {
  LauncherModel& model = LauncherModel::Instance();
  VersionMap& local = model.versionMaps[files_.localSlot];
  WorkSlice slice;
  while (!hashQueue_.empty()) {
    // A big game folder takes minutes: the rest waits for the next tick.
    if (slice.Over()) return;
    const std::string path = hashQueue_.front();
    std::string md5;
    int64_t size = 0;
    const FileHash hashed = FileMd5UnlessStopped(path, ExitRequestedFlag, md5, size);
    // Stopped by the player's exit: the file stays queued, and the worker takes no further step.
    if (hashed == FileHash::kStopped) return;
    hashQueue_.pop_front();
    if (hashed != FileHash::kDone) continue;
    if (path.size() <= scanRoot_.size()) continue;
    local[path.substr(scanRoot_.size())] = {md5, size};
    const float done =
        1.0f - static_cast<float>(hashQueue_.size()) / static_cast<float>(hashTotal_);
    model.NotifyMainWindow(kMsgCheckProgress, 0, static_cast<int>(done * 90.0f));
  }
}

void PrepareState::Update() {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  if (!hashQueue_.empty()) {
    HashQueuedFiles();
    if (!hashQueue_.empty()) return;
  }
  LauncherModel& model = LauncherModel::Instance();
  if (result >= kStateSucceeded) {
    if (remoteMapReceived_) {
      model.SetState(std::make_unique<CheckVersionState>(stage));
    } else {
      model.SetState(std::make_unique<RequestRemoteState>(stage));
    }
  } else if (result < 0) {
    EndFailedCheck(*this);
  }
}

void PrepareState::OnExit(State* /*next*/) {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  hashQueue_.clear();
  hashTotal_ = 0;
}

void PrepareState::OnDataReceived(int code, const std::string& url, const char* data, int size,
                                  const std::string& error) {
  const std::string body = data && size > 0 ? std::string(data, static_cast<size_t>(size)) : "";
  if (stage == UpdateStage::Game) {
    OnGameGateReply(code, url, body, error);
  } else {
    OnLauncherGateReply(code, body);
  }
}

void PrepareState::OnLauncherGateReply(int code, const std::string& body) {
  LauncherModel& model = LauncherModel::Instance();
  result = kStateFailed;
  // Nothing is shown for this stage, but its failure is logged with these.
  errorCode = code < 0 ? code : 0;
  errorMessage = code < 0 ? "Request Failed:the gate did not answer" : "Invalid DlcAddr";
  LauncherGateReply reply;
  const bool usable = ParseLauncherGateReply(code, body, reply);
  if (reply.patchOption) model.patchOption = *reply.patchOption;
  if (reply.useWebExtraParam) model.useWebExtraParam = *reply.useWebExtraParam;
  if (reply.preDlcCheck) model.preDlcCheck = *reply.preDlcCheck;
  if (reply.transToGame) WriteJsonFile(GetSaveDirA() + "/TransToGame", *reply.transToGame);
  if (!usable) return;
  Downloader::Instance().SetResourceServers(reply.servers);
  if (reply.activityAddr) model.activityAddr = *reply.activityAddr;
  model.forceUpdateLauncher = reply.forceUpdateLauncher;
  errorCode = 0;
  errorMessage.clear();
  result = kStateSucceeded;
}

void PrepareState::OnGameGateReply(int code, const std::string& url, const std::string& body,
                                   const std::string& error) {
  LauncherModel& model = LauncherModel::Instance();
  result = kStateFailed;
  GameGateReply reply;
  if (!ParseGameGateReply(code, url, error, body, reply)) {
    errorCode = reply.errorCode;
    errorMessage = reply.errorMessage;
    errorDetail = reply.errorDetail;
    if (reply.saveBody) {
      MakeDirs(GetExceptionDir());
      WriteStringToFile(ExceptionFolderUtf8() + "response.txt",
                        body.substr(0, kMaxSavedReplyBytes));
    }
    return;
  }
  Downloader::Instance().SetResourceServers(reply.servers);
  if (reply.hasRemoteMap) {
    const std::string version = MapTextVersion(reply.remoteMapText);
    VersionMap& remote = model.versionMaps[files_.remoteSlot];
    remote = std::move(reply.remoteMap);
    SetMapVersionEntry(remote, version);
    MakeParentDirs(files_.tmpMapPath);
    if (!WriteStringToFile(files_.tmpMapPath, reply.remoteMapText)) {
      const int error = errno;
      // Apply later commits this file as the new map: an older copy must never be it.
      DeleteFileIfExists(files_.tmpMapPath);
      remote.clear();
      if (IsUnwritable(error)) {
        FailForUnwritableFolder(*this, files_.tmpMapPath, error);
      } else {
        errorMessage = CapErrorText("Load Failed:could not write " + files_.tmpMapPath);
      }
      return;
    }
    // The map came with the gate reply, so the versions are set here rather than by the request
    // that is skipped.
    model.targetGameVersion = version;
    if (!version.empty()) model.remoteGameVersion = version;
    remoteMapReceived_ = true;
  }
  result = kStateSucceeded;
}
