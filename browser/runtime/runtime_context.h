#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "browser/runtime/cef_app.h"
#include "browser/runtime/cef_handlers.h"
#include "browser/runtime/chromium_process.h"
#include "browser/runtime/frame_decoder.h"
#include "browser/runtime/protocol_client.h"

namespace cef_runtime {

class BrowserImpl;

// Everything one running browser runtime owns: the runtime thread with its connection, the
// Chromium process, the frame decoder and the browsers. There is at most one, reached through
// Current(); it stays alive while any caller holds the shared pointer.
//
// A browser process it started itself is started again when it stalls at its start or ends
// while in use (runtime_context.cc has the diagram): the pages it lost are made again in the new
// one, each with the address it showed, so their clients see a close and a new browser. Over a
// pipe it was given, the end of the pipe ends the runtime.
//
// Thread: the public operations as marked; everything else on the runtime thread.
class RuntimeContext : public std::enable_shared_from_this<RuntimeContext> {
 public:
  RuntimeContext(const CefSettings& settings, CefRefPtr<CefApp> app);
  ~RuntimeContext();

  static std::shared_ptr<RuntimeContext> Current();
  static void SetCurrent(std::shared_ptr<RuntimeContext> runtime);

  ProtocolClient& client() { return client_; }
  FrameDecoder& decoder() { return decoder_; }
  const std::string& binding_name() const { return binding_name_; }
  const std::string& bridge_script() const { return bridge_script_; }
  int64_t NextFrameIdentifier() { return next_frame_identifier_++; }

  // Thread 0 side.
  bool StartWithProcess(const LaunchOptions& options);
  // Starts the runtime thread and holds the browser's process until StartHeldProcess().
  bool StartWithProcessLater(const LaunchOptions& options);
  // Any thread: spawns the held browser; nothing when none is held.
  void StartHeldProcess();
  bool StartWithPipe(int read_fd, int write_fd);
  // Any thread, at most once in effect: asks the browser to close (every page, then the
  // browser's own orderly end) without waiting. The future is ready once it has closed, or
  // once there was nothing to close. From here on a lost browser is not started again.
  std::shared_future<void> BeginClose();
  // Closes as BeginClose does (or goes on with the close it began) and waits for it up to
  // `close_wait`, then ends what is left of the browser's process.
  void Shutdown(std::chrono::milliseconds close_wait, std::chrono::milliseconds term_wait);
  // True from the start until the runtime has ended for good (also while the browser is being
  // started again).
  bool running() const { return running_.load(); }
  // The browser process now, or -1 (none yet, or between two starts).
  int process_id() const { return process_id_.load(); }

  // Any thread: queued until the handshake is done.
  void CreateBrowser(CefRefPtr<CefClient> client, const CefWindowInfo& info,
                     const std::string& url);

  // Runtime thread.
  void AddBrowser(CefRefPtr<BrowserImpl> browser);
  void RegisterSession(const std::string& session_id, CefRefPtr<BrowserImpl> browser);
  void ForgetBrowser(BrowserImpl* browser);

 private:
  // A page the browser process took with it, to be made again in the next one.
  struct LostPage {
    CefRefPtr<CefClient> client;
    CefWindowInfo window_info;
    std::string address;
    bool hidden = false;
  };

  void Connect(int read_fd, int write_fd);
  void BeginHandshake(uint64_t connection);
  void OnHandshakeDone();
  void OnEvent(const std::string& session, const std::string& method, const Json::Value& params);
  void OnBrowserLevelEvent(const std::string& method, const Json::Value& params);
  // Closes a page's pop-up (`waiting`: held at its start) so that it never loads or runs
  // anything and never holds its opener.
  void ClosePopUp(const std::string& session, const std::string& target, bool waiting);
  // The browser stalled, failed or ended (`why` completes "the browser ..."): its pages close,
  // and it is started again when the bound allows, else the runtime ends.
  void LoseBrowser(const std::string& why);
  void StartAgain();
  // Closes every page and ends the browser process; its wait status (-1: none known).
  int EndForGood();
  void QueueCreation(CefRefPtr<CefClient> client, const CefWindowInfo& info, const std::string& url,
                     bool hidden);
  BrowserImpl* BrowserByTarget(const std::string& target_id);

  const CefSettings settings_;
  const CefRefPtr<CefApp> app_;
  const std::string binding_name_;
  const std::string bridge_script_;
  std::atomic<int64_t> next_frame_identifier_{1};
  std::atomic<int> next_browser_id_{1};
  std::atomic<bool> running_{false};
  std::atomic<int> process_id_{-1};

  // Declared before the client so it is destroyed after the runtime thread has stopped.
  ChromiumProcess process_;
  ProtocolClient client_;
  FrameDecoder decoder_;

  std::mutex close_mutex_;
  // Valid once BeginClose has run.
  std::shared_future<void> closed_;

  // Runtime thread only.
  // What the runtime started the browser with; empty over a pipe (nothing to start again).
  std::optional<LaunchOptions> launch_;
  // Counts connections: what a lost connection still had pending (its handshake's reply or
  // timeout, its end) finds another number and does nothing.
  uint64_t connection_ = 0;
  // Starts again in a row so far, and when the browser last came up.
  int restarts_ = 0;
  std::chrono::steady_clock::time_point up_since_{};
  bool handshake_done_ = false;
  // StartWithProcessLater's browser, not spawned yet.
  bool held_ = false;
  bool shutting_down_ = false;
  bool ended_ = false;
  std::vector<std::function<void()>> waiting_creations_;
  std::map<std::string, CefRefPtr<BrowserImpl>> by_session_;
  // Every browser made and not yet closed, also those whose page is still being made.
  std::vector<CefRefPtr<BrowserImpl>> browsers_;
};

}  // namespace cef_runtime
