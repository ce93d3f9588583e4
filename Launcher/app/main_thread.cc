#include "Launcher/app/main_thread.h"

#include <map>
#include <string>

#include "Launcher/app/exit_signals.h"
#include "Launcher/app/misc_thread.h"
#include "Launcher/app/resource_package.h"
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
#include "ui/controls/builtin_controls.h"
#include "ui/core/global_manager.h"
#include "update/download/downloader.h"
#include "update/self_update/deferred_installs.h"
#include "update/self_update/self_update.h"

namespace {

constexpr base::TimeDelta kUiTickPeriod = base::TimeDelta::FromMilliseconds(500);
// WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX.
constexpr std::uint32_t kMainWindowStyle = 0xCE0000;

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
  model.LoadCommonConfig();

  base::ThreadRegistry::PostRepeatingTask(kMainThreadId, BindWeak([] { UiTick(); }), kUiTickPeriod,
                                          -1);
  CreateMainWindow();
  static FormsDialogPresenter presenter;
  model.dialogs().SetPresenter(&presenter);
}

void MainThread::CreateMainWindow() {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  // A window that cannot be made deletes itself.
  auto* form = new MainForm;
  if (!form->Create(0, L"Launcher", kMainWindowStyle, 0, true, ui::WindowRect{})) {
    // Without a window the launcher cannot be driven; the loop still runs so that a signal or the
    // session's end shuts it down the normal way. The player is told, in plain words.
    QM_LOG(kError, "launcher: the main window could not be created from main/skin.xml");
    auto* box = new MsgBox;
    box->title = DialogText{L"Quellmarch Launcher", false};
    box->content = DialogText{
        L"The launcher's main window could not be built from its skin "
        L"package (main/skin.xml). Please reinstall the launcher.",
        false};
    box->SetButtonTexts(L"", L"OK");
    if (!box->ShowModal(0, nullptr, false)) {
      QM_LOG(kError, "launcher: the skin package has no usable message box either");
    }
    return;
  }
  form->CenterWindow();
  form->ShowWindow(true, true);
}

void MainThread::UiTick() {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  LauncherModel::Instance().NotifyMainWindow(kMsgAnimationTick, 0, 0);
}

void MainThread::Cleanup() {
  LauncherModel& model = LauncherModel::Instance();
  model.dialogs().SetPresenter(nullptr);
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
