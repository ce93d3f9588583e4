/*
 * Runs the launcher's main window: it finds the skin's controls, fills them from LauncherModel and
 * reacts to clicks and window messages, all on the UI thread. Launcher messages pass from
 * HandleMessage to HandleLauncherMessage, which updates the panel or button concerned; what is
 * left goes to the framework. RefreshMainButton turns the update state into the main button's text
 * id, and OnMainButtonClick later picks its action from that id. A close request goes through
 * RequestClose and FinishClose, which send either the hide or the exit message, and exit ends in
 * OnClose. There the control pointers are nulled, so the null checks throughout also cover calls
 * that come late.
 */
#include "Launcher/forms/main_form.h"

#include <atomic>
#include <list>

#include "Launcher/forms/app_icon.h"
#include "Launcher/forms/cef_dummy_control.h"
#include "Launcher/forms/main_form_actions.h"
#include "Launcher/forms/setting_form.h"
#include "Launcher/forms/tab_asset.h"
#include "Launcher/forms/tab_asset_check.h"
#include "Launcher/forms/tab_asset_download.h"
#include "Launcher/forms/tab_asset_setup.h"
#include "Launcher/game/game_process.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/launcher_requests.h"
#include "Launcher/game/update_state.h"
#include "Launcher/game/window_messenger.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/md5.h"
#include "analytics/analytics_reports.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "browser/cef_control.h"
#include "browser/cef_control_base.h"
#include "browser/cef_manager.h"
#include "browser/cef_native_control.h"
#include "platform/quit_message.h"
#include "platform/window_constants.h"
#include "platform/window_messages.h"
#include "platform/window_system.h"
#include "ui/controls/tab_box.h"
#include "ui/core/global_manager.h"
#include "ui/core/hbox.h"
#include "ui/resource/language_table.h"
#include "update/download/downloader.h"
#include "update/predownload/predownload_state.h"

namespace {

// Null until a handler is set; leaving then just closes the window. Atomic, so that it may be set
// on another thread than the one that reads it.
std::atomic<MainForm::ExitRequestHandler> exitRequestHandler{nullptr};

// The asset pages, in tab order.
enum AssetPage { kAssetNone = 0, kAssetSetup = 1, kAssetDownload = 2, kAssetCheck = 3 };

// A balloon request of another program (WM_COPYDATA), for the tray icon.
constexpr platform::MessageId kWmCopyData = 0x004A;

// The jump-link keys of the community forums start with this; the analytics name is the rest.
constexpr const char* kForumKeyPrefix = "Forum_";

// Gives null for a missing tab box and for a page that is no TabAsset, so callers need only test
// the result.
MainComponents::TabAsset* CurrentAssetPage(ui::TabBox* tabs) {
  if (!tabs) return nullptr;
  return dynamic_cast<MainComponents::TabAsset*>(tabs->GetItemAt(tabs->GetCurSel()));
}

}  // namespace

void MainForm::SetExitRequestHandler(ExitRequestHandler handler) {
  exitRequestHandler.store(handler);
}

// --- building ------------------------------------------------------------------------------

ui::Control* MainForm::CreateCustomControl(const std::wstring& className) {
  if (className != L"CefControl") return nullptr;
  // The skin's "CefControl" element becomes one of three controls: a placeholder without the
  // runtime, an off-screen view, or a native one.
  web_comp::CefManager* manager = web_comp::CefManager::GetInstance();
  // Without the browser runtime the skin keeps the place, and no page is loaded.
  if (!manager->IsInitialized()) return new MainComponents::CefDummyControl;
  web_comp::CefControl* view =
      manager->IsOffScreenMode() ? new web_comp::CefControl : new web_comp::CefNativeControl;
  // The callbacks are in place before the control makes its browser.
  view->LoadEndCallback = BindWeak([this](int status) { OnWebViewLoadEnd(status); });
  // A static method, so it is not bound to this window's life and takes all it needs from the
  // model.
  view->PopupUrlCallback = &MainForm::OnWebViewPopup;
  if (manager->IsOffScreenMode()) {
    view->SetTransparentPainting(true);
    // Not 255: the view always paints through its own layer.
    view->SetAlpha(254);
    view->Invalidate();
  }
  return view;
}

// Controls are looked up before the model learns this window's handle, so messages sent through
// the model find the form already built. A control the skin lacks stays null and its part is
// skipped.
void MainForm::OnInitWindow() {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  // The task bar and Alt+Tab show our icon, not a blank one, from the first frame.
  SetAppWindowIcon(GetHWND());
  if (auto* root = dynamic_cast<ui::Box*>(GetRoot())) {
    // Clicks of child controls bubble up to the root, so one handler there serves buttons that
    // have none of their own, such as the settings button.
    root->AttachBubbledEventHandler(
        ui::EventType::Click, BindWeak([this](ui::EventArgs* args) { return OnRootClick(args); }));
  }
  closeButton_ = dynamic_cast<ui::Button*>(FindControlByName(L"btn_close"));
  if (closeButton_) {
    closeButton_->AttachEventHandler(ui::EventType::Click, BindWeak([this](ui::EventArgs* args) {
                                       // The name is compared so that only the button's own click
                                       // closes the window.
                                       if (args->sender && args->sender->GetName() == L"btn_close")
                                         RequestClose();
                                       return true;
                                     }));
  }
  InitTitles();
  InitCarousel();
  InitNewsTabs();
  InitAssetPanels();
  preDownloadTabs_ = dynamic_cast<ui::TabBox*>(FindControlByName(L"tab_predlc"));
  InitPreDownloadPanels();
  posterFrame_ = dynamic_cast<ui::Box*>(FindControlByName(L"poster_frame"));
  InitWebView();
  jumpLinks_ = dynamic_cast<ui::HBox*>(FindControlByName(L"jump_links"));
  BuildJumpLinks();
  LauncherModel::Instance().SetMainWindow(GetHWND());
  InitTray();
  QM_LOG(kInfo, "launcher: main window 0x%lx created", GetHWND());
}

// --- the message table ---------------------------------------------------------------------

platform::LResult MainForm::HandleMessage(platform::MessageId message, platform::WParam wparam,
                                          platform::LParam lparam) {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  // Launcher messages are answered with 0 and never reach the framework; the rest take the normal
  // way.
  if (HandleLauncherMessage(message, wparam, lparam)) return 0;
  const platform::LResult result = ui::WindowImplBase::HandleMessage(message, wparam, lparam);
  // The moment a player first sees the launcher; the start-up benchmark waits for this line.
  if (message == platform::WM_PAINT && !firstFramePresented_) {
    // Set at once, so that the block runs for one paint only. The framework has already handled
    // that paint above, which is why there is a frame to wait for.
    firstFramePresented_ = true;
    // A present returns once its pixels are on their way: the line tells the moment the server
    // has put them in the window. Once per run, one round trip.
    platform::FinishPresents();
    QM_LOG(kInfo, "launcher: the main window's first frame is presented");
    LauncherModel::Instance().mainWindowShown.store(true);
    // The browser is started only now, so its start-up does not hold back the first frame.
    web_comp::CefManager::GetInstance()->StartBrowser();
    if (activateAfterFirstFrame_) {
      activateAfterFirstFrame_ = false;
      // Hidden to the tray (or minimised) since that frame: the player's or the game's choice
      // stands.
      base::ThreadRegistry::PostTask(
          kMainThreadId, BindWeak([this] {
            // Checked when the task runs, not when it is posted, because the window may be hidden
            // or minimised in between.
            if (platform::IsWindowVisible(GetHWND()) && !platform::IsIconic(GetHWND())) {
              ShowWindow(true, true);
            }
          }));
    }
  }
  return result;
}

// Returns true when the message is dealt with; false passes it on to the framework.
bool MainForm::HandleLauncherMessage(platform::MessageId message, platform::WParam wparam,
                                     platform::LParam lparam) {
  LauncherModel& model = LauncherModel::Instance();
  // Handled ahead of the tray and the log, as it comes with each animation step and concerns
  // neither.
  if (message == kMsgAnimationTick) {
    if (++ticks_ == 1) QM_LOG(kInfo, "launcher: first UI tick");
    AnimatePreDownloadPanel();
    return true;
  }
  // The tray icon is asked first. A WM_COMMAND it does not take falls through to the default case
  // and so reaches the framework.
  if (tray_ &&
      (message == kMsgTrayNotify || message == platform::WM_COMMAND || message == kWmCopyData) &&
      tray_->HandleMessage(message, wparam, lparam)) {
    return true;
  }
  if (message >= kMsgTrayNotify && message <= kMsgBecameTopWindow) {
    // Progress and refresh messages come many times a second: only a debugging reader wants them.
    QM_LOG(kVerbose, "main window message %s (%llu, %lld)", LauncherMessageName(message),
           static_cast<unsigned long long>(wparam), static_cast<long long>(lparam));
  }
  switch (message) {
    case kWmCopyData:
    case kMsgTrayNotify:
      // Without a tray icon there is nothing to show or open.
      return true;
    case kMsgShowMainWindow:
      ShowMainWindow(wparam, lparam);
      return true;
    case kMsgHideToTray:
      HideToTray();
      return true;
    case kMsgExitLauncher:
      ExitLauncher();
      return true;
    case kMsgReleaseHover:
      return true;
    // Comes often, so the news page is loaded again only if its address has changed; an
    // unconditional load would restart the page each time.
    case kMsgRefreshState:
      RefreshTitles();
      LoadNewsPageWhenAddressChanged();
      RefreshMainButton();
      RefreshSettingsWindow();
      return true;
    case kMsgCheckProgress:
      ShowCheckProgress(wparam, lparam);
      return true;
    case kMsgDownloadSpeed:
      OnDownloadSpeed(wparam, lparam);
      return true;
    case kMsgDownloadProgress:
      OnDownloadProgress(wparam, lparam);
      return true;
    case kMsgDownloadPaused:
      OnDownloadPaused(lparam);
      return true;
    // A new configuration may change any of the lists, so here everything built from them is
    // rebuilt and the page is loaded without comparing addresses.
    case kMsgConfigReloaded:
      RefreshTitles();
      BuildCarousel();
      BuildNewsTabs();
      LoadNewsPage();
      RefreshMainButton();
      RefreshPreDownloadPercent();
      BuildJumpLinks();
      return true;
    // Renews only the posters, news and web page; titles, links and the main button are left as
    // they are.
    case kMsgPeriodicRefresh:
      BuildCarousel();
      BuildNewsTabs();
      LoadNewsPage();
      return true;
    case kMsgGameUpdateAvailable:
      RefreshMainButton();
      return true;
    case kMsgPreDownloadPanel:
      SelectPreDownloadPanel(wparam, lparam);
      return true;
    case kMsgGameRegister:
      RegisterGameWindow(static_cast<platform::WindowHandle>(lparam));
      return true;
    case kMsgGameGetPreDownloadState:
      model.messenger().AnswerGame(message, [this] { ReportPreDownloadStateToGame(); });
      return true;
    case kMsgGameGetPreDownloadProgress:
      model.messenger().AnswerGame(message, [this] { ReportPreDownloadProgressToGame(); });
      return true;
    case kMsgGameGetPreDownloadSpeed:
      model.messenger().AnswerGame(message, [this] { ReportPreDownloadSpeedToGame(); });
      return true;
    case kMsgGamePing:
      // The game gets its own message id back, with both parameters 0, as the sign of life.
      model.messenger().AnswerGame(message, [&model] { model.NotifyGame(kMsgGamePing, 0, 0); });
      return true;
    case kMsgBecameTopWindow:
      OnBecameTopWindow();
      return true;
    default:
      return false;
  }
}

// The current state's type and stage are published as one atomic word whenever the worker
// installs a state, so these reads never meet a state being replaced.
bool MainForm::MayStartCheck() {
  // A negative type means that no state is installed, so nothing is running that a new check could
  // disturb. Otherwise the update must be in its Game stage and either be entering the game or
  // have ended in an exception.
  const LauncherModel& model = LauncherModel::Instance();
  const int type = model.CurrentStateType();
  if (type < 0) return true;
  return model.CurrentStateStage() == UpdateStage::Game &&
         (type == kEnterGameState || type == kExceptionState);
}

bool MainForm::PreDownloadDownloading() {
  // The main update and the pre-download send the same speed, progress and pause messages; this
  // test decides which panel they belong to.
  return LauncherModel::Instance().GetUiSnapshot().preDownloadStep == kPreDownloadDownloading;
}

void MainForm::ShowMainWindow(platform::WParam wparam, platform::LParam lparam) {
  const platform::WindowHandle self = GetHWND();
  // SW_SHOW would leave a minimised window minimised, so that case is restored instead.
  platform::ShowWindow(self, platform::IsIconic(self) ? platform::SW_RESTORE : platform::SW_SHOW);
  platform::SetForegroundWindow(self);
  // The window may have been hidden by a click on this button, which would then come back still
  // drawn as hovered.
  if (closeButton_) {
    closeButton_->SetState(ui::kControlStateNormal);
    closeButton_->SetHotAlpha(0);
    closeButton_->Invalidate();
  }
  LauncherModel& model = LauncherModel::Instance();
  // wparam chooses what follows the showing: 1 starts a game check, with lparam 1 passed on as its
  // first flag, and 2 restarts the update check. Other values only show the window, and neither
  // check starts while MayStartCheck refuses.
  if (wparam == 1 && MayStartCheck()) model.StartGameCheck(lparam == 1, false);
  if (wparam == 2 && MayStartCheck()) model.RestartUpdateCheck();
}

void MainForm::HideToTray() {
  // The settings window is closed first, so it does not stay on screen without its main window.
  CancelSettingsWindow();
  // Without a tray icon a hidden window could never be reached again: it goes to the taskbar.
  if (HasTrayIcon()) {
    ShowWindow(false, false);
  } else {
    platform::ShowWindow(GetHWND(), platform::SW_MINIMIZE);
  }
}

void MainForm::ExitLauncher() {
  // The handler is loaded once into a local, so the pointer tested is the one called even if it is
  // replaced meanwhile. It runs before Close, while the window still exists.
  if (ExitRequestHandler handler = exitRequestHandler.load()) handler();
  Close(0);
}

void MainForm::OnDownloadSpeed(platform::WParam wparam, platform::LParam lparam) {
  if (PreDownloadDownloading()) {
    OnPreDownloadMessage(kMsgDownloadSpeed, wparam, lparam);
    return;
  }
  if (!mainButton_ || !assetTabs_) return;
  // If another page is showing, the cast gives null and the message is dropped; the download page
  // gets its figures from the next one.
  auto* page = dynamic_cast<MainComponents::TabAssetDownload*>(CurrentAssetPage(assetTabs_));
  if (!page) return;
  page->speed = static_cast<double>(lparam);
  // wparam is unsigned, and narrowing it to 32 signed bits brings a negative value back: a sent -1
  // arrives as a huge number and becomes -1 again.
  page->secondsLeft = static_cast<std::int32_t>(wparam);
  page->ShowProgress();
  page->ShowSpeed();
  page->ShowTimeLeft();
}

void MainForm::OnDownloadProgress(platform::WParam wparam, platform::LParam lparam) {
  if (PreDownloadDownloading()) {
    OnPreDownloadMessage(kMsgDownloadProgress, wparam, lparam);
    return;
  }
  auto* page = dynamic_cast<MainComponents::TabAssetDownload*>(CurrentAssetPage(assetTabs_));
  const auto total = static_cast<std::int64_t>(wparam);
  const auto done = static_cast<std::int64_t>(lparam);
  // A done count above the total is dropped, so the bar never passes 100.
  if (!page || total < done) return;
  page->total = total;
  page->done = done;
  page->ShowProgress();
  // 50 of 200 gives 0.25 and the bar shows 25. A total of 0 counts as complete, which also avoids
  // the division by zero.
  const float fraction = total > 0 ? static_cast<float>(done) / static_cast<float>(total) : 1.0f;
  page->SetProgressValue(static_cast<double>(fraction * 100));
}

void MainForm::OnDownloadPaused(platform::LParam lparam) {
  if (PreDownloadDownloading()) {
    OnPreDownloadMessage(kMsgDownloadPaused, 0, lparam);
    return;
  }
  if (!mainButton_ || !assetTabs_) return;
  if (auto* page = dynamic_cast<MainComponents::TabAssetDownload*>(CurrentAssetPage(assetTabs_)))
    page->ShowPauseState(lparam);
  // An lparam of 1 means paused, anything else resumed. The text id shown before the pause is
  // kept, so that resuming can put it back.
  if (lparam == 1) {
    savedMainButtonTextId_ = mainButton_->GetTextId();
    mainButton_->SetTextId(L"STRING_DLC_PAUSED", false);
  } else {
    mainButton_->SetTextId(savedMainButtonTextId_, false);
  }
}

void MainForm::RegisterGameWindow(platform::WindowHandle window) {
  LauncherModel::Instance().messenger().gameWindows().Register(window);
  // A game with a window of its own runs: a start still being watched is settled.
  ConfirmGameRunning();
}

void MainForm::OnBecameTopWindow() {
  LauncherModel& model = LauncherModel::Instance();
  if (!model.languageChanged) return;
  // The flag is cleared before the task is posted, so one change of language leads to one switch
  // however often the window comes to the top.
  model.languageChanged = false;
  // Copied into the task, which runs after this function has returned. The task does not touch the
  // form, so it needs no weak binding.
  const std::wstring language = Utf8ToWide(model.settings.languageCode);
  base::ThreadRegistry::PostTask(
      kMainThreadId, [language] { SwitchLanguageTask(language, LauncherModel::Instance()); });
}

// --- closing -------------------------------------------------------------------------------

platform::LResult MainForm::OnSysCommand(platform::MessageId message, platform::WParam wparam,
                                         platform::LParam lparam, bool& handled) {
  // The system uses the low four bits of a WM_SYSCOMMAND parameter itself, so they are masked off:
  // 0xF063 is still 0xF060, SC_CLOSE. Closing by the system menu or Alt+F4 thus asks the same
  // questions as the close button.
  if ((wparam & 0xFFF0) == platform::SC_CLOSE) {
    RequestClose();
    return 0;
  }
  return ui::WindowImplBase::OnSysCommand(message, wparam, lparam, handled);
}

void MainForm::RequestClose() {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  LauncherModel& model = LauncherModel::Instance();
  // No question is needed when closing merely hides the window, as downloads then go on, or when
  // neither the update nor the pre-download is busy. A negative step means there is no
  // pre-download under way.
  if (model.settings.closeToHide ||
      (SettingForm::IsUpdateIdle() && model.GetUiSnapshot().preDownloadStep < 0)) {
    FinishClose();
    return;
  }
  // Closing would stop a download: cancelling is the highlighted choice.
  model.ShowMsgBox(0, L"STRING_NOTICE", L"STRING_CLOSE_CONFIRM_FOR_DOWNLOAD", L"STRING_CANCEL",
                   L"STRING_CONFIRM", BindWeak([this](int answer) {
                     if (answer != 0) FinishClose();
                   }),
                   true);
}

void MainForm::FinishClose() {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  LauncherModel& model = LauncherModel::Instance();
  if (model.settingsCreated && model.askCloseBehaviour) {
    // Cleared before the box opens, so the question is asked only once. A further close request
    // while it is still open follows the stored setting.
    model.askCloseBehaviour = false;
    const platform::WindowHandle self = GetHWND();
    // The callback keeps the window's handle rather than this, so it does not depend on the form
    // object still being there when the player answers.
    model.ShowOptionsBox(L"STRING_SHUT_OPTION_NOTICE", L"shutdown_options",
                         {L"STRING_SHUT_OPTION_TRAYICON", L"STRING_SHUT_OPTION_EXIT"},
                         L"STRING_CONFIRM", [self](int answer) {
                           LauncherModel& m = LauncherModel::Instance();
                           // Only answer 1, the second option, means exit; any other answer
                           // chooses the tray. The choice is saved, so later closes take the last
                           // branch of this function directly.
                           m.settings.closeToHide = answer != 1;
                           m.SaveSettings();
                           m.NotifyMainWindow(kMsgRefreshState, 0, 0);
                           platform::SendWindowMessage(
                               self, answer == 1 ? kMsgExitLauncher : kMsgHideToTray, 0, 0);
                         });
    return;
  }
  // Sent as a message to the window itself, so closing takes the same path through
  // HandleLauncherMessage as a hide or exit asked for elsewhere.
  platform::SendWindowMessage(GetHWND(),
                              model.settings.closeToHide ? kMsgHideToTray : kMsgExitLauncher, 0, 0);
}

platform::LResult MainForm::OnClose(platform::MessageId /*message*/, platform::WParam /*wparam*/,
                                    platform::LParam /*lparam*/, bool& handled) {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  // The controls die with the window, so the pointers to them are dropped here; refreshes and
  // callbacks that still arrive then stop at their null checks.
  closeButton_ = nullptr;
  windowTitle_ = versionText_ = titleMain_ = titleSub_ = nullptr;
  ClearCarousel();
  ClearNewsTabs();
  // The panels let go of their controls before the tab boxes that hold them are emptied.
  ForgetAssetPanels();
  ForgetPreDownloadPanels();
  if (preDownloadTabs_) preDownloadTabs_->RemoveAll();
  preDownloadTabs_ = nullptr;
  if (posterFrame_) {
    while (posterFrame_->GetCount() > 0) posterFrame_->RemoveAt(0);
  }
  posterFrame_ = nullptr;
  // The program ends with this window: the browser's own end runs beside the rest of the exit.
  web_comp::CefManager::GetInstance()->BeginShutdown();
  web_comp::CefManager::GetInstance()->QuitWhenBrowsersClosed(0);
  webView_ = nullptr;
  if (jumpLinks_) jumpLinks_->RemoveAll();
  jumpLinks_ = nullptr;
  DestroyTray();
  // From here on the model has no window to notify, and OnWebViewPopup, which tests this handle,
  // opens nothing more.
  LauncherModel::Instance().SetMainWindow(0);
  QM_LOG(kInfo, "launcher: main window closed");
  // The loop ends now, whatever the browsers' deferred quit would do later.
  platform::PostQuitMessage(0);
  // Leaves the message to the framework, whose own close handling still has to follow.
  handled = false;
  return 0;
}

// --- titles, web page, links ---------------------------------------------------------------

bool MainForm::OnRootClick(ui::EventArgs* args) {
  // Clicks from all over the window arrive here, so the sender's name picks out the one that
  // matters.
  if (args->sender && args->sender->GetName() == L"btn_settings") OpenSettingsWindow();
  return true;
}

void MainForm::InitTitles() {
  windowTitle_ = dynamic_cast<ui::Label*>(FindControlByName(L"wnd_title"));
  versionText_ = dynamic_cast<ui::Label*>(FindControlByName(L"text_version"));
  titleMain_ = dynamic_cast<ui::Label*>(FindControlByName(L"text_title_main"));
  titleSub_ = dynamic_cast<ui::Label*>(FindControlByName(L"text_title_sub"));
  RefreshTitles();
}

void MainForm::RefreshTitles() {
  LauncherModel& model = LauncherModel::Instance();
  if (windowTitle_) windowTitle_->SetTextId(L"STRING_GAME_TITLE", true);
  if (versionText_) versionText_->SetUtf8Text(model.GetUiSnapshot().displayGameVersion);
  // A key missing from the model gives an empty text, so a title that a new configuration no
  // longer has is blanked, not left standing.
  auto title = [&model](const char* key) {
    auto it = model.titles.find(key);
    return it == model.titles.end() ? std::wstring() : it->second;
  };
  if (titleMain_) titleMain_->SetText(title("title_main"));
  if (titleSub_) titleSub_->SetText(title("title_sub"));
}

void MainForm::InitWebView() {
  webView_ = dynamic_cast<web_comp::CefControlBase*>(FindControlByName(L"webview"));
  // Hidden until a page has loaded: meanwhile the background art shows.
  if (webView_) webView_->SetFadeVisible(false);
  LoadNewsPage();
}

std::string MainForm::NewsPageAddress() {
  LauncherModel& model = LauncherModel::Instance();
  // A configured ActivityURL is used exactly as it is. Otherwise the address from the snapshot
  // gets the language appended, and it must already contain a query, since the addition starts
  // with "&". Without a language code the result ends in "&lang=en".
  std::string address = model.gateConfig.ActivityURL;
  if (address.empty()) {
    const std::string page = model.GetUiSnapshot().activityAddr;
    // Before the gate has answered there is no page: "&lang=" alone is no address.
    if (!page.empty()) {
      const std::string language = model.settings.languageCode;
      address = page + "&lang=" + (language.empty() ? "en" : language);
    }
  }
  return address;
}

void MainForm::LoadNewsPage() {
  if (!webView_) return;
  const std::string address = NewsPageAddress();
  // Remembered even when empty, so that LoadNewsPageWhenAddressChanged notices the moment an
  // address first becomes known.
  newsPageAddress_ = address;
  if (address.empty()) {
    webView_->SetFadeVisible(false);
    return;
  }
  webView_->LoadURL(Utf8ToWide(address));
}

void MainForm::LoadNewsPageWhenAddressChanged() {
  if (webView_ && NewsPageAddress() != newsPageAddress_) LoadNewsPage();
}

void MainForm::OnWebViewLoadEnd(int /*status*/) {
  // A page that is loaded again while the view is visible does not fade in a second time.
  if (webView_ && !webView_->IsVisible()) webView_->SetFadeVisible(true);
}

bool MainForm::OnWebViewPopup(const std::wstring& url) {
  // Only web addresses leave the page; OpenUrlInBrowser refuses every other scheme.
  if (LauncherModel::Instance().mainWindow() && !url.empty()) OpenUrlInBrowser(WideToUtf8(url));
  return false;
}

void MainForm::BuildJumpLinks() {
  if (!jumpLinks_) return;
  // The row is built anew each time, so a reloaded configuration replaces the old links instead of
  // adding to them.
  jumpLinks_->RemoveAll();
  const LauncherModel& model = LauncherModel::Instance();
  int index = 0;
  for (const LauncherModel::JumpLink& link : model.jumpLinks) {
    auto* button = new ui::Button;
    button->SetFixedWidth(ui::kSizeAuto, false, false);
    button->SetFixedHeight(ui::kSizeAuto, false);
    button->SetHAlign(ui::HAlign::Center);
    button->SetVAlign(ui::VAlign::Center);
    button->SetBackgroundImage(Utf8ToWide(link.normalImage));
    button->animations().SetFadeHot(true);
    button->SetStateImage(ui::kStateImageBackground, ui::kControlStateHot,
                          Utf8ToWide(link.hotImage));
    // The link's key travels with the button; OnJumpLinkClick reads it back, so no index into the
    // model's list has to stay valid.
    button->SetUtf8DataId(link.linkName);
    button->AttachEventHandler(ui::EventType::Click, BindWeak([this](ui::EventArgs* args) {
                                 return OnJumpLinkClick(args);
                               }));
    if (!link.tooltips.empty()) {
      // The tooltip is looked up by its id now and stored as text, so it keeps this language until
      // the links are built again.
      button->SetTooltipText(ui::LanguageTable::Instance().GetString(Utf8ToWide(link.tooltips)));
    }
    jumpLinks_->AddAt(button, index++);
  }
}

bool MainForm::OnJumpLinkClick(ui::EventArgs* args) {
  if (!args->sender) return true;
  const std::string key = args->sender->GetUtf8DataId();
  LauncherModel& model = LauncherModel::Instance();
  model.OpenLink(key, true);
  const std::string prefix = kForumKeyPrefix;
  // For the statistics a key such as "Forum_Abc" is shortened to "Abc"; a key without the prefix
  // is reported whole. The link itself is opened with the full key.
  TrackUiClick(model, "community", key.rfind(prefix, 0) == 0 ? key.substr(prefix.size()) : key);
  return true;
}

// --- the tray icon ------------------------------------------------------------------------

void MainForm::InitTray() {
  const ui::LanguageTable& strings = ui::LanguageTable::Instance();
  tray_ = std::make_unique<TrayIcon>(GetHWND(), strings.GetString(L"STRING_NOTIFYTRAY_OPEN"),
                                     strings.GetString(L"STRING_NOTIFYTRAY_EXIT"));
  // The property carries window handles only, and the icon's record is of no use outside this
  // process: its value is the window itself, like the single-instance property's.
  platform::SetWindowProp(GetHWND(), kTrayProperty, GetHWND());
  tray_->Add();
}

void MainForm::DestroyTray() { tray_.reset(); }

// --- main button and asset panels ------------------------------------------------------------

void MainForm::InitAssetPanels() {
  mainButton_ = dynamic_cast<ui::Button*>(FindControlByName(L"btn_game"));
  assetTabs_ = dynamic_cast<ui::TabBox*>(FindControlByName(L"tab_assets"));
  // The button and the tabs are used together, so if the skin lacks either, both are treated as
  // missing and the other methods need no mixed case.
  if (!mainButton_ || !assetTabs_) {
    mainButton_ = nullptr;
    assetTabs_ = nullptr;
    return;
  }
  savedMainButtonTextId_.clear();
  // The order must match AssetPage, because SelectItem is called with those values as tab indexes.
  const struct {
    MainComponents::TabAsset* panel;
    const wchar_t* skin;
  } pages[] = {
      {new MainComponents::TabAsset, L"main/tab_asset_none.xml"},
      {new MainComponents::TabAssetSetup, L"main/tab_asset_setup.xml"},
      {new MainComponents::TabAssetDownload, L"main/tab_asset_download.xml"},
      {new MainComponents::TabAssetCheck, L"main/tab_asset_check.xml"},
  };
  int index = 0;
  for (const auto& page : pages) {
    // The skin is loaded into the panel before InitPanel runs, so the panel's controls exist by
    // then.
    ui::GlobalManager::FillBoxFromXml(page.panel, page.skin, nullptr);
    assetTabs_->AddAt(page.panel, index++);
    page.panel->InitPanel();
  }
  mainButton_->AttachEventHandler(ui::EventType::Click, BindWeak([this](ui::EventArgs* args) {
                                    return OnMainButtonClick(args);
                                  }));
  mainButton_->SetTextId(L"STRING_START_GAME", false);
  // Not clickable until RefreshMainButton has found out what a click should do.
  mainButton_->SetEnabled(false);
  assetTabs_->SelectItem(kAssetNone);
}

void MainForm::ForgetAssetPanels() {
  if (!mainButton_ || !assetTabs_) return;
  // The pages can be reached only while the tab box holds them, so they forget their controls
  // before RemoveAll.
  for (int i = 0; i < assetTabs_->GetCount(); ++i) {
    if (auto* page = dynamic_cast<MainComponents::TabAsset*>(assetTabs_->GetItemAt(i)))
      page->ForgetControls();
  }
  assetTabs_->RemoveAll();
  assetTabs_ = nullptr;
  mainButton_ = nullptr;
}

// Chooses the button's text, whether it can be clicked, and the asset page beside it. The text id
// is more than a label: OnMainButtonClick decides by it what to do.
void MainForm::RefreshMainButton() {
  if (!mainButton_ || !assetTabs_) return;
  LauncherModel& model = LauncherModel::Instance();
  int page = kAssetNone;
  if (SettingForm::IsUpdateIdle()) {
    const bool unfinished = model.HasUnfinishedUpdate();
    // An interrupted first download counts as installed, so the player is offered to continue it
    // and not to install from the start.
    const bool installed = model.IsGameInstalled(L"") || unfinished;
    if (!installed) {
      mainButton_->SetTextId(L"STRING_GET_GAME", true);
      page = kAssetSetup;
    } else if (unfinished) {
      mainButton_->SetTextId(L"STRING_DOWNLOAD_CONTINUE", true);
      // An interrupted update goes on by itself, until any box of this run stopped that.
      if (!model.errorShown.load() && !model.msgBoxShown.load() && !IsGameRunning()) {
        main_form_actions::TrackMainButton("16", "click_launch_continue_download_game", "continue");
        model.StartGameCheck(true, true);
      }
    } else if (model.HasNewTargetVersion()) {
      mainButton_->SetTextId(L"STRING_UPDATE_GAME", true);
      // Starts by itself only if the player has automatic updates on. This branch tests
      // msgBoxOpen, where the one above tests msgBoxShown, so here a box that was shown earlier
      // does not count.
      if (model.settings.autoUpdate && !model.errorShown.load() && !model.msgBoxOpen.load() &&
          !IsGameRunning()) {
        main_form_actions::TrackMainButton("20", "click_launch_update_game", "update");
        model.StartGameCheck(true, true);
      }
    } else {
      mainButton_->SetTextId(L"STRING_START_GAME", true);
    }
    mainButton_->SetEnabled(true);
  } else {
    // While an update runs the button only informs: it is disabled and shows either the pause or
    // the start text.
    if (Downloader::Instance().IsPaused()) {
      mainButton_->SetTextId(L"STRING_DLC_PAUSED", false);
    } else {
      mainButton_->SetTextId(L"STRING_START_GAME", true);
    }
    mainButton_->SetEnabled(false);
    const int type = model.CurrentStateType();
    // Relies on the order of the state constants: the types from kPrepareState to
    // kCheckVersionState show the check page, all others the download page.
    page = type >= kPrepareState && type <= kCheckVersionState ? kAssetCheck : kAssetDownload;
  }
  assetTabs_->SelectItem(page);
  // The page is selected first, so the refresh goes to the one now showing.
  if (MainComponents::TabAsset* current = CurrentAssetPage(assetTabs_)) current->Refresh();
}

bool MainForm::OnMainButtonClick(ui::EventArgs* args) {
  if (!mainButton_ || args->sender != mainButton_) return true;
  LauncherModel& model = LauncherModel::Instance();
  std::list<int> freeSlots;
  // Also fills freeSlots, which is needed below when a game is already running. With no game
  // running the button's text decides; otherwise the click starts a further instance or reports
  // that the limit is reached.
  const int running = GetRunningGameCount(freeSlots);
  if (running == 0) {
    // The text id set by RefreshMainButton serves as the state. An id without a branch here, such
    // as STRING_DLC_PAUSED, does nothing.
    const std::wstring id = mainButton_->GetTextId();
    if (id == L"STRING_GET_GAME") {
      main_form_actions::InstallGame(/*enterGameAfter=*/true);
    } else if (id == L"STRING_START_GAME") {
      model.StartGameCheck(true, false);
      main_form_actions::TrackMainButton("18", "click_launch_play_game", "play");
    } else if (id == L"STRING_DOWNLOAD_CONTINUE") {
      model.StartGameCheck(true, true);
      main_form_actions::TrackMainButton("16", "click_launch_continue_download_game", "continue");
    } else if (id == L"STRING_UPDATE_GAME") {
      model.StartGameCheck(true, true);
      main_form_actions::TrackMainButton("20", "click_launch_update_game", "update");
    }
    return true;
  }
  if (!freeSlots.empty()) {
    // A further instance into a free slot, started with the installed map's MD5.
    std::string md5;
    int64_t size = 0;
    // The file name is appended directly, so GameFolder has to end with a separator. If the map
    // cannot be read there is no MD5 to start with, and an error is shown instead of a launch.
    if (FileMd5(WideToUtf8(model.GameFolder()) + "version_map.txt", md5, size)) {
      model.LaunchGame(md5, freeSlots.front());
    } else {
      model.ShowMsgBox(0, L"STRING_ERROR_NOTICE", L"STRING_ERROR_CHECK_GAME_FAILED", L"",
                       L"STRING_CONFIRM", nullptr, false);
    }
    return true;
  }
  model.ShowMsgBox(0, L"STRING_ERROR_NOTICE", L"STRING_ERROR_EXCEED_MAX_GAME_INSTANCE", L"",
                   L"STRING_CONFIRM", nullptr, false);
  return true;
}

void MainForm::ShowCheckProgress(platform::WParam wparam, platform::LParam lparam) {
  if (!mainButton_ || !assetTabs_) return;
  MainComponents::TabAsset* page = CurrentAssetPage(assetTabs_);
  // The page on show decides the meaning: the check page takes both parameters, the download page
  // takes lparam alone as progress of applying, and on the other pages the message is ignored.
  if (auto* check = dynamic_cast<MainComponents::TabAssetCheck*>(page)) {
    check->ShowCheckProgress(wparam, lparam);
  } else if (auto* download = dynamic_cast<MainComponents::TabAssetDownload*>(page)) {
    download->ShowApplyProgress(lparam);
  }
}
