#pragma once

#include "Launcher/forms/setting_tab_page.h"

namespace ui {
class Combo;
class RichEdit;
}  // namespace ui

namespace SettingComponents {

// The general page: language, start at login, close behaviour, automatic update and the two
// speed limits. Every choice goes to the window's copy of the settings.
class TabPageNormal : public TabPage {
 public:
  void InitPage(const std::wstring& pageName, SettingForm* form) override;
  void ForgetControls() override;
  void OnPageScrolled() override;

  // The speed edits: while typing the field never shows more than the highest limit; a commit
  // (focus gone, Return, Escape, Enter) stores a value inside the range.
  void OnSpeedTextChanged(ui::RichEdit* edit);
  void CommitSpeedText(ui::RichEdit* edit);

 private:
  struct SpeedRow {
    const wchar_t* noLimit;
    const wchar_t* limit;
    const wchar_t* edit;
    bool* limitFlag;
    int* speed;
  };
  void InitLanguage();
  void InitSpeedRow(const SpeedRow& row);
  int* SpeedFieldOf(ui::RichEdit* edit);

  ui::Combo* language_ = nullptr;
  ui::RichEdit* downloadSpeed_ = nullptr;
  ui::RichEdit* predlcSpeed_ = nullptr;
};

}  // namespace SettingComponents
