/*
 * Edits a copy of the launcher's settings on pages stacked in one scrolling list, with a tab strip
 * that both drives the scroll position and follows it. OnInitDialog takes the copy and builds tabs
 * and pages; only Apply hands the copy back to the model, and Cancel drops it. A tab click runs
 * through OnTabSelect and SelectTab into an animated scroll, while a scroll of the pages runs
 * through OnPagesScroll into MarkTab. currentTab_ remembers the marked tab, so scrolling within
 * one page marks nothing again.
 */
#include "Launcher/forms/setting_form.h"

#include <utility>

#include "Launcher/forms/setting_tab_label.h"
#include "Launcher/forms/setting_tab_page_normal.h"
#include "Launcher/forms/setting_tab_page_resource.h"
#include "Launcher/forms/setting_tab_page_version.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/model/update_state.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "platform/window_system.h"
#include "ui/controls/label.h"
#include "ui/controls/list_box.h"
#include "ui/controls/rich_edit.h"
#include "ui/core/global_manager.h"
#include "ui/core/skin_builder.h"
#include "ui/resource/language_table.h"

namespace {

constexpr const wchar_t* kTabNames[SettingForm::kPageCount] = {
    L"STRING_TAB_NORMAL", L"STRING_TAB_RESOURCE", L"STRING_TAB_VERSION"};

// The order must match kTabNames and the numbered tab_page skins, since one index picks all three.
SettingComponents::TabPage* MakePage(int index) {
  switch (index) {
    case 0:
      return new SettingComponents::TabPageNormal;
    case 1:
      return new SettingComponents::TabPageResource;
    default:
      return new SettingComponents::TabPageVersion;
  }
}

}  // namespace

// Idle means no current state (a negative type), or the game stage with a type outside
// kPrepareState to kApplyUpdateState, both ends included. In any other stage a type of 0 or more
// counts as busy.
bool SettingForm::IsUpdateIdle() {
  const LauncherModel& model = LauncherModel::Instance();
  const int type = model.CurrentStateType();
  if (type < 0) return true;
  return model.CurrentStateStage() == UpdateStage::Game &&
         !(type >= kPrepareState && type <= kApplyUpdateState);
}

void SettingForm::OnInitDialog() {
  // Copied before the pages are made, so the values are in place when InitPage receives this form.
  settings_ = LauncherModel::Instance().settings;
  tabs_ = dynamic_cast<ui::ListBox*>(FindControlByName(L"setting_btns"));
  if (tabs_) {
    tabs_->AttachEventHandler(ui::EventType::Select,
                              BindWeak([this](ui::EventArgs* args) { return OnTabSelect(args); }));
  }
  pages_ = dynamic_cast<ui::ListBox*>(FindControlByName(L"setting_pages"));
  if (pages_) {
    pages_->SetKeyboardEnabled(false);
    pages_->AttachEventHandler(ui::EventType::ScrollChange,
                               BindWeak([this](ui::EventArgs* a) { return OnPagesScroll(a); }));
  }
  // Matches no tab, so a scroll event during set-up would still mark one; SelectTab(0) sets the
  // real value at the end.
  currentTab_ = -1;
  for (int i = 0; i < kPageCount; ++i) {
    // The index as text names the tab and the page and picks the page's skin: 1 loads
    // "setting/tab_page1.xml".
    const std::wstring name = std::to_wstring(i);
    if (tabs_) {
      auto* label = new SettingComponents::TabLabel;
      ui::GlobalManager::FillBoxFromXmlCached(label, L"setting/tab_label.xml",
                                              ui::GlobalManager::GetCreateControlCallback());
      tabs_->AddAt(label, i);
      label->SetName(name);
      std::wstring wanted = L"tab_name";
      label->tabName = label->FindControl(&ui::Window::FindSubControl, &wanted, 0);
      // A literal text: the tab names stay as they are when the language changes later.
      if (auto* text = dynamic_cast<ui::Label*>(label->tabName)) {
        text->SetText(ui::LanguageTable::Instance().GetString(kTabNames[i]));
      }
    }
    if (pages_) {
      SettingComponents::TabPage* page = MakePage(i);
      ui::GlobalManager::FillBoxFromXml(page, L"setting/tab_page" + name + L".xml",
                                        ui::GlobalManager::GetCreateControlCallback());
      pages_->AddAt(page, i);
      // Called once the page is filled and in the list, so the controls from its skin exist by
      // then.
      page->InitPage(name, this);
    }
  }
  if (tabs_) tabs_->SelectItem(0, false, false);
  if (pages_) pages_->SelectItem(0, false, false);
  if (GetRoot()) GetRoot()->Invalidate();
  SelectTab(0);
}

// Changes the tabs without scrolling the pages itself, so both directions can share it: SelectTab
// before it scrolls, OnPagesScroll after a scroll.
void SettingForm::MarkTab(int index) {
  if (!tabs_) return;
  for (int i = 0; i < tabs_->GetCount(); ++i) {
    auto* label = dynamic_cast<SettingComponents::TabLabel*>(tabs_->GetItemAt(i));
    if (!label) continue;
    if (i == index) {
      tabs_->SelectItem(i, false, false);
    } else {
      label->ClearSelectedFlag();
      label->Invalidate();
    }
    // The selected name uses the label's disabled colour.
    if (label->tabName) label->tabName->SetEnabled(i != index);
  }
}

void SettingForm::SelectTab(int index) {
  if (index < 0 || index >= kPageCount) return;
  MarkTab(index);
  if (pages_) {
    const int y = pages_->GetScrollPos().y;
    // An index with no recorded offset falls back to 0, the top of the list.
    const int t = index < static_cast<int>(pages_->childOffsets.size())
                      ? pages_->childOffsets[static_cast<size_t>(index)]
                      : 0;
    // The list moves by the distance, not to a position. With offsets 0, 400 and 900 and y at 400,
    // tab 2 goes down by 500 and tab 0 goes up by 400.
    if (t > y) {
      pages_->LineDown(t - y, true);
    } else {
      pages_->LineUp(y - t, true);
    }
  }
  currentTab_ = index;
}

bool SettingForm::OnTabSelect(ui::EventArgs*) {
  if (!tabs_) return false;
  // Mute the pages' scroll events until the animation ends, or the tabs would follow it.
  if (pages_) pages_->scrollChangeMuted = true;
  SelectTab(tabs_->GetCurSel());
  return false;
}

bool SettingForm::OnPagesScroll(ui::EventArgs*) {
  if (!pages_) return false;
  // The page told about the scroll is the list's selected one, or the first when none is selected;
  // it need not be the tab worked out below.
  if (auto* page = dynamic_cast<SettingComponents::TabPage*>(
          pages_->GetItemAt(pages_->GetCurSel() < 0 ? 0 : pages_->GetCurSel()))) {
    page->OnPageScrolled();
  }
  const int y = pages_->GetScrollPos().y;
  int tab = 0;
  // Searches from the last page back for the first offset not beyond the scroll position: with
  // offsets 0, 400 and 900, y = 650 gives tab 1. With no match, or no offsets yet, tab 0 stays.
  for (int i = static_cast<int>(pages_->childOffsets.size()) - 1; i >= 0; --i) {
    if (pages_->childOffsets[static_cast<size_t>(i)] <= y) {
      tab = i;
      break;
    }
  }
  if (tab >= kPageCount) tab = kPageCount - 1;
  if (tab != currentTab_) {
    MarkTab(tab);
    currentTab_ = tab;
  }
  return false;
}

void SettingForm::RefreshPages() {
  if (!pages_) return;
  for (int i = 0; i < pages_->GetCount(); ++i) {
    if (auto* page = dynamic_cast<SettingComponents::TabPage*>(pages_->GetItemAt(i))) {
      page->Refresh();
    }
  }
}

void SettingForm::OnButton(const std::wstring& name) {
  if (name == L"btn_confirm") Apply();
  if (name == L"btn_cancel") Cancel();
}

void SettingForm::DropFocus() {
  ui::Control* focused = GetFocusedControl();
  if (!focused) return;
  // Losing the focus commits a speed edit.
  if (auto* edit = dynamic_cast<ui::RichEdit*>(focused); edit && pages_) {
    // Item 0 is the TabPageNormal that MakePage builds for index 0. It gets the commit for
    // whichever rich edit has the focus, so moving that page means changing this index.
    if (auto* page = dynamic_cast<SettingComponents::TabPageNormal*>(pages_->GetItemAt(0))) {
      page->CommitSpeedText(edit);
    }
  }
  SetFocusedControl(nullptr);
}

bool SettingForm::OnEscape() { return FinishByKey(false); }

bool SettingForm::OnEnter() { return FinishByKey(true); }

bool SettingForm::FinishByKey(bool apply) {
  const ui::Control* focused = GetFocusedControl();
  // Worked out before DropFocus, which clears the focused control that this test needs.
  const bool inDownloadSpeed = focused && focused->GetName() == L"text_speed";
  DropFocus();
  // In the download speed the key only commits it. Everywhere else, the pre-download speed
  // included, it also applies (Enter) or cancels (Escape) the window.
  if (inDownloadSpeed) return true;
  if (apply) {
    Apply();
  } else {
    Cancel();
  }
  // False lets the key travel on, though DropFocus has already taken the focus from the control
  // that had it.
  return false;
}

void SettingForm::Apply() {
  // The edited copy is taken only as the window's one ending.
  if (Ended()) return;
  // Applied before Finish, so the model has been handed the settings before the callback gets its
  // 1. Finish ignores a repeat by itself, but this call comes ahead of it, so without the check
  // above a second Enter during the fade-out would apply again.
  LauncherModel::Instance().ApplySettings(settings_);
  Finish(DialogEnding::WithAnswer(1));
}

// Needs no check of its own, since a second Finish does nothing and the model has not been
// touched.
void SettingForm::Cancel() { Finish(DialogEnding::WithAnswer(0)); }
