#include "update/states/request_patch_state.h"

#include <memory>

#include "Launcher/model/launcher_model.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "update/states/download_files_state.h"
#include "update/states/stage_files.h"

void RequestPatchState::OnEnter(State* /*previous*/) {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  LauncherModel& model = LauncherModel::Instance();
  patchSlotKey_ = FilesOfStage(model, stage).patchSlot;
  model.versionMaps[patchSlotKey_].clear();
  Fetch(PatchUrl(model, stage, "patch_list.txt"));
}

bool RequestPatchState::TakeReply(int code, const std::string& /*url*/, const std::string& body,
                                  const std::string& /*error*/) {
  if (code < 0) return false;
  VersionMap& list = LauncherModel::Instance().versionMaps[patchSlotKey_];
  std::string error;
  // A list that is refused (unsafe path, bad md5 or size) is dropped whole: whole files then.
  if (!ParseVersionMap(body, list, error)) list.clear();
  return true;
}

void RequestPatchState::MoveOn() {
  LauncherModel::Instance().SetState(std::make_unique<DownloadFilesState>(stage));
}
