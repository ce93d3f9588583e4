#pragma once

#include <string>

#include "Launcher/forms/setting_tab_page.h"

namespace SettingComponents {

// The game-files page: the game folder (chosen through the desktop's picker and saved at once
// when it holds the game) and repair.
class TabPageResource : public TabPage {
 public:
  void InitPage(const std::wstring& pageName, SettingForm* form) override;
  void ForgetControls() override;
  void Refresh() override;

  // The picker's answer: |ok| 0 for a cancel.
  void OnGameFolderChosen(int ok, const std::wstring& path);

 private:
  bool BrowseGameFolder(ui::EventArgs* args);
  bool OnRepairClick(ui::EventArgs* args);

  ui::Control* path_ = nullptr;
  ui::Control* find_ = nullptr;
  ui::Control* repair_ = nullptr;
};

}  // namespace SettingComponents
