// The main window's pre-download panels, carousel, news tabs and settings window: the parts of
// MainForm that live beside their own classes.
#include <memory>

#include "Launcher/forms/main_carousel.h"
#include "Launcher/forms/main_form.h"
#include "Launcher/forms/setting_form.h"
#include "Launcher/forms/tab_predlc.h"
#include "Launcher/forms/tab_predlc_before.h"
#include "Launcher/forms/tab_predlc_download.h"
#include "Launcher/forms/tab_predlc_finish.h"
#include "Launcher/game/game_process.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "platform/window_constants.h"
#include "platform/window_messages.h"
#include "ui/controls/tab_box.h"
#include "ui/core/global_manager.h"

using MainComponents::TabPreDlc;
using MainComponents::TabPreDlcDownload;

namespace {

// The rule of the automatic update: whether an offered update would start by itself now.
bool AutomaticUpdateWouldStart() {
  const LauncherModel& model = LauncherModel::Instance();
  // The tests stop at the first that fails, so IsGameRunning is asked only when the setting, the
  // error flag and the message box all allow a start.
  return model.settings.autoUpdate && !model.errorShown.load() && !model.msgBoxOpen.load() &&
         !IsGameRunning();
}

// A form still fading out after its close is not the open one: a refresh or a cancel meant for the
// settings window the player sees must not go to it.
SettingForm* OpenSettingForm() {
  // The cast skips windows of other kinds. With no settings window open the result is null, and
  // both callers then do nothing.
  for (ui::Window* window : ui::GlobalManager::windows()) {
    auto* form = dynamic_cast<SettingForm*>(window);
    if (form && !form->IsClosing()) return form;
  }
  return nullptr;
}

}  // namespace

// --- carousel and news tabs ----------------------------------------------------------------

void MainForm::InitCarousel() {
  carousel_ = std::make_unique<MainCarousel>();
  carousel_->InitCarousel(this);
}

void MainForm::InitNewsTabs() {
  // Needs InitCarousel first: until that has made the object, this and the build and clear methods
  // below silently do nothing.
  if (carousel_) carousel_->InitNewsTabs(this);
}

void MainForm::BuildCarousel() {
  if (carousel_) carousel_->BuildCarousel();
}

void MainForm::BuildNewsTabs() {
  if (carousel_) carousel_->BuildNewsTabs();
}

void MainForm::ClearCarousel() {
  if (carousel_) carousel_->ClearCarousel();
}

void MainForm::ClearNewsTabs() {
  if (!carousel_) return;
  // One object serves both the carousel and the news tabs, so this ends both. ClearCarousel has to
  // run earlier if it is wanted, because afterwards it finds no object; only InitCarousel makes a
  // new one.
  carousel_->Clear();
  carousel_.reset();
}

// --- pre-download panels -------------------------------------------------------------------

void MainForm::InitPreDownloadPanels() {
  if (!preDownloadTabs_) return;
  const struct {
    TabPreDlc* page;
    const wchar_t* skin;
  } pages[] = {
      {new TabPreDlc, L"main/tab_predlc_none.xml"},
      {new MainComponents::TabPreDlcBefore, L"main/tab_predlc_before.xml"},
      {new TabPreDlcDownload, L"main/tab_predlc_download.xml"},
      {new MainComponents::TabPreDlcFinish, L"main/tab_predlc_finish.xml"},
  };
  // A page's place in the array becomes its index in the tab box. The order must match the page
  // numbers of TabPreDlc, because SelectPreDownloadPanel passes such a number straight to
  // SelectItem and AnimatePreDownloadPanel fetches the download page by kPageDownload.
  int index = 0;
  for (const auto& page : pages) {
    page.page->SetAnchor(preDownloadTabs_);
    // Not cached: each page is built once.
    ui::GlobalManager::FillBoxFromXml(page.page, page.skin, nullptr);
    preDownloadTabs_->AddAt(page.page, index++);
    page.page->InitPanel();
  }
  preDownloadTabs_->SelectItem(TabPreDlc::kPageNone);
}

namespace {

// Null when there is no tab box or the selected item is not a TabPreDlc, so callers test the
// result instead of testing preDownloadTabs_ themselves.
TabPreDlc* CurrentPage(ui::TabBox* tabs) {
  return tabs ? dynamic_cast<TabPreDlc*>(tabs->GetItemAt(tabs->GetCurSel())) : nullptr;
}

}  // namespace

void MainForm::SelectPreDownloadPanel(platform::WParam page, platform::LParam value) {
  if (!preDownloadTabs_) return;
  // -1 (a check stopped the pre-download) keeps the page and resets it.
  const auto number = static_cast<std::int64_t>(page);
  // WParam is unsigned, so -1 arrives as a huge value; the signed cast above turns it back into
  // -1, which fails the first test. Numbers from kPageCount upwards fail the second, and they too
  // leave the selection alone.
  if (number >= 0 && number < TabPreDlc::kPageCount) {
    preDownloadTabs_->SelectItem(static_cast<int>(number));
  }
  // Looked up after the selection, so |value| reaches the page just switched to, or the old one
  // when the number was out of range.
  if (TabPreDlc* current = CurrentPage(preDownloadTabs_)) current->Refresh(static_cast<int>(value));
}

void MainForm::RefreshPreDownloadPercent() {
  // Unlike SelectPreDownloadPanel, this neither switches the page nor hands it a new value.
  if (TabPreDlc* current = CurrentPage(preDownloadTabs_)) {
    current->Refresh(TabPreDlc::kRefreshTextsOnly);
  }
}

void MainForm::ForgetPreDownloadPanels() {
  if (!preDownloadTabs_) return;
  // Each page drops its control pointers before RemoveAll takes the pages out of the box. Clearing
  // preDownloadTabs_ last turns later selections, refreshes and animation into no-ops, while the
  // game's queries still get their "none" or zero answers.
  for (int i = 0; i < preDownloadTabs_->GetCount(); ++i) {
    if (auto* page = dynamic_cast<TabPreDlc*>(preDownloadTabs_->GetItemAt(i))) {
      page->ForgetControls();
    }
  }
  preDownloadTabs_->RemoveAll();
  preDownloadTabs_ = nullptr;
}

void MainForm::OnPreDownloadMessage(platform::MessageId message, platform::WParam wparam,
                                    platform::LParam lparam) {
  // The cast doubles as the filter: while another page is selected the message is dropped, not
  // kept for later.
  auto* download = dynamic_cast<TabPreDlcDownload*>(CurrentPage(preDownloadTabs_));
  if (!download) return;
  switch (message) {
    case kMsgDownloadSpeed:
      download->ShowSpeed(static_cast<std::int64_t>(wparam), lparam);
      break;
    case kMsgDownloadProgress:
      download->ShowProgress(static_cast<std::int64_t>(wparam), lparam);
      break;
    case kMsgDownloadPaused:
      download->ShowPauseState(lparam);
      break;
    default:
      break;
  }
}

void MainForm::AnimatePreDownloadPanel() {
  if (!preDownloadTabs_) return;
  // Returning here keeps the popup open while the download page is selected; only the path below
  // closes it.
  if (auto* download = dynamic_cast<TabPreDlcDownload*>(CurrentPage(preDownloadTabs_))) {
    download->AnimateTitle();
    return;
  }
  // Another page shows: the download page's popup has nothing to hover over.
  if (auto* download =
          dynamic_cast<TabPreDlcDownload*>(preDownloadTabs_->GetItemAt(TabPreDlc::kPageDownload))) {
    download->ClosePopup();
  }
}

void MainForm::ReportPreDownloadStateToGame() {
  // The page answers for itself. The fallback still sends the game a state when the panels are not
  // built or are already forgotten.
  if (TabPreDlc* current = CurrentPage(preDownloadTabs_)) {
    current->ReportStatusToGame();
    return;
  }
  LauncherModel::Instance().NotifyGame(kMsgGamePreDownloadState, 0, kGamePreDownloadNone);
}

void MainForm::ReportPreDownloadProgressToGame() {
  // The total travels in the first parameter and the amount done in the second. Both are 0 unless
  // the download page is the selected one.
  auto* download = dynamic_cast<TabPreDlcDownload*>(CurrentPage(preDownloadTabs_));
  LauncherModel::Instance().NotifyGame(
      kMsgGamePreDownloadProgress, download ? static_cast<platform::WParam>(download->total()) : 0,
      download ? download->done() : 0);
}

void MainForm::ReportPreDownloadSpeedToGame() {
  auto* download = dynamic_cast<TabPreDlcDownload*>(CurrentPage(preDownloadTabs_));
  // The null test must stay first, as status() is called through the same pointer. A busy main
  // update, paused downloads or a negative status all report 0 seconds left and 0 speed, so the
  // game does not get figures from a download that is standing still.
  if (!download || TabPreDlc::IsMainUpdateBusy() || TabPreDlc::AreDownloadsPaused() ||
      download->status() < 0) {
    LauncherModel::Instance().NotifyGame(kMsgGamePreDownloadSpeed, 0, 0);
    return;
  }
  LauncherModel::Instance().NotifyGame(kMsgGamePreDownloadSpeed,
                                       static_cast<platform::WParam>(download->secondsLeft()),
                                       download->speed());
}

// --- settings window -----------------------------------------------------------------------

void MainForm::OpenSettingsWindow() {
  // Taken before the window opens and copied into the callback, which compares it with the rule's
  // value at the end. With the setting off it is false; if the player turns it on and nothing else
  // blocks, the rule becomes true and the button is refreshed. If it was true already, nothing is
  // started a second time. The whole rule is compared, so a game that ended meanwhile counts as
  // well.
  const bool would_start_before = AutomaticUpdateWouldStart();
  auto* form = new SettingForm;
  // A window that cannot be made loses the click.
  form->ShowModal(GetHWND(), BindWeak([this, would_start_before](int result) {
                    // The player has just switched automatic update on: start the waiting update.
                    if (result != 0 && !would_start_before && AutomaticUpdateWouldStart()) {
                      RefreshMainButton();
                    }
                  }));
}

void MainForm::RefreshSettingsWindow() {
  if (SettingForm* form = OpenSettingForm()) form->RefreshPages();
}

void MainForm::CancelSettingsWindow() {
  if (SettingForm* form = OpenSettingForm()) {
    // Sent as a system command instead of calling Close, so the form applies its own rule for a
    // window close.
    platform::SendWindowMessage(form->GetHWND(), platform::WM_SYSCOMMAND, platform::SC_CLOSE, 0);
  }
}
