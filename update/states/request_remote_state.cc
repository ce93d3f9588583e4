#include "update/states/request_remote_state.h"

#include <cerrno>
#include <memory>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/file_util.h"
#include "base/logging.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "update/download/downloader.h"
#include "update/states/check_endings.h"
#include "update/states/check_version_state.h"
#include "update/states/map_version.h"
#include "update/states/unwritable_folder.h"

void RequestRemoteState::OnEnter(State* /*previous*/) {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  LauncherModel& model = LauncherModel::Instance();
  model.NotifyMainWindow(kMsgRefreshState, 0, 0);
  files_ = FilesOfStage(model, stage);
  Fetch(files_.remoteMapName);
  model.NotifyMainWindow(kMsgCheckProgress, 0, 95);
}

bool RequestRemoteState::TakeReply(int code, const std::string& url, const std::string& body,
                                   const std::string& error) {
  LauncherModel& model = LauncherModel::Instance();
  if (code < 0) {
    errorCode = code;
    errorMessage = CapErrorText("Request Failed:" + error);
    errorDetail = CapErrorText(url);
    return false;
  }
  VersionMap& remote = model.versionMaps[files_.remoteSlot];
  // Where the refused map came from, for the publisher who reads the log.
  const std::string& answered = Downloader::Instance().AnsweredUrl();
  const std::string source = answered.empty() ? url : answered;
  const std::string reserved =
      stage == UpdateStage::Game ? ReservedGameFileName(body) : std::string();
  if (!reserved.empty()) {
    // Installed, the launcher's own file of that name would take its place, or it would never be
    // placed at all; either way the check would report a success it did not have.
    remote.clear();
    QM_LOG(kError,
           "update: %s lists a game file named \"%s\", a name the launcher keeps for itself; "
           "the version is not installed",
           source.c_str(), reserved.c_str());
    errorMessage = CapErrorText("Load Failed:the version map lists a game file named \"" +
                                reserved + "\", a name the launcher keeps for itself");
    errorDetail = CapErrorText(url);
    return false;
  }
  std::string parseError;
  if (!ParseVersionMap(body, remote, parseError)) {
    // The reason (an entry that cannot be fetched, an unsafe path) is the publisher's to mend.
    QM_LOG(kError, "update: %s is refused: %s", source.c_str(),
           parseError.empty() ? "it is empty" : parseError.c_str());
    remote.clear();
    errorMessage = CapErrorText("Load Failed:" + parseError);
    errorDetail = CapErrorText(body);
    return false;
  }
  // One reading for both map shapes: the wrapped shape keeps its version outside the file list.
  const std::string version = MapTextVersion(body);
  if (version.empty()) {
    // Committed when nothing changed, such a map would replace the installed one and lose the
    // installed version.
    QM_LOG(kError, "update: %s is refused: it carries no valid version", source.c_str());
    remote.clear();
    errorMessage = CapErrorText("Load Failed:the version map carries no valid version");
    errorDetail = CapErrorText(body);
    return false;
  }
  if (stage == UpdateStage::Game && StopForRunningGame(*this, "the new version map")) {
    remote.clear();
    return false;
  }
  MakeParentDirs(files_.tmpMapPath);
  if (!WriteStringToFile(files_.tmpMapPath, body)) {
    const int error = errno;
    // Apply later commits this file as the new map: an older copy left on disk must never be it.
    DeleteFileIfExists(files_.tmpMapPath);
    remote.clear();
    if (IsUnwritable(error)) {
      FailForUnwritableFolder(*this, files_.tmpMapPath, error);
    } else {
      errorMessage = CapErrorText("Load Failed:could not write " + files_.tmpMapPath);
    }
    return false;
  }
  SetMapVersionEntry(remote, version);
  if (stage == UpdateStage::Game) model.targetGameVersion = version;
  model.remoteGameVersion = version;
  return true;
}

void RequestRemoteState::MoveOn() {
  if (result == kStateSucceeded) {
    LauncherModel::Instance().SetState(std::make_unique<CheckVersionState>(stage));
  } else {
    EndFailedCheck(*this);
  }
}
