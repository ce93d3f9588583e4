#include "browser/runtime/runtime_context.h"

#include <future>

#include "browser/runtime/bridge_script.h"
#include "browser/runtime/browser_impl.h"
#include "browser/runtime/runtime_log.h"

namespace cef_runtime {
namespace {

std::mutex g_current_mutex;
std::shared_ptr<RuntimeContext> g_current;

}  // namespace

RuntimeContext::RuntimeContext(const CefSettings& settings, CefRefPtr<CefApp> app)
    : settings_(settings),
      app_(std::move(app)),
      binding_name_(MakeBindingName()),
      bridge_script_(BridgeScript(binding_name_)) {}

RuntimeContext::~RuntimeContext() { client_.Stop(); }

std::shared_ptr<RuntimeContext> RuntimeContext::Current() {
  std::lock_guard<std::mutex> lock(g_current_mutex);
  return g_current;
}

void RuntimeContext::SetCurrent(std::shared_ptr<RuntimeContext> runtime) {
  std::lock_guard<std::mutex> lock(g_current_mutex);
  g_current = std::move(runtime);
}

bool RuntimeContext::StartWithProcess(const LaunchOptions& options) {
  if (!client_.Start()) return false;
  // The fork happens on the runtime thread: the parent-death signal follows the thread that
  // forked, and that thread lives exactly as long as the runtime.
  std::promise<bool> spawned;
  auto result = spawned.get_future();
  client_.PostTask([this, &options, &spawned] {
    int read_fd = -1;
    int write_fd = -1;
    bool ok = process_.Spawn(options, &read_fd, &write_fd);
    if (ok) {
      process_id_.store(process_.pid());
      running_.store(true);
      client_.SetEventHandler([this](const std::string& s, const std::string& m,
                                     const Json::Value& p) { OnEvent(s, m, p); });
      client_.SetDisconnectHandler([this] { OnDisconnected(); });
      client_.Attach(read_fd, write_fd);
      BeginHandshake();
    }
    spawned.set_value(ok);
  });
  bool ok = result.get();
  if (!ok) {
    RuntimeLog("cannot start the browser %s", options.binary.c_str());
    client_.Stop();
  }
  return ok;
}

bool RuntimeContext::StartWithPipe(int read_fd, int write_fd) {
  if (!client_.Start()) return false;
  running_.store(true);
  client_.PostTask([this, read_fd, write_fd] {
    client_.SetEventHandler([this](const std::string& s, const std::string& m,
                                   const Json::Value& p) { OnEvent(s, m, p); });
    client_.SetDisconnectHandler([this] { OnDisconnected(); });
    client_.Attach(read_fd, write_fd);
    BeginHandshake();
  });
  return true;
}

void RuntimeContext::BeginHandshake() {
  client_.SendCommand("Browser.getVersion", Json::Value(), "", [this](const CommandResult& r) {
    if (!r.ok) RuntimeLog("browser handshake failed: %s", r.error.c_str());
    OnHandshakeDone(r.ok);
  });
  client_.PostDelayedTask(std::chrono::milliseconds(settings_.handshake_timeout_ms), [this] {
    if (!handshake_done_ && !ended_) {
      RuntimeLog("no handshake from the browser within %d ms", settings_.handshake_timeout_ms);
      client_.Disconnect();
    }
  });
}

void RuntimeContext::OnHandshakeDone(bool ok) {
  if (ended_ || handshake_done_) return;
  if (!ok) {
    client_.Disconnect();
    return;
  }
  handshake_done_ = true;
  // Every new page is held before it loads anything, so a page's pop-ups can be caught and
  // closed before they fetch a byte.
  Json::Value auto_attach;
  auto_attach["autoAttach"] = true;
  auto_attach["waitForDebuggerOnStart"] = true;
  auto_attach["flatten"] = true;
  client_.SendCommand("Target.setAutoAttach", auto_attach, "", nullptr);
  Json::Value discover;
  discover["discover"] = true;
  client_.SendCommand("Target.setDiscoverTargets", discover, "", nullptr);
  Json::Value downloads;
  downloads["behavior"] = "deny";
  client_.SendCommand("Browser.setDownloadBehavior", downloads, "", nullptr);
  if (app_) {
    if (CefRefPtr<CefBrowserProcessHandler> handler = app_->GetBrowserProcessHandler()) {
      handler->OnContextInitialized();
    }
  }
  std::vector<std::function<void()>> waiting;
  waiting.swap(waiting_creations_);
  for (auto& creation : waiting) creation();
}

void RuntimeContext::CreateBrowser(CefRefPtr<CefClient> client, const CefWindowInfo& info,
                                   const std::string& url) {
  int id = next_browser_id_++;
  client_.PostTask([this, client, info, url, id] {
    if (ended_) return;
    auto create = [this, client, info, url, id] {
      CefRefPtr<BrowserImpl> browser = new BrowserImpl(this, weak_from_this(), id, client, info);
      browser->Create(url);
    };
    if (handshake_done_) {
      create();
    } else {
      waiting_creations_.push_back(create);
    }
  });
}

void RuntimeContext::RegisterSession(const std::string& session_id,
                                     CefRefPtr<BrowserImpl> browser) {
  by_session_[session_id] = std::move(browser);
}

void RuntimeContext::ForgetBrowser(BrowserImpl* browser) {
  for (auto it = by_session_.begin(); it != by_session_.end(); ++it) {
    if (it->second.get() == browser) {
      by_session_.erase(it);
      return;
    }
  }
}

BrowserImpl* RuntimeContext::BrowserByTarget(const std::string& target_id) {
  for (auto& [session, browser] : by_session_) {
    if (browser->target_id() == target_id) return browser.get();
  }
  return nullptr;
}

void RuntimeContext::OnEvent(const std::string& session, const std::string& method,
                             const Json::Value& params) {
  if (session.empty()) {
    OnBrowserLevelEvent(method, params);
    return;
  }
  auto it = by_session_.find(session);
  if (it == by_session_.end()) return;  // a held pop-up or a session we already left
  CefRefPtr<BrowserImpl> browser = it->second;
  browser->HandleEvent(method, params);
}

void RuntimeContext::OnBrowserLevelEvent(const std::string& method, const Json::Value& params) {
  if (method == "Target.attachedToTarget") {
    const Json::Value& info = params["targetInfo"];
    std::string session = params["sessionId"].asString();
    std::string target = info["targetId"].asString();
    std::string opener = info["openerId"].isString() ? info["openerId"].asString() : "";
    if (!opener.empty() && info["type"].asString() == "page") {
      // A window a page opened: it never runs. The opener's Page.windowOpen already asked.
      // It is released from its wait after the close is on its way: a same-site pop-up shares
      // its opener's renderer, and a pop-up held at its start holds the opener's script and load
      // with it (a page calling window.open while it loads never finished loading).
      Json::Value close;
      close["targetId"] = target;
      client_.SendCommand("Target.closeTarget", close, "", nullptr);
      if (params["waitingForDebugger"].asBool()) {
        client_.SendCommand("Runtime.runIfWaitingForDebugger", Json::Value(), session, nullptr);
      }
      return;
    }
    // Our own pages (attached separately, maybe before this event names them) and anything
    // else: let it run. The session stays open and unused; it ends with its target.
    if (params["waitingForDebugger"].asBool()) {
      client_.SendCommand("Runtime.runIfWaitingForDebugger", Json::Value(), session, nullptr);
    }
    return;
  }
  if (method == "Target.targetDestroyed") {
    if (BrowserImpl* browser = BrowserByTarget(params["targetId"].asString())) {
      CefRefPtr<BrowserImpl> keep = browser;
      keep->HandleTargetDestroyed();
    }
    return;
  }
  if (method == "Target.detachedFromTarget") {
    auto it = by_session_.find(params["sessionId"].asString());
    if (it != by_session_.end()) {
      CefRefPtr<BrowserImpl> keep = it->second;
      keep->HandleTargetDestroyed();
    }
    return;
  }
  if (method == "Target.targetCrashed") {
    if (BrowserImpl* browser = BrowserByTarget(params["targetId"].asString())) {
      browser->HandleTargetCrashed(params["status"].asString());
    }
    return;
  }
  if (method == "Target.targetInfoChanged") {
    const Json::Value& info = params["targetInfo"];
    if (BrowserImpl* browser = BrowserByTarget(info["targetId"].asString())) {
      if (info["title"].isString()) browser->HandleTitle(info["title"].asString());
    }
  }
}

void RuntimeContext::OnDisconnected() {
  if (ended_) return;
  ended_ = true;
  running_.store(false);
  RuntimeLog("browser connection ended; every browser is closed");
  waiting_creations_.clear();
  std::map<std::string, CefRefPtr<BrowserImpl>> browsers;
  browsers.swap(by_session_);
  for (auto& [session, browser] : browsers) browser->FinishClose();
  if (process_.running()) {
    process_.Terminate(std::chrono::milliseconds(500), std::chrono::milliseconds(500));
  }
  process_id_.store(-1);
}

void RuntimeContext::Shutdown(std::chrono::milliseconds close_wait,
                              std::chrono::milliseconds term_wait) {
  auto closed = std::make_shared<std::promise<void>>();
  auto done = closed->get_future();
  bool posted = client_.PostTask([this, closed] {
    if (ended_) {
      closed->set_value();
      return;
    }
    for (auto& [session, browser] : by_session_) browser->CloseBrowser(true);
    // Browser.close ends every browser process; its reply (or the end of the pipe) says so.
    client_.SendCommand("Browser.close", Json::Value(), "",
                        [closed](const CommandResult&) { closed->set_value(); });
  });
  if (posted) done.wait_for(close_wait);
  std::promise<void> stopped;
  posted = client_.PostTask([this, term_wait, &stopped] {
    if (process_.running()) process_.Terminate(std::chrono::milliseconds(1000), term_wait);
    client_.Disconnect();
    OnDisconnected();
    stopped.set_value();
  });
  if (posted) stopped.get_future().wait();
  client_.Stop();
  decoder_.Flush();
  running_.store(false);
}

}  // namespace cef_runtime
