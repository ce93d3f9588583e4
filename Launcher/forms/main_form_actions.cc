/*
 * Starts an install and sends the analytics of a main-button action. InstallGame is a row of
 * gates: the free-space check, then the game folder, and only when both pass the game check
 * followed by the reports, so false means that neither of those two was begun. The space query is
 * the one piece of state kept here, and every install reads it afresh.
 */
#include "Launcher/forms/main_form_actions.h"

#include "Launcher/model/launcher_model.h"
#include "Launcher/util/file_util.h"
#include "analytics/analytics_reports.h"
#include "base/logging.h"
#include "base/strings/string_util.h"

namespace main_form_actions {
namespace {

// Built on first use, so the setter works however early it runs. The reference lets it replace the
// very object InstallGame passes on.
LauncherModel::FreeSpaceQuery& InstallSpaceQuery() {
  static LauncherModel::FreeSpaceQuery query;
  return query;
}

}  // namespace

void SetInstallSpaceQueryForTesting(LauncherModel::FreeSpaceQuery query) {
  InstallSpaceQuery() = std::move(query);
}

bool InstallGame(bool enterGameAfter) {
  LauncherModel& model = LauncherModel::Instance();
  if (!model.CheckInstallDiskSpace(nullptr, InstallSpaceQuery())) return false;
  const std::wstring folder = NormalizePath(model.GameFolder(), false);
  // MakeDirs says yes whatever happened; the probe tells whether files can go there.
  MakeDirs(folder);
  if (!IsDirectory(folder) || !CanCreateFilesIn(folder)) {
    QM_LOG(kWarning, "launcher: the game folder %s cannot be made or written; nothing installed",
           WideToUtf8(folder).c_str());
    model.ShowMsgBox(0, L"STRING_ERROR_NOTICE", L"STRING_ERROR_FOLDER_NOT_WRITABLE", L"",
                     L"STRING_CONFIRM", nullptr, false);
    return false;
  }
  model.StartGameCheck(enterGameAfter, false);
  TrackMainButton("14", "click_launch_download_game", "install");
  return true;
}

void TrackMainButton(const std::string& actionId, const std::string& attributionEvent,
                     const std::string& click) {
  LauncherModel& model = LauncherModel::Instance();
  TrackLauncherDetail(model, actionId, "", "", "");
  TrackAttribution(model, attributionEvent, "", "", "");
  TrackUiClick(model, "click_button", click);
  TrackLauncherEvent(model, "", "", "", "", click, false);
}

}  // namespace main_form_actions
