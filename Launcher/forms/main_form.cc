#include "Launcher/forms/main_form.h"

#include <atomic>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/launcher_requests.h"
#include "Launcher/game/update_state.h"
#include "Launcher/game/window_messenger.h"
#include "Launcher/model/launcher_model.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "browser/cef_manager.h"
#include "platform/quit_message.h"
#include "platform/window_messages.h"

namespace {

std::atomic<MainForm::ExitRequestHandler> exitRequestHandler{nullptr};

}  // namespace

void MainForm::SetExitRequestHandler(ExitRequestHandler handler) {
  exitRequestHandler.store(handler);
}

void MainForm::OnInitWindow() {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  LauncherModel::Instance().SetMainWindow(GetHWND());
  QM_LOG(kInfo, "launcher: main window 0x%lx created", GetHWND());
}

std::wstring MainForm::GetSkinFileName() {
  // The stand-in skin: the size the launcher's main window has, one panel, no shadow.
  return L"<Window size=\"1280,720\" shadowattached=\"false\"><Box bkcolor=\"#FF1E1E24\"/>"
         L"</Window>";
}

platform::LResult MainForm::OnClose(platform::MessageId, platform::WParam, platform::LParam,
                                    bool& handled) {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  web_comp::CefManager::GetInstance()->QuitWhenBrowsersClosed(0);
  LauncherModel::Instance().SetMainWindow(0);
  QM_LOG(kInfo, "launcher: main window closed");
  platform::PostQuitMessage(0);
  // The default handling destroys the window.
  handled = false;
  return 0;
}

bool MainForm::MayStartCheck() const {
  const LauncherModel& model = LauncherModel::Instance();
  const int type = model.CurrentStateType();
  if (type < 0) return true;
  return model.CurrentStateStage() != 0 && (type == kEnterGameState || type == kExceptionState);
}

platform::LResult MainForm::HandleMessage(platform::MessageId message, platform::WParam wparam,
                                          platform::LParam lparam) {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  LauncherModel& model = LauncherModel::Instance();
  if (message == kMsgAnimationTick) {
    if (++ticks_ == 1) QM_LOG(kInfo, "launcher: first UI tick");
    return 0;
  }
  // Progress and refresh messages come many times a second: only a debugging reader wants them.
  QM_LOG(kVerbose, "main window message %s (%llu, %lld)", LauncherMessageName(message),
         static_cast<unsigned long long>(wparam), static_cast<long long>(lparam));
  switch (message) {
    case kMsgShowMainWindow:
      ShowWindow(true, true);
      if (wparam == 1 && MayStartCheck()) model.StartGameCheck(lparam == 1, false);
      if (wparam == 2 && MayStartCheck()) model.RestartUpdateCheck();
      return 0;
    case kMsgHideToTray:
      ShowWindow(false, false);
      return 0;
    case kMsgExitLauncher:
      if (ExitRequestHandler handler = exitRequestHandler.load()) handler();
      Close(0);
      return 0;
    case kMsgGameRegister:
      model.messenger().gameWindows().Register(static_cast<platform::WindowHandle>(lparam));
      return 0;
    case kMsgGamePing:
      model.NotifyGame(kMsgGamePing, 0, 0);
      return 0;
    case kMsgGameGetPreDownloadState:
      model.NotifyGame(kMsgGamePreDownloadState, 0, 0);
      return 0;
    case kMsgGameGetPreDownloadProgress:
      model.NotifyGame(kMsgGamePreDownloadProgress, 0, 0);
      return 0;
    case kMsgGameGetPreDownloadSpeed:
      model.NotifyGame(kMsgGamePreDownloadSpeed, 0, 0);
      return 0;
    case kMsgBecameTopWindow:
      if (model.languageChanged) {
        model.languageChanged = false;
        const std::wstring language = Utf8ToWide(model.settings.languageCode);
        base::ThreadRegistry::PostTask(
            kMainThreadId, [language] { SwitchLanguageTask(language, LauncherModel::Instance()); });
      }
      return 0;
    default:
      return WindowImplBase::HandleMessage(message, wparam, lparam);
  }
}

void MainForm::FinishClose() {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  LauncherModel& model = LauncherModel::Instance();
  if (model.settingsCreated && model.askCloseBehaviour) {
    model.askCloseBehaviour = false;
    const platform::WindowHandle self = GetHWND();
    model.ShowOptionsBox(L"STRING_SHUT_OPTION_NOTICE", L"shutdown_options",
                         {L"STRING_SHUT_OPTION_TRAYICON", L"STRING_SHUT_OPTION_EXIT"},
                         L"STRING_CONFIRM", [self](int answer) {
                           LauncherModel& m = LauncherModel::Instance();
                           m.settings.closeToHide = answer != 1;
                           m.SaveSettings();
                           platform::SendWindowMessage(self, kMsgRefreshState, 0, 0);
                           platform::SendWindowMessage(
                               self, answer == 1 ? kMsgExitLauncher : kMsgHideToTray, 0, 0);
                         });
    return;
  }
  platform::SendWindowMessage(GetHWND(),
                              model.settings.closeToHide ? kMsgHideToTray : kMsgExitLauncher, 0, 0);
}
