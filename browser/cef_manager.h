#pragma once

#include <functional>
#include <string>

#include "base/weak_callback.h"
#include "browser/runtime/cef_app.h"

namespace web_comp {

// The process-wide side of the embedded browser: whether it may start (a "cef" folder beside
// the executable), starting and stopping it, and the count of live browsers that the main
// window's quit waits for.
class CefManager : public virtual base::SupportWeakCallback {
 public:
  static CefManager* GetInstance();

  // True when the "cef" folder exists beside the executable. The environment is left alone.
  bool PrepareCefEnvironment();
  bool PrepareCefEnvironment(const std::wstring& module_directory);
  // Starts the browser with its data below `cache_root` (with a trailing separator). True once
  // it is spawned; browsers created before its handshake wait for it.
  bool Initialize(const std::wstring& cache_root, CefSettings& settings);
  void FillCefSettings(const std::wstring& cache_root, CefSettings& settings);
  // Spawns the browser that Initialize left for later (settings.start_browser_later); nothing
  // after the first call, or without a runtime. Any thread.
  void StartBrowser();
  // Thread 0: begins Shutdown's close of every browser without waiting for it, so the browser
  // ends beside the program's own exit. Nothing after a failed or missing Initialize.
  void BeginShutdown();
  // Closes every browser (bounded wait), then ends the browser process. Nothing after a failed
  // or missing Initialize.
  void Shutdown();
  // Thread 0: ends the UI loop with `exit_code` once no browser is alive (re-checked every
  // 0.5 s).
  void QuitWhenBrowsersClosed(int exit_code);
  // False once the browser has gone (it exited or was never started).
  bool IsInitialized() const;
  bool IsOffScreenMode() const { return off_screen_mode_; }
  void AddBrowserCount() { ++browser_count_; }
  void SubBrowserCount() { --browser_count_; }
  int browser_count() const { return browser_count_; }

  // How the UI loop is ended; by default the calling thread's loop quits when idle.
  void SetQuitHandler(std::function<void(int exit_code)> handler);
  int last_exit_code() const { return last_exit_code_; }

 private:
  CefManager() = default;
  void Quit(int exit_code);

  std::wstring browser_path_;  // from "cef/browser_path", when the folder names one
  int browser_count_ = 0;
  bool off_screen_mode_ = true;
  bool initialized_ = false;
  int last_exit_code_ = 0;
  std::function<void(int)> quit_handler_;
};

}  // namespace web_comp
