#include "Launcher/app/main_thread.h"

#include <map>
#include <string>
#include <vector>

#include "Launcher/app/exit_signals.h"
#include "Launcher/app/idle_heap_trim.h"
#include "Launcher/app/misc_thread.h"
#include "Launcher/app/plain_message_window.h"
#include "Launcher/app/resource_package.h"
#include "Launcher/forms/app_icon.h"
#include "Launcher/forms/dialog_presenter.h"
#include "Launcher/forms/main_form.h"
#include "Launcher/forms/msg_box.h"
#include "Launcher/game/dialog_requests.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "browser/cef_manager.h"
#include "platform/quit_message.h"
#include "platform/window_system.h"
#include "ui/controls/builtin_controls.h"
#include "ui/core/global_manager.h"
#include "update/download/downloader.h"
#include "update/self_update/deferred_installs.h"
#include "update/self_update/self_update.h"

namespace {

constexpr base::TimeDelta kUiTickPeriod = base::TimeDelta::FromMilliseconds(500);
// The main window's first frame starts the browser; a window that starts hidden or is never
// exposed holds it back no longer than this.
constexpr base::TimeDelta kBrowserStartLatest = base::TimeDelta::FromMilliseconds(1500);
// WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX.
constexpr std::uint32_t kMainWindowStyle = 0xCE0000;

// A main window built from the open package, shown; false when its skin cannot be built.
bool ShowMainWindow() {
  // A window that cannot be made deletes itself.
  auto* form = new MainForm;
  if (!form->Create(0, L"Launcher", kMainWindowStyle, 0, true, ui::WindowRect{})) return false;
  form->CenterWindow();
  form->ShowWindow(true, false);
  form->ActivateAfterFirstFrame();
  return true;
}

}  // namespace

MainThread::MainThread() : base::FrameworkThread("MainThread") {}

MainThread::~MainThread() {
  Stop();
  miscThread_.reset();
}

void MainThread::Init() {
  LauncherModel& model = LauncherModel::Instance();
  model.InitOnUiThread();
  base::ThreadRegistry::RegisterCurrentThread(kMainThreadId);
  // A signal that came before this thread could take tasks.
  if (ExitSignals::requested()) {
    base::ThreadRegistry::PostTask(kMainThreadId, [] { ExitSignals::ExitOnUiThread(); });
  }

  // Start waits until the worker's own start-up has finished.
  miscThread_ = std::make_unique<MiscThread>();
  if (!miscThread_->Start(base::MessageLoopType::kDefault)) {
    QM_LOG(kError, "launcher: the worker thread could not be started");
  }

  const std::wstring language = Utf8ToWide(model.settings.languageCode);
  LoadResourcePackage();
  SetUiFontFaces(true);
  ui::RegisterBuiltinControls();
  // Also loads the language's strings.
  ui::GlobalManager::Startup(L"resources/", nullptr, L"themes/default", language);
  // Decoded beside the skin's building; the main window sets it before its first frame.
  PrefetchAppIcon();
  model.LoadCommonConfig();

  heapTrim_ = std::make_unique<IdleHeapTrim>(kUiTickPeriod);
  base::ThreadRegistry::PostRepeatingTask(kMainThreadId, BindWeak([this] {
                                            UiTick();
                                            heapTrim_->OnTick();
                                          }),
                                          kUiTickPeriod, -1);
  CreateMainWindow();
  // Without a main window no first frame will come to let the worker's first check go, or to
  // start the browser.
  web_comp::CefManager* browser = web_comp::CefManager::GetInstance();
  if (!model.mainWindow()) {
    model.mainWindowShown.store(true);
    browser->StartBrowser();
  } else {
    base::ThreadRegistry::PostDelayedTask(
        kMainThreadId, [browser] { browser->StartBrowser(); }, kBrowserStartLatest);
  }
  static FormsDialogPresenter presenter;
  model.dialogs().SetPresenter(&presenter);
  if (model.gateConfigDamaged && exitCode_ == 0) {
    // Logged already; the player learns it here, not only from the log.
    model.ShowMsgBox(model.mainWindow(), L"STRING_ERROR_NOTICE", L"STRING_ERROR_SERVER_SETTINGS",
                     L"", L"STRING_CONFIRM", nullptr, false);
  }
}

void MainThread::CreateMainWindow() {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  if (ShowMainWindow()) return;
  if (CurrentResourcePackage() == ResourcePackageSource::kPlaced) {
    // The placed package cannot even report its own fault: its error box is in it too.
    QM_LOG(kError,
           "launcher: the main window could not be built from main/skin.xml of "
           "resources.zip; the built-in package is used");
    if (LoadResourcePackage(true) == ResourcePackageSource::kBuiltIn) {
      ui::GlobalManager::ClearSkinCache();
      ui::GlobalManager::ReloadResources(L"", nullptr);
      LauncherModel::Instance().LoadCommonConfig();
      if (ShowMainWindow()) return;
    }
  }
  QM_LOG(kError, "launcher: the main window could not be created from main/skin.xml");
  ReportNoUsableSkin();
}

void MainThread::ReportNoUsableSkin() {
  // The launcher never runs without a window: once the player has read why, it ends.
  exitCode_ = kExitNoUsableSkin;
  auto quit = [] { platform::PostQuitMessage(kExitNoUsableSkin); };
  const std::wstring title = L"Quellmarch Launcher";
  const std::wstring text =
      L"The launcher's main window could not be built from its skin package (main/skin.xml). "
      L"Please reinstall the launcher.";
  auto* box = new MsgBox;
  box->title = DialogText{title, false};
  box->content = DialogText{text, false};
  box->SetButtonTexts(L"", L"OK");
  const auto quitAfterAnswer = [quit](int) { quit(); };
  if (box->ShowModal(0, quitAfterAnswer, false)) return;
  QM_LOG(kError,
         "launcher: the skin package has no usable message box either; a plain message "
         "is shown");
  auto* plain = new PlainMessageWindow(title, text, quit);
  if (plain->Show()) return;
  QM_LOG(kError, "launcher: not even a plain message can be shown; the launcher ends");
  quit();
}

void MainThread::DestroyRemainingWindows() {
  // By handle: destroying a window destroys the windows it owns too, and takes them off the list.
  std::vector<platform::WindowHandle> handles;
  for (const ui::Window* window : ui::GlobalManager::windows()) {
    if (const platform::WindowHandle handle = window->GetHWND()) handles.push_back(handle);
  }
  for (const platform::WindowHandle handle : handles) platform::DestroyWindow(handle);
}

void MainThread::UiTick() {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  LauncherModel::Instance().NotifyMainWindow(kMsgAnimationTick, 0, 0);
}

void MainThread::Cleanup() {
  LauncherModel& model = LauncherModel::Instance();
  model.dialogs().SetPresenter(nullptr);
  DestroyRemainingWindows();
  ui::GlobalManager::Shutdown();
  // Written before the worker stops. The worker updates the statistics while transfers run, so
  // it writes the file itself, as its next task; without a worker the statistics are still.
  auto saveLog = [] {
    if (LauncherModel::Instance().SaveDownloadLog()) {
      QM_LOG(kInfo, "launcher: Log.json saved");
    }
  };
  if (!base::ThreadRegistry::PostTask(kMiscThreadId, saveLog)) saveLog();
  Downloader::Instance().Stop();
  if (miscThread_) miscThread_->Stop();
  miscThread_.reset();
  base::ThreadRegistry::UnregisterCurrentThread();
  QM_LOG(kInfo, "launcher: shut down");

  // Files the launcher cannot replace under itself are put in place by the hand-off, which
  // starts only now that the worker has been joined.
  if (model.launcherExeUpdated || model.cefFilesUpdated || model.fontFilesUpdated) {
    if (model.fontFilesUpdated) {
      std::map<std::string, int> failures;
      UninstallFonts(UserFontFolder(), failures);
    }
    const char* restart = model.restartAfterHandOff.load() ? SelfUpdate::kExecutable : "";
    if (!SelfUpdate::Start(restart, model.launcherExeUpdated)) {
      QM_LOG(kError, "launcher: the self-update hand-off could not be started");
    }
  }
}
