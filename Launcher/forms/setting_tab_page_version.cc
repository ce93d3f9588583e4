/*
 * Shows the launcher and game versions and starts their updates. Refresh sets the button states
 * and both labels from the model, and InitPage ends with it so the page is right from the start.
 * An update click reports itself, disables its button, closes the window through Cancel, and only
 * then hands the work to the model, so unsaved edits on the other pages are dropped.
 */
#include "Launcher/forms/setting_tab_page_version.h"

#include "Launcher/forms/setting_form.h"
#include "Launcher/game/game_process.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "analytics/analytics_reports.h"
#include "base/strings/data_format.h"
#include "base/strings/string_util.h"
#include "ui/controls/label.h"
#include "ui/resource/language_table.h"

namespace SettingComponents {

void TabPageVersion::InitPage(const std::wstring& pageName, SettingForm* form) {
  TabPage::InitPage(pageName, form);
  launcherUpdate_ = Find(L"btn_launcher_update");
  launcherVersion_ = Find(L"label_launcher_version");
  gameUpdate_ = Find(L"btn_game_update");
  gameVersion_ = Find(L"label_game_version");
  if (launcherUpdate_) {
    launcherUpdate_->AttachEventHandler(ui::EventType::Click, BindWeak([this](ui::EventArgs* a) {
                                          return OnLauncherUpdateClick(a);
                                        }));
  }
  if (gameUpdate_) {
    gameUpdate_->AttachEventHandler(
        ui::EventType::Click, BindWeak([this](ui::EventArgs* a) { return OnGameUpdateClick(a); }));
  }
  for (ui::Control* label : {launcherVersion_, gameVersion_}) {
    if (auto* text = dynamic_cast<ui::Label*>(label)) text->SetText(L"");
  }
  // Pairs each button with the key that OpenLink expects. A button missing from the skin skips
  // only its own link.
  for (auto [name, link] :
       {std::pair{L"btn_agreement", "Service"}, std::pair{L"btn_privacy", "Privacy"}}) {
    ui::Control* button = Find(name);
    if (!button) continue;
    // The handler outlives this loop pass and needs a string of its own; before C++20 a lambda
    // cannot capture a structured binding such as link either.
    const std::string key = link;
    button->AttachEventHandler(ui::EventType::Click, BindWeak([key](ui::EventArgs*) {
                                 LauncherModel::Instance().OpenLink(key, true);
                                 return true;
                               }));
  }
  Refresh();
}

void TabPageVersion::ForgetControls() {
  TabPage::ForgetControls();
  launcherUpdate_ = nullptr;
  launcherVersion_ = nullptr;
  gameUpdate_ = nullptr;
  gameVersion_ = nullptr;
}

void TabPageVersion::Refresh() {
  const bool idle = SettingForm::IsUpdateIdle();
  for (ui::Control* button : {launcherUpdate_, gameUpdate_}) {
    if (button) button->SetEnabled(idle);
  }
  // One snapshot feeds both labels, so the two versions come from the same read of the model.
  const LauncherModel::UiSnapshot snapshot = LauncherModel::Instance().GetUiSnapshot();
  const std::wstring format = ui::LanguageTable::Instance().GetString(L"STRING_VERSION_LABEL");
  if (auto* label = dynamic_cast<ui::Label*>(launcherVersion_)) {
    label->SetText(FormatText(format, Utf8ToWide(snapshot.launcherVersion)));
  }
  if (auto* label = dynamic_cast<ui::Label*>(gameVersion_)) {
    label->SetText(FormatText(format, Utf8ToWide(snapshot.displayGameVersion)));
  }
}

bool TabPageVersion::OnLauncherUpdateClick(ui::EventArgs*) {
  if (!form()) return true;
  LauncherModel& model = LauncherModel::Instance();
  TrackLauncherDetail(model, "21", "", "", "");
  TrackAttribution(model, "click_launch_update_launcher", "", "", "");
  // Disabled before the window closes, so a second click cannot start another check.
  if (launcherUpdate_) launcherUpdate_->SetEnabled(false);
  form()->Cancel();
  // Only the model is used after Cancel, since the window and this page may already be on their
  // way out.
  model.RestartUpdateCheck();
  return true;
}

bool TabPageVersion::OnGameUpdateClick(ui::EventArgs*) {
  if (!form()) return true;
  LauncherModel& model = LauncherModel::Instance();
  // The instance lock says whether the game runs, whatever the state of its window: the files
  // are the running game's, and a window out of reach (a game under wine whose bridge is gone)
  // must not let them be deleted or replaced under it.
  if (IsGameRunning()) {
    // A running game ends the click here: settings close, the game is shown, and neither the
    // reports nor the check below run.
    form()->Cancel();
    model.ShowRunningGame();
    return true;
  }
  TrackLauncherDetail(model, "20", "", "", "");
  TrackAttribution(model, "click_launch_update_game", "", "", "");
  if (gameUpdate_) gameUpdate_->SetEnabled(false);
  form()->Cancel();
  model.StartGameCheck(true, true);
  return true;
}

}  // namespace SettingComponents
