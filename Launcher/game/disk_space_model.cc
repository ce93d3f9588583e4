// The model's free-space checks before an update (worker) and before an install (UI thread).
#include "Launcher/game/disk_space.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/file_util.h"
#include "base/paths.h"
#include "base/strings/string_util.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "ui/resource/language_table.h"

namespace {

void ShowBox(LauncherModel& model, MsgBoxRequest request) {
  // The flags go up before the post, so whoever reads msgBoxOpen, as GameFilesInUse does, already
  // counts this box as open while its request is still under way.
  model.msgBoxOpen = true;
  model.msgBoxShown = true;
  model.dialogs().Post(std::move(request));
}

// The game folder comes first: when both paths share a device, its entry is the one compared and
// its text the one shown.
std::vector<std::string> CheckedPaths(const LauncherModel& model) {
  return {WideToUtf8(model.GameFolder()), WideToUtf8(base::GetModuleDirectory())};
}

}  // namespace

bool LauncherModel::CheckUpdateDiskSpace(const std::function<void(int)>& onResult,
                                         const LauncherModel::FreeSpaceQuery& query) {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  const std::wstring text =
      ui::LanguageTable::Instance().GetString(L"STRING_ERROR_NEED_DISKSPACE_R");
  std::vector<DiskSpacePlace> places;
  for (const std::string& path : CheckedPaths(*this)) {
    // The text is made per path because it names that path's drive; the install text has no drive,
    // so there one string serves both places.
    places.push_back({path, UpdateShortageText(text, Utf8ToWide(GetDriveName(path)))});
  }
  // A shortage returns false whichever button is pressed later; the choice only reaches
  // |onResult|, 0 for cancel and 1 for continuing. An empty |query| falls back to QueryFreeSpace.
  return ConfirmDiskSpace(places, L"STRING_CANCEL", L"STRING_DOWNLOAD_CONTINUE", onResult,
                          query ? query : QueryFreeSpace,
                          [this](MsgBoxRequest request) { ShowBox(*this, std::move(request)); });
}

bool LauncherModel::CheckInstallDiskSpace(const std::function<void(int)>& onResult,
                                          const LauncherModel::FreeSpaceQuery& query) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(uiThread_);
  const std::wstring text =
      InstallShortageText(ui::LanguageTable::Instance().GetString(L"STRING_ERROR_NEED_DISKSPACE"));
  std::vector<DiskSpacePlace> places;
  for (const std::string& path : CheckedPaths(*this)) places.push_back({path, text});
  // The confirm button takes the second slot, so pressing it answers 1, not 0.
  return ConfirmDiskSpace(places, L"", L"STRING_CONFIRM", onResult, query ? query : QueryFreeSpace,
                          [this](MsgBoxRequest request) { ShowBox(*this, std::move(request)); });
}
