// The process-wide entry points of the runtime: start, stop, task posting, browser creation.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>

#include "browser/runtime/cef_app.h"
#include "browser/runtime/cef_browser.h"
#include "browser/runtime/chromium_process.h"
#include "browser/runtime/runtime_context.h"
#include "browser/runtime/runtime_log.h"

namespace cef_runtime {
namespace {

constexpr char kDefaultBrowser[] = "/usr/lib/chromium/chromium-headless-shell";

// Guards both limits below, so that a shutdown reads a pair that was set together.
std::mutex g_timeouts_mutex;
std::chrono::milliseconds g_close_wait(3000);
std::chrono::milliseconds g_term_wait(2000);

// A file that is missing or unreadable gives an empty string, not an error.
std::string ReadFirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Chromium's sandbox needs unprivileged user namespaces (or a setuid helper Debian does not
// ship with the headless shell); as root it refuses to start with it.
bool SandboxUnavailable(std::string* why) {
  if (::geteuid() == 0) {
    *why = "running as root";
    return true;
  }
  // Only a literal "0" counts as disabled. A kernel without one of these entries yields an empty
  // line, which leaves the sandbox on.
  if (ReadFirstLine("/proc/sys/kernel/unprivileged_userns_clone") == "0" ||
      ReadFirstLine("/proc/sys/user/max_user_namespaces") == "0") {
    *why = "user namespaces are disabled";
    return true;
  }
  return false;
}

}  // namespace

// The order matters to callers: the binary is first, then the fixed switches, then what the app
// appended, and the settings' extra arguments last.
std::vector<std::string> BuildBrowserCommandLine(const CefSettings& settings,
                                                 CefRefPtr<CefApp> app) {
  std::vector<std::string> line;
  line.push_back(settings.browser_path.empty() ? kDefaultBrowser
                                               : settings.browser_path.ToString());
  line.push_back("--headless");
  line.push_back("--remote-debugging-pipe");
  if (!settings.cache_path.empty()) {
    line.push_back("--user-data-dir=" + settings.cache_path.ToString());
  }
  for (const char* fixed : {"--no-first-run", "--no-default-browser-check", "--mute-audio",
                            "--disable-background-networking", "--disable-component-update",
                            "--disable-sync", "--disable-breakpad", "--hide-scrollbars"}) {
    line.push_back(fixed);
  }
  std::string why;
  if (SandboxUnavailable(&why)) {
    RuntimeLog("browser sandbox off: %s", why.c_str());
    line.push_back("--no-sandbox");
  }
  // The app gets a fresh, empty command line, so HasSwitch inside its hook sees only what the hook
  // itself appended, not the switches above.
  if (app) {
    CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
    app->OnBeforeCommandLineProcessing(CefString(), command_line);
    line.insert(line.end(), command_line->switches().begin(), command_line->switches().end());
  }
  line.insert(line.end(), settings.extra_arguments.begin(), settings.extra_arguments.end());
  return line;
}

bool InitializeOverPipe(int read_fd, int write_fd, const CefSettings& settings,
                        CefRefPtr<CefApp> app) {
  if (RuntimeContext::Current()) return false;
  auto runtime = std::make_shared<RuntimeContext>(settings, app);
  if (!runtime->StartWithPipe(read_fd, write_fd)) return false;
  // Published only after a successful start, so a failed one leaves no current runtime behind.
  RuntimeContext::SetCurrent(runtime);
  return true;
}

void StartBrowserProcess() {
  // The local shared_ptr keeps the runtime alive through the call even if another thread's
  // CefShutdown clears the current one meanwhile.
  if (auto runtime = RuntimeContext::Current()) runtime->StartHeldProcess();
}

void BeginBrowserShutdown() {
  if (auto runtime = RuntimeContext::Current()) runtime->BeginClose();
}

int BrowserProcessId() {
  auto runtime = RuntimeContext::Current();
  return runtime ? runtime->process_id() : -1;
}

// Applies to later shutdowns; a CefShutdown that has already copied the limits keeps its old ones.
void SetShutdownTimeouts(std::chrono::milliseconds close_wait,
                         std::chrono::milliseconds term_wait) {
  std::lock_guard<std::mutex> lock(g_timeouts_mutex);
  g_close_wait = close_wait;
  g_term_wait = term_wait;
}

}  // namespace cef_runtime

using cef_runtime::RuntimeContext;

int CefExecuteProcess(const CefMainArgs&, CefRefPtr<CefApp>, void*) { return -1; }

bool CefInitialize(const CefMainArgs&, const CefSettings& settings, CefRefPtr<CefApp> app, void*) {
  if (RuntimeContext::Current()) return false;
  // The registrar is null, so an app may not dereference it.
  if (app) app->OnRegisterCustomSchemes(nullptr);
  std::string profile = settings.cache_path.ToString();
  // Has to come before the browser is started on this profile. An empty cache path names no
  // profile and skips the step.
  if (!profile.empty() && !cef_runtime::TakeOverStaleProfileLock(profile)) return false;
  cef_runtime::LaunchOptions options;
  std::vector<std::string> line = cef_runtime::BuildBrowserCommandLine(settings, app);
  options.binary = line.front();
  options.arguments.assign(line.begin() + 1, line.end());
  options.extra_environment = settings.extra_environment;
  options.stderr_path = settings.log_file.ToString();
  // Checked here because a browser left for later is not spawned in this call; a missing binary
  // still makes initialization fail at once.
  if (::access(options.binary.c_str(), X_OK) != 0) {
    cef_runtime::RuntimeLog("no browser at %s", options.binary.c_str());
    return false;
  }
  auto runtime = std::make_shared<RuntimeContext>(settings, app);
  const bool started = settings.start_browser_later ? runtime->StartWithProcessLater(options)
                                                    : runtime->StartWithProcess(options);
  if (!started) return false;
  // Until this line the functions below find no runtime and answer false, even while the new one
  // is already started.
  RuntimeContext::SetCurrent(runtime);
  return true;
}

void CefShutdown() {
  std::shared_ptr<RuntimeContext> runtime = RuntimeContext::Current();
  if (!runtime) return;
  std::chrono::milliseconds close_wait, term_wait;
  {
    // Copies the limits and lets go of the lock, so it is not held during the waits in Shutdown.
    std::lock_guard<std::mutex> lock(cef_runtime::g_timeouts_mutex);
    close_wait = cef_runtime::g_close_wait;
    term_wait = cef_runtime::g_term_wait;
  }
  runtime->Shutdown(close_wait, term_wait);
  // Cleared last, so that code running while the browsers close can still find the runtime.
  RuntimeContext::SetCurrent(nullptr);
}

// False has two causes: no runtime, or a current one that has stopped. CefInitialize tests only
// for a current one, so in the second case it refuses until CefShutdown has cleared it.
bool CefIsRunning() {
  auto runtime = RuntimeContext::Current();
  return runtime && runtime->running();
}

// TID_UI is the one thread that takes tasks; for another id the task is dropped and the result is
// false.
bool CefPostTask(cef_thread_id_t thread, std::function<void()> task) {
  auto runtime = RuntimeContext::Current();
  if (thread != TID_UI || !runtime) return false;
  return runtime->client().PostTask(std::move(task));
}

bool CefPostTask(cef_thread_id_t thread, CefRefPtr<CefTask> task) {
  if (!task) return false;
  // The lambda's copy of the CefRefPtr keeps the task object alive until the queued function is
  // destroyed.
  return CefPostTask(thread, std::function<void()>([task] { task->Execute(); }));
}

bool CefPostDelayedTask(cef_thread_id_t thread, std::function<void()> task, int64_t delay_ms) {
  auto runtime = RuntimeContext::Current();
  if (thread != TID_UI || !runtime) return false;
  // A negative delay counts as none: -5 becomes 0, while 250 stays 250 ms.
  return runtime->client().PostDelayedTask(
      std::chrono::milliseconds(std::max<int64_t>(0, delay_ms)), std::move(task));
}

bool CefCurrentlyOn(cef_thread_id_t thread) {
  auto runtime = RuntimeContext::Current();
  return thread == TID_UI && runtime && runtime->client().IsOnRuntimeThread();
}

// True means the request was handed to the runtime, not that a page exists; OnAfterCreated reports
// that. The browser settings are ignored.
bool CefBrowserHost::CreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                                   const CefString& url, const CefBrowserSettings&) {
  auto runtime = RuntimeContext::Current();
  if (!runtime || !runtime->running() || !client) return false;
  runtime->CreateBrowser(client, window_info, url.ToString());
  return true;
}

bool CefCommandLine::HasSwitch(const CefString& name) const {
  std::string prefix = "--" + name.ToString();
  for (const std::string& s : switches_) {
    // Matches the bare switch or one with a value: "lang" finds "--lang" and "--lang=de" but not
    // "--language". rfind with position 0 tests only the start of the string.
    if (s == prefix || s.rfind(prefix + "=", 0) == 0) return true;
  }
  return false;
}

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(void*) {
  // The static pointer holds a reference of its own, so callers dropping theirs do not delete the
  // shared manager.
  static CefRefPtr<CefCookieManager> manager = new CefCookieManager();
  return manager;
}

bool CefCookieManager::SetSupportedSchemes(const std::vector<CefString>& schemes, void*) {
  // Replaces the earlier list instead of adding to it.
  schemes_ = schemes;
  return true;
}
