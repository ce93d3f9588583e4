#include "update/states/request_patch_state.h"
#include "base/thread_ids.h"

#include "Launcher/model/launcher_model.h"
#include "base/thread_checker.h"
#include "update/download/downloader.h"
#include "update/states/download_files_state.h"
#include "update/states/stage_files.h"
#include "update/states/state_routing.h"

void RequestPatchState::OnEnter(State* /*previous*/) {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  LauncherModel& model = LauncherModel::Instance();
  patchSlotKey_ = FilesOfStage(model, stage).patchSlot;
  model.versionMaps[patchSlotKey_].clear();
  result = kStatePending;
  Downloader& downloader = Downloader::Instance();
  downloader.UseResourceServers();
  downloader.DownloadMemory(PatchUrl(model, stage, "patch_list.txt"), "", RouteDataReceived,
                            RequestUser(*this));
}

void RequestPatchState::OnDataReceived(int code, const std::string& /*url*/, const char* data,
                                       int size, const std::string& /*error*/) {
  result = kStateFailed;
  if (code < 0) return;
  const std::string body = data && size > 0 ? std::string(data, static_cast<size_t>(size)) : "";
  VersionMap& list = LauncherModel::Instance().versionMaps[patchSlotKey_];
  std::string error;
  // A list that is refused (unsafe path, bad md5 or size) is dropped whole: whole files then.
  if (!ParseVersionMap(body, list, error)) list.clear();
  result = kStateSucceeded;
}

void RequestPatchState::Update() {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  if (result == kStatePending) return;
  LauncherModel::Instance().SetState(std::make_unique<DownloadFilesState>(stage));
}
