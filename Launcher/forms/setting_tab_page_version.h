#pragma once

#include "Launcher/forms/setting_tab_page.h"

namespace SettingComponents {

// The version page: the launcher's and the game's versions with their update buttons, and the
// service and privacy links.
class TabPageVersion : public TabPage {
 public:
  void InitPage(const std::wstring& pageName, SettingForm* form) override;
  void ForgetControls() override;
  void Refresh() override;

 private:
  bool OnLauncherUpdateClick(ui::EventArgs* args);
  bool OnGameUpdateClick(ui::EventArgs* args);

  ui::Control* launcherUpdate_ = nullptr;
  ui::Control* launcherVersion_ = nullptr;
  ui::Control* gameUpdate_ = nullptr;
  ui::Control* gameVersion_ = nullptr;
};

}  // namespace SettingComponents
