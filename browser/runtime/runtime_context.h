#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
  bool StartWithPipe(int read_fd, int write_fd);
  void Shutdown(std::chrono::milliseconds close_wait, std::chrono::milliseconds term_wait);
  bool running() const { return running_.load(); }
  int process_id() const { return process_id_.load(); }

  // Any thread: queued until the handshake is done.
  void CreateBrowser(CefRefPtr<CefClient> client, const CefWindowInfo& info,
                     const std::string& url);

  // Runtime thread.
  void RegisterSession(const std::string& session_id, CefRefPtr<BrowserImpl> browser);
  void ForgetBrowser(BrowserImpl* browser);

 private:
  void BeginHandshake();
  void OnHandshakeDone(bool ok);
  void OnEvent(const std::string& session, const std::string& method, const Json::Value& params);
  void OnBrowserLevelEvent(const std::string& method, const Json::Value& params);
  void OnDisconnected();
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

  // Runtime thread only.
  bool handshake_done_ = false;
  bool ended_ = false;
  std::vector<std::function<void()>> waiting_creations_;
  std::map<std::string, CefRefPtr<BrowserImpl>> by_session_;
};

}  // namespace cef_runtime
