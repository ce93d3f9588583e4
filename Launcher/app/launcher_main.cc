#include "Launcher/app/launcher_main.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "Launcher/app/app_hooks.h"
#include "Launcher/app/command_line.h"
#include "Launcher/app/command_line_overrides.h"
#include "Launcher/app/display_lost_exit.h"
#include "Launcher/app/exit_signals.h"
#include "Launcher/app/main_thread.h"
#include "Launcher/app/single_instance.h"
#include "Launcher/game/game_process.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/strings/string_util.h"
#include "browser/cef_manager.h"
#include "platform/input_method.h"
#include "platform/ui_message_loop.h"
#include "update/release/release_commands.h"
#include "update/self_update/self_update.h"

namespace {

// Tool modes and the hand-off finish their work without any window and end the process.
int RunToolMode(const CommandLineRequest& request) {
  switch (request.mode) {
    case CommandLineRequest::Mode::kReplace:
      SelfUpdate::RunHandOff(WideToUtf8(request.arguments[0]), WideToUtf8(request.arguments[1]),
                             WideToUtf8(request.arguments[2]));
    case CommandLineRequest::Mode::kMakeVersion:
      // The tool reports its own failures, and its status tells a publisher's script.
      return RunReleaseCommand(L"make_version", request.arguments);
    case CommandLineRequest::Mode::kMakeDependenceVersion:
      return RunReleaseCommand(L"make_dependence_version", request.arguments);
    case CommandLineRequest::Mode::kStart:
      break;
  }
  return 0;
}

}  // namespace

int LauncherMain(int argc, char** argv) {
  // Every relative path of the program hangs on the launcher's own folder.
  const std::string folder = WideToUtf8(base::GetModuleDirectory());
  if (chdir(folder.c_str()) != 0) {
    QM_LOG(kError, "launcher: cannot enter %s", folder.c_str());
  }

  // The locale is process-wide and glibc's setlocale is not safe beside running threads: choose
  // the input method's before any thread starts.
  platform::InitInputLocale();

  std::vector<std::wstring> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(Utf8ToWide(argv[i] ? argv[i] : ""));
  const CommandLineRequest request = ParseCommandLine(args);
  if (request.mode != CommandLineRequest::Mode::kStart) return RunToolMode(request);
  if (CommandLineOverrides::platform.set()) {
    SetGamePlatformOverride(CommandLineOverrides::platform.text());
  }

  SingleInstance instance(folder);
  if (!instance.Acquire()) {
    if (!SingleInstance::ActivateFirstInstance()) {
      QM_LOG(kInfo, "launcher: another launcher is starting or closing");
    }
    return 0;
  }
  // Another launcher started with another runtime folder (another login, cron, a script) holds
  // this folder: two of them would update the same files at once.
  if (!instance.AcquireFolder()) {
    const bool shown = SingleInstance::ActivateFirstInstance();
    QM_LOG(kInfo, "launcher: another launcher uses this folder, %s; %s", folder.c_str(),
           shown ? "its window is brought forward" : "this one ends");
    return 0;
  }

  // The embedded browser starts only when its runtime folder is installed. The UI comes up
  // whether or not it starts.
  web_comp::CefManager* browser = web_comp::CefManager::GetInstance();
  const bool browserFolder = browser->PrepareCefEnvironment();
  if (browserFolder) {
    CefSettings settings{};
    // Its processes would take the CPUs from the main window's first frame, and no page can
    // show before the gate has answered, which waits for that frame: the main window starts it.
    settings.start_browser_later = true;
    if (!browser->Initialize(base::GetModuleDirectory() + L"cef_temp/", settings)) {
      QM_LOG(kError, "launcher: the browser runtime did not start");
    }
  }

  display_lost_exit::Install();
  platform::InstallUiMessageLoop();
  InstallApplicationHooks();
  ExitSignals::Start();
  int exitCode = 0;
  {
    MainThread mainThread;
    mainThread.RunOnCallingThread(base::MessageLoopType::kUI);
    exitCode = mainThread.exitCode();
  }
  ExitSignals::Stop();
  // Only a runtime that came up is shut down.
  if (browserFolder) browser->Shutdown();
  return exitCode;
}
