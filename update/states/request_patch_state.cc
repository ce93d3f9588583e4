#include "update/states/request_patch_state.h"

#include <memory>

#include "Launcher/model/launcher_model.h"
#include "base/logging.h"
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
                                  const std::string& error) {
  LauncherModel& model = LauncherModel::Instance();
  const std::string asked = PatchUrl(model, stage, "patch_list.txt");
  // Whole files are always a way to the new version; the publisher who meant to offer patches
  // learns from these lines why they were not taken.
  if (code < 0) {
    QM_LOG(kInfo, "no patch list at %s (%s): the changed files are fetched whole", asked.c_str(),
           error.c_str());
    return false;
  }
  VersionMap& list = model.versionMaps[patchSlotKey_];
  std::string refusal;
  // A list that is refused (unsafe path, bad md5 or size) is dropped whole: whole files then.
  if (!ParseVersionMap(body, list, refusal)) {
    QM_LOG(kWarning, "patch list %s not used, %s: the changed files are fetched whole",
           asked.c_str(), refusal.empty() ? "it is empty" : refusal.c_str());
    list.clear();
  }
  return true;
}

void RequestPatchState::MoveOn() {
  LauncherModel::Instance().SetState(std::make_unique<DownloadFilesState>(stage));
}
