#include "Launcher/forms/setting_tab_page_resource.h"

#include "Launcher/forms/folder_dialog.h"
#include "Launcher/forms/setting_form.h"
#include "Launcher/game/game_process.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "analytics/analytics_reports.h"
#include "base/logging.h"
#include "browser/async_modal_runner.h"
#include "ui/controls/label.h"
#include "ui/resource/language_table.h"

namespace SettingComponents {

void TabPageResource::InitPage(const std::wstring& pageName, SettingForm* form) {
  TabPage::InitPage(pageName, form);
  if (ui::Control* tip = Find(L"local_tip")) tip->SetTooltipTextId(L"STRING_RESOURCE_LOCAL_TIP");
  if (ui::Control* tip = Find(L"repair_tip")) tip->SetTooltipTextId(L"STRING_RESOURCE_REPAIR_TIP");
  path_ = Find(L"text_game_path");
  if (auto* label = dynamic_cast<ui::Label*>(path_)) {
    label->SetText(LauncherModel::Instance().settings.gamePath);
  }
  find_ = Find(L"btn_find_game");
  if (find_) {
    find_->AttachEventHandler(ui::EventType::Click, BindWeak([this](ui::EventArgs* args) {
                                return BrowseGameFolder(args);
                              }));
  }
  repair_ = Find(L"btn_repair_game");
  if (repair_) {
    repair_->AttachEventHandler(ui::EventType::Click, BindWeak([this](ui::EventArgs* args) {
                                  return OnRepairClick(args);
                                }));
  }
  Refresh();
}

void TabPageResource::ForgetControls() {
  TabPage::ForgetControls();
  path_ = nullptr;
  find_ = nullptr;
  repair_ = nullptr;
}

void TabPageResource::Refresh() {
  const LauncherModel& model = LauncherModel::Instance();
  const int type = model.CurrentStateType();
  const bool game_stage_busy = type >= kPrepareState && type <= kApplyUpdateState &&
                               model.CurrentStateStage() == UpdateStage::Game;
  // The folder may change while the launcher updates itself, not while the game updates.
  if (find_) find_->SetEnabled(!game_stage_busy && FolderDialog::IsAvailable());
  if (repair_) repair_->SetEnabled(SettingForm::IsUpdateIdle());
}

bool TabPageResource::BrowseGameFolder(ui::EventArgs*) {
  if (!form()) return true;
  auto* dialog = new FolderDialog(
      ui::LanguageTable::Instance().GetString(L"STRING_SELECT_PATH"),
      LauncherModel::Instance().settings.gamePath, form()->GetHWND(),
      BindWeak([this](int result, const std::wstring& path) { OnGameFolderChosen(result, path); }));
  // The runner owns the dialog from here, also when it cannot start it.
  if (!web_comp::AsyncModalRunnerManager::GetInstance()->DoModal(dialog)) {
    QM_LOG(kWarning, "settings: the folder picker could not be started");
  }
  return true;
}

void TabPageResource::OnGameFolderChosen(int ok, const std::wstring& path) {
  if (!ok || !form()) return;
  LauncherModel& model = LauncherModel::Instance();
  if (!model.IsGameInstalled(path)) {
    model.ShowMsgBox(form()->GetHWND(), L"STRING_ERROR_NOTICE", L"STRING_ERROR_INVALID_GAME_PATH",
                     L"", L"STRING_CONFIRM", nullptr, false);
    return;
  }
  if (auto* label = dynamic_cast<ui::Label*>(path_)) label->SetText(path);
  // Saved at once (and published for the worker): it survives a later Cancel.
  form()->settings().gamePath = path;
  model.settings.gamePath = path;
  model.SaveSettings();
  model.LoadGameVersion();
  model.NotifyMainWindow(kMsgRefreshState, 0, 0);
  TrackUiClick(model, "setting_button", "game_path");
}

bool TabPageResource::OnRepairClick(ui::EventArgs*) {
  if (!form()) return true;
  LauncherModel& model = LauncherModel::Instance();
  // The instance lock says whether the game runs, whatever the state of its window: the files
  // are the running game's, and a window out of reach (a game under wine whose bridge is gone)
  // must not let them be deleted or replaced under it.
  if (IsGameRunning()) {
    form()->Cancel();
    model.ShowRunningGame();
    return true;
  }
  if (repair_) repair_->SetEnabled(false);
  form()->Cancel();
  model.RepairGame();
  TrackUiClick(model, "setting_button", "click_repair");
  return true;
}

}  // namespace SettingComponents
