#include "update/states/request_remote_state.h"

#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/file_util.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "update/download/downloader.h"
#include "update/states/check_endings.h"
#include "update/states/check_version_state.h"
#include "update/states/map_version.h"
#include "update/states/state_routing.h"

void RequestRemoteState::OnEnter(State* /*previous*/) {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  LauncherModel& model = LauncherModel::Instance();
  model.NotifyMainWindow(kMsgRefreshState, 0, 0);
  files_ = FilesOfStage(model, stage);
  result = kStatePending;
  Downloader& downloader = Downloader::Instance();
  downloader.UseResourceServers();
  downloader.DownloadMemory(files_.remoteMapName, "", RouteDataReceived, RequestUser(*this));
  model.NotifyMainWindow(kMsgCheckProgress, 0, 95);
}

void RequestRemoteState::OnDataReceived(int code, const std::string& url, const char* data,
                                        int size, const std::string& error) {
  LauncherModel& model = LauncherModel::Instance();
  result = kStateFailed;
  if (code < 0) {
    errorCode = code;
    errorMessage = CapErrorText("Request Failed:" + error);
    errorDetail = CapErrorText(url);
    return;
  }
  const std::string body = data && size > 0 ? std::string(data, static_cast<size_t>(size)) : "";
  VersionMap& remote = model.versionMaps[files_.remoteSlot];
  std::string parseError;
  if (!ParseVersionMap(body, remote, parseError)) {
    remote.clear();
    errorMessage = CapErrorText("Load Failed:" + parseError);
    errorDetail = CapErrorText(body);
    return;
  }
  // One reading for both map shapes: the wrapped shape keeps its version outside the file list.
  const std::string version = MapTextVersion(body);
  if (version.empty()) {
    // Committed when nothing changed, such a map would replace the installed one and lose the
    // installed version.
    remote.clear();
    errorMessage = CapErrorText("Load Failed:the version map carries no valid version");
    errorDetail = CapErrorText(body);
    return;
  }
  MakeParentDirs(files_.tmpMapPath);
  if (!WriteStringToFile(files_.tmpMapPath, body)) {
    // Apply later commits this file as the new map: an older copy left on disk must never be it.
    DeleteFileIfExists(files_.tmpMapPath);
    remote.clear();
    errorMessage = CapErrorText("Load Failed:could not write " + files_.tmpMapPath);
    return;
  }
  SetMapVersionEntry(remote, version);
  if (stage == UpdateStage::Game) model.targetGameVersion = version;
  model.remoteGameVersion = version;
  result = kStateSucceeded;
}

void RequestRemoteState::Update() {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  if (result == kStatePending) return;
  LauncherModel& model = LauncherModel::Instance();
  if (result > 0) {
    model.SetState(std::make_unique<CheckVersionState>(stage));
  } else {
    EndFailedCheck(*this);
  }
}
