/*
 * Locates the browser runtime's folder, fills in its settings, and drives its start, shutdown and
 * the quit that waits for it, through one shared object. PrepareCefEnvironment has to run before
 * Initialize for a browser path named in the folder to be used. A successful Initialize sets
 * initialized_, and starting or shutting down does nothing without it. Quitting polls the browser
 * count with tasks on the main thread.
 */
#include "browser/cef_manager.h"

#include <sys/stat.h>

#include <string>

#include "base/files/file_io.h"
#include "base/message_loop.h"
#include "base/paths.h"
#include "base/strings/string_util.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "browser/client_app.h"

namespace web_comp {

CefManager* CefManager::GetInstance() {
  static CefManager instance;
  return &instance;
}

bool CefManager::PrepareCefEnvironment() {
  return PrepareCefEnvironment(base::GetModuleDirectory());
}

// The directory needs its trailing separator, because "cef" is appended directly: "/opt/app/"
// gives "/opt/app/cef".
bool CefManager::PrepareCefEnvironment(const std::wstring& module_directory) {
  std::string folder = ToFsPath(module_directory + L"cef");
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // The folder may name the browser to run, one path on its first line. Read without waiting:
  // a FIFO in its place would otherwise hold the start before any window shows.
  std::string text;
  if (base::ReadFileToString(folder + "/browser_path", text)) {
    const std::string line = text.substr(0, text.find('\n'));
    if (!line.empty()) browser_path_ = Utf8ToWide(line);
  }
  return true;
}

void CefManager::FillCefSettings(const std::wstring& cache_root, CefSettings& settings) {
  base::CreateDirectoryTree(cache_root);
  settings.single_process = 0;
  settings.no_sandbox = 1;  // the runtime keeps the sandbox unless it cannot work here
  settings.browser_subprocess_path = L"./cef/cef_helper.exe";
  settings.multi_threaded_message_loop = 1;
  settings.windowless_rendering_enabled = off_screen_mode_ ? 1 : 0;
  settings.cache_path = cache_root + L"CefLocalStorage";
  settings.log_file = cache_root + L"cef.log";
}

bool CefManager::Initialize(const std::wstring& cache_root, CefSettings& settings) {
  off_screen_mode_ = true;
  CefMainArgs args;
  CefRefPtr<ClientApp> app = new ClientApp();
  // A result of zero or more is the exit code of a helper process that has finished its work; only
  // a negative one means this is the browser process.
  if (CefExecuteProcess(args, app.get(), nullptr) >= 0) return false;
  FillCefSettings(cache_root, settings);
  // A path set by the caller wins over the one read from the folder.
  if (settings.browser_path.empty() && !browser_path_.empty()) {
    settings.browser_path = browser_path_;
  }
  initialized_ = CefInitialize(args, settings, app.get(), nullptr);
  return initialized_;
}

void CefManager::StartBrowser() {
  if (initialized_) cef_runtime::StartBrowserProcess();
}

void CefManager::BeginShutdown() {
  if (initialized_) cef_runtime::BeginBrowserShutdown();
}

void CefManager::Shutdown() {
  if (!initialized_) return;
  CefShutdown();
  initialized_ = false;
}

bool CefManager::IsInitialized() const { return initialized_ && CefIsRunning(); }

void CefManager::SetQuitHandler(std::function<void(int)> handler) {
  quit_handler_ = std::move(handler);
}

void CefManager::Quit(int exit_code) {
  // Stored first, so a quit handler can already read it through last_exit_code().
  last_exit_code_ = exit_code;
  if (quit_handler_) {
    quit_handler_(exit_code);
  } else if (base::MessageLoop* loop = base::MessageLoop::Current()) {
    loop->QuitWhenIdle();
  }
}

void CefManager::QuitWhenBrowsersClosed(int exit_code) {
  // Plain closures: the manager outlives the UI loop.
  if (browser_count_ == 0) {
    base::ThreadRegistry::PostTask(kMainThreadId,
                                   [exit_code] { CefManager::GetInstance()->Quit(exit_code); });
    return;
  }
  // Each check posts the next one. If the last browser closes after 1.2 s, the checks at 0.5 s and
  // 1.0 s post again and the one at 1.5 s quits.
  base::ThreadRegistry::PostDelayedTask(
      kMainThreadId, [exit_code] { CefManager::GetInstance()->QuitWhenBrowsersClosed(exit_code); },
      base::TimeDelta::FromMilliseconds(500));
}

}  // namespace web_comp
