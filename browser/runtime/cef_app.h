#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "browser/runtime/cef_base.h"
#include "browser/runtime/cef_types.h"

// The browser's command line as the application sees it before the browser starts.
class CefCommandLine : public virtual CefBase {
 public:
  static CefRefPtr<CefCommandLine> CreateCommandLine() { return new CefCommandLine(); }
  void AppendSwitch(const CefString& name) { switches_.push_back("--" + name.ToString()); }
  void AppendSwitchWithValue(const CefString& name, const CefString& value) {
    switches_.push_back("--" + name.ToString() + "=" + value.ToString());
  }
  bool HasSwitch(const CefString& name) const;
  const std::vector<std::string>& switches() const { return switches_; }

 private:
  std::vector<std::string> switches_;
  IMPLEMENT_REFCOUNTING(CefCommandLine);
};

class CefSchemeRegistrar {};

// The browser keeps cookies for http and https itself; the scheme list is accepted and kept.
class CefCookieManager : public virtual CefBase {
 public:
  static CefRefPtr<CefCookieManager> GetGlobalManager(void* callback);
  bool SetSupportedSchemes(const std::vector<CefString>& schemes, void* callback);
  std::vector<CefString> supported_schemes() const { return schemes_; }

 private:
  std::vector<CefString> schemes_;
  IMPLEMENT_REFCOUNTING(CefCookieManager);
};

class CefBrowserProcessHandler : public virtual CefBase {
 public:
  virtual void OnContextInitialized() {}
};

// Page-side code is an injected script here; nothing of this interface is called.
class CefRenderProcessHandler : public virtual CefBase {};

class CefApp : public virtual CefBase {
 public:
  virtual void OnBeforeCommandLineProcessing(const CefString&, CefRefPtr<CefCommandLine>) {}
  virtual void OnRegisterCustomSchemes(CefSchemeRegistrar*) {}
  virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
  virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

class CefTask : public virtual CefBase {
 public:
  virtual void Execute() = 0;
};

// There are no sub-processes of ours: always -1 (this is the browser process).
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> app, void* sandbox_info);
// Starts the runtime thread and spawns the browser (unless the settings leave that for later);
// returns once it is spawned. Browser creations wait for the browser's version handshake. False
// (nothing left running) when the browser cannot be started. A failed handshake later ends the
// runtime the same way as a browser that exits: every browser is reported closed and
// CefIsRunning() turns false. A browser started later that cannot be spawned is started again
// like one that stalled.
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> app,
                   void* sandbox_info);
// Closes every browser, asks the browser to end, waits a bounded time, then ends its process
// group and joins the runtime thread. Does nothing when the runtime is not running.
void CefShutdown();
bool CefIsRunning();
bool CefPostTask(cef_thread_id_t thread, CefRefPtr<CefTask> task);
bool CefPostTask(cef_thread_id_t thread, std::function<void()> task);
bool CefPostDelayedTask(cef_thread_id_t thread, std::function<void()> task, int64_t delay_ms);
bool CefCurrentlyOn(cef_thread_id_t thread);

namespace cef_runtime {

// The same runtime over a pipe pair that is already connected to a DevTools peer (a scripted
// one in tests). The runtime owns both descriptors from here on.
bool InitializeOverPipe(int read_fd, int write_fd, const CefSettings& settings,
                        CefRefPtr<CefApp> app);
// The command line CefInitialize would start the browser with (binary first).
std::vector<std::string> BuildBrowserCommandLine(const CefSettings& settings,
                                                 CefRefPtr<CefApp> app);
// Spawns the browser CefInitialize left for later (CefSettings::start_browser_later). Nothing
// when it was spawned already, when there is no runtime, or once it is shutting down. Any thread;
// returns before the spawn.
void StartBrowserProcess();
// Asks the browser to close now and returns at once; CefShutdown then waits only for what is
// left of it. The program's exit calls it when it begins, so the browser's own orderly end runs
// beside the program's. Pages stop drawing from here on. Any thread; nothing without a runtime.
void BeginBrowserShutdown();
// The process id of the running browser, or -1.
int BrowserProcessId();
// Bounds of the shutdown sequence (tests shorten them).
void SetShutdownTimeouts(std::chrono::milliseconds close_wait, std::chrono::milliseconds term_wait);

}  // namespace cef_runtime
