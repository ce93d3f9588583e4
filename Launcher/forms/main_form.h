#pragma once

#include <memory>
#include <string>

#include "Launcher/forms/main_carousel.h"
#include "Launcher/forms/tray_icon.h"
#include "platform/window_types.h"
#include "ui/controls/button.h"
#include "ui/controls/label.h"
#include "ui/core/window_impl_base.h"

namespace ui {
class Box;
class HBox;
class TabBox;
}  // namespace ui

namespace web_comp {
class CefControlBase;
}  // namespace web_comp

// The launcher's one main window (class "Launcher", skin "main/skin.xml"): titles, the web page,
// the community links, the asset panels with the main button, and the pre-download panels. It
// answers every launcher message of the worker and of the game (see HandleMessage), hides,
// shows and exits on request, and its close button follows the close rule: hide to the tray
// (iconify while there is no tray icon), or exit, asking the first time after a first run.
//
// Created once by MainThread; it owns itself and lives until the UI loop ends, which its
// WM_CLOSE starts. UI thread only.
class MainForm : public ui::WindowImplBase {
 public:
  MainForm() = default;

  // The window property that marks the main window as the owner of the tray icon; set with the
  // icon and left on the window until it ends.
  static constexpr char kTrayProperty[] = "NotifyTrayData";

  // The close button and the window manager's close: hides or exits, or first asks to confirm
  // when a download runs and closing would exit.
  void RequestClose();
  // Shown without the focus, the window takes it once its first frame is presented: activating
  // waits on the X server (and a window manager), which is still mapping the window. UI thread.
  void ActivateAfterFirstFrame() { activateAfterFirstFrame_ = true; }
  // Hides or exits by the setting; the first time after a first run it asks which.
  void FinishClose();

  // What the application does when the player exits, run on the UI thread just before this
  // window closes. Installed at start-up, before the UI thread runs; without one the window only
  // closes.
  using ExitRequestHandler = void (*)();
  static void SetExitRequestHandler(ExitRequestHandler handler);

 protected:
  std::string GetWindowClassName() const override { return "Launcher"; }
  std::wstring GetSkinDirectory() override { return L"main"; }
  std::wstring GetSkinFileName() override { return L"skin.xml"; }
  void OnInitWindow() override;
  ui::Control* CreateCustomControl(const std::wstring& className) override;
  platform::LResult HandleMessage(platform::MessageId message, platform::WParam wparam,
                                  platform::LParam lparam) override;
  platform::LResult OnClose(platform::MessageId message, platform::WParam wparam,
                            platform::LParam lparam, bool& handled) override;
  platform::LResult OnSysCommand(platform::MessageId message, platform::WParam wparam,
                                 platform::LParam lparam, bool& handled) override;

 private:
  // --- the message table ---
  // Whether the message is one of the launcher's; |result| is its answer.
  bool HandleLauncherMessage(platform::MessageId message, platform::WParam wparam,
                             platform::LParam lparam);
  void ShowMainWindow(platform::WParam wparam, platform::LParam lparam);
  void HideToTray();
  void ExitLauncher();
  void OnDownloadSpeed(platform::WParam wparam, platform::LParam lparam);
  void OnDownloadProgress(platform::WParam wparam, platform::LParam lparam);
  void OnDownloadPaused(platform::LParam lparam);
  void RegisterGameWindow(platform::WindowHandle window);
  void OnBecameTopWindow();
  // No state, or a game-stage ready or error state: a show request may start a check.
  static bool MayStartCheck();
  // The pre-download machine is in its downloading step: download messages are its own.
  static bool PreDownloadDownloading();

  // --- titles, web page, links ---
  bool OnRootClick(ui::EventArgs* args);
  void InitTitles();
  void RefreshTitles();
  void InitWebView();
  void LoadNewsPage();
  // The page's address: the configured one, else the gate's with the language; empty before the
  // gate has answered.
  static std::string NewsPageAddress();
  // Loads the page once the gate has named a new address: the ready state's periodic refresh
  // comes hours apart, so a state change is when a freshly started launcher learns of it.
  void LoadNewsPageWhenAddressChanged();
  void OnWebViewLoadEnd(int status);
  // The page asks to open a link in a new window (on the browser's thread): only web addresses
  // go to the desktop's browser; the view never follows. Always false.
  static bool OnWebViewPopup(const std::wstring& url);
  void BuildJumpLinks();
  bool OnJumpLinkClick(ui::EventArgs* args);

  // --- main button and asset panels ---
  void InitAssetPanels();
  void RefreshMainButton();
  bool OnMainButtonClick(ui::EventArgs* args);
  void ShowCheckProgress(platform::WParam wparam, platform::LParam lparam);
  void ForgetAssetPanels();

  // --- carousel and news tabs (main_form_panels.cc) ---
  void InitCarousel();
  void InitNewsTabs();
  void BuildCarousel();
  void BuildNewsTabs();
  void ClearCarousel();
  void ClearNewsTabs();

  // --- pre-download panels (main_form_panels.cc) ---
  void InitPreDownloadPanels();
  void SelectPreDownloadPanel(platform::WParam page, platform::LParam value);
  void RefreshPreDownloadPercent();
  void ForgetPreDownloadPanels();
  // kMsgDownloadSpeed, kMsgDownloadProgress, kMsgDownloadPaused while the pre-download
  // downloads: they belong to its panel.
  void OnPreDownloadMessage(platform::MessageId message, platform::WParam wparam,
                            platform::LParam lparam);
  void AnimatePreDownloadPanel();
  // The game's pre-download queries, answered from the current page.
  void ReportPreDownloadStateToGame();
  void ReportPreDownloadProgressToGame();
  void ReportPreDownloadSpeedToGame();

  // --- the tray icon ---
  void InitTray();
  void DestroyTray();
  bool HasTrayIcon() const { return tray_ && tray_->HasTray(); }

  // --- settings window (main_form_panels.cc) ---
  void OpenSettingsWindow();
  void RefreshSettingsWindow();
  void CancelSettingsWindow();

  ui::Button* closeButton_ = nullptr;
  ui::Label* windowTitle_ = nullptr;
  ui::Label* versionText_ = nullptr;
  ui::Label* titleMain_ = nullptr;
  ui::Label* titleSub_ = nullptr;
  ui::TabBox* assetTabs_ = nullptr;
  ui::Button* mainButton_ = nullptr;
  std::wstring savedMainButtonTextId_;
  ui::Box* posterFrame_ = nullptr;
  web_comp::CefControlBase* webView_ = nullptr;
  std::string newsPageAddress_;  // what LoadNewsPage last asked the view for
  ui::TabBox* preDownloadTabs_ = nullptr;
  ui::HBox* jumpLinks_ = nullptr;
  std::unique_ptr<TrayIcon> tray_;
  std::unique_ptr<MainCarousel> carousel_;
  int ticks_ = 0;
  bool firstFramePresented_ = false;
  bool activateAfterFirstFrame_ = false;
};
