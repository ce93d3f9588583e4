#pragma once

#include <functional>
#include <string>

#include "Launcher/forms/modal_dialog.h"
#include "Launcher/model/launcher_settings.h"

namespace ui {
class ListBox;
}

// The settings window: three tabs over one scrolling list of pages (general, game files,
// version). It edits a copy of the settings; "btn_confirm" or Enter applies the copy (result 1),
// "btn_cancel", "btn_close", Escape and the window manager's close drop it (result 0). The game
// folder, repair, the update buttons and the links act at once. Tab clicks scroll the pages with
// animation while the page list's scroll events are muted; scrolling moves the tab selection.
// Skin "setting/skin.xml" with "setting/tab_label.xml" and "setting/tab_page<n>.xml".
// UI thread only; allocate with new, it owns itself once shown.
class SettingForm : public ModalDialog {
 public:
  static constexpr int kPageCount = 3;

  SettingForm() : ModalDialog("SettingForm", L"setting") {}

  // The update machine lets the player start repairs and updates: no state, or a game-stage
  // state that is not checking, downloading or applying.
  static bool IsUpdateIdle();

  LauncherSettings& settings() { return settings_; }
  int currentTab() const { return currentTab_; }

  void Apply();
  void Cancel();
  void SelectTab(int index);
  // Every page's Refresh (the main window calls it on kMsgRefreshState).
  void RefreshPages();

 protected:
  void OnInitDialog() override;
  void OnButton(const std::wstring& name) override;
  bool OnEscape() override;
  bool OnEnter() override;

 private:
  bool OnTabSelect(ui::EventArgs* args);
  bool OnPagesScroll(ui::EventArgs* args);
  // The labels show |index| as the current tab.
  void MarkTab(int index);
  // Escape and Enter: commit a speed edit that has the focus; outside the download speed, also
  // cancel or apply. True when the key went no further than the edit.
  bool FinishByKey(bool apply);
  // Commits a speed edit that has the focus, and drops the focus.
  void DropFocus();

  ui::ListBox* tabs_ = nullptr;
  ui::ListBox* pages_ = nullptr;
  int currentTab_ = -1;
  LauncherSettings settings_;
};
