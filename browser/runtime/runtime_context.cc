// How the runtime keeps a browser it started:
//
//   StartWithProcessLater --> held
//                               |
//            StartWithProcess   | StartHeldProcess
//                   |           |
//                   v      <----+  handshake          Shutdown (from any state)
//   +-------> starting ---------------> up                    |
//   |             |                     |                     v
//   |             | no handshake in     | its pipe ends       ended
//   |             | time, or an error   | (crash, kill)         ^
//   |             v                     v                       |
//   |          lost: every page closes; the pages nobody closed |
//   |          wait to be made again in the next browser        |
//   |             |                                             |
//   |             +-- restarts in a row at the limit -----------+
//   |             |
//   +-- delay ----+ (doubled for each restart in a row; the handshake's time too)
//
// A browser up for kSteadyRun counts its next loss as the first in a row again. Over a pipe it
// was given (StartWithPipe) nothing can be started again: a loss ends the runtime. A held browser
// is started by the path that starts a lost one again, and pages asked for meanwhile wait for its
// handshake as they wait for a restarted one's.

#include "browser/runtime/runtime_context.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <future>

#include "browser/runtime/bridge_script.h"
#include "browser/runtime/browser_impl.h"
#include "browser/runtime/runtime_log.h"

namespace cef_runtime {
namespace {

std::mutex g_current_mutex;
std::shared_ptr<RuntimeContext> g_current;

// A browser up this long has shown it can run here: its next loss starts the count again.
constexpr std::chrono::seconds kSteadyRun(60);
// The delays and waits double with each restart in a row; beyond this many doublings they stay.
constexpr int kMaxDoublings = 6;
// A lost browser may still be ending by itself (its pipe ends as it exits); a stalled one is not.
constexpr std::chrono::milliseconds kLostExitGrace(200);
constexpr std::chrono::milliseconds kLostTermWait(500);

int Doubled(int value, int times) {
  const long long doubled = static_cast<long long>(value) << std::min(times, kMaxDoublings);
  return static_cast<int>(std::min<long long>(doubled, INT32_MAX));
}

std::string DescribeExit(int status) {
  if (status < 0) return "";
  if (WIFSIGNALED(status)) return " (killed by signal " + std::to_string(WTERMSIG(status)) + ")";
  if (WIFEXITED(status)) return " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
  return "";
}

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
      launch_ = options;
      process_id_.store(process_.pid());
      running_.store(true);
      Connect(read_fd, write_fd);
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

bool RuntimeContext::StartWithProcessLater(const LaunchOptions& options) {
  if (!client_.Start()) return false;
  client_.PostTask([this, options] {
    launch_ = options;
    held_ = true;
  });
  running_.store(true);
  return true;
}

void RuntimeContext::StartHeldProcess() {
  client_.PostTask([this] {
    if (!held_) return;
    held_ = false;
    StartAgain();
  });
}

bool RuntimeContext::StartWithPipe(int read_fd, int write_fd) {
  if (!client_.Start()) return false;
  running_.store(true);
  client_.PostTask([this, read_fd, write_fd] { Connect(read_fd, write_fd); });
  return true;
}

void RuntimeContext::Connect(int read_fd, int write_fd) {
  const uint64_t connection = ++connection_;
  client_.SetEventHandler([this](const std::string& s, const std::string& m, const Json::Value& p) {
    OnEvent(s, m, p);
  });
  client_.SetDisconnectHandler([this, connection] {
    if (connection == connection_) LoseBrowser("ended");
  });
  client_.Attach(read_fd, write_fd);
  BeginHandshake(connection);
}

void RuntimeContext::BeginHandshake(uint64_t connection) {
  client_.SendCommand("Browser.getVersion", Json::Value(), "",
                      [this, connection](const CommandResult& r) {
                        if (connection != connection_ || ended_) return;
                        if (!r.ok) {
                          LoseBrowser("failed its handshake (" + r.error + ")");
                          return;
                        }
                        OnHandshakeDone();
                      });
  const int timeout_ms = Doubled(settings_.handshake_timeout_ms, restarts_);
  client_.PostDelayedTask(std::chrono::milliseconds(timeout_ms), [this, connection, timeout_ms] {
    if (connection != connection_ || handshake_done_ || ended_) return;
    LoseBrowser("did not answer within " + std::to_string(timeout_ms) + " ms");
  });
}

void RuntimeContext::OnHandshakeDone() {
  if (ended_ || handshake_done_) return;
  handshake_done_ = true;
  up_since_ = std::chrono::steady_clock::now();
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

void RuntimeContext::QueueCreation(CefRefPtr<CefClient> client, const CefWindowInfo& info,
                                   const std::string& url, bool hidden) {
  const int id = next_browser_id_++;
  waiting_creations_.push_back([this, client, info, url, hidden, id] {
    CefRefPtr<BrowserImpl> browser = new BrowserImpl(this, weak_from_this(), id, client, info);
    browser->StartHidden(hidden);
    browser->Create(url);
  });
}

void RuntimeContext::AddBrowser(CefRefPtr<BrowserImpl> browser) {
  browsers_.push_back(std::move(browser));
}

void RuntimeContext::RegisterSession(const std::string& session_id,
                                     CefRefPtr<BrowserImpl> browser) {
  by_session_[session_id] = std::move(browser);
}

void RuntimeContext::ForgetBrowser(BrowserImpl* browser) {
  browsers_.erase(
      std::remove_if(browsers_.begin(), browsers_.end(),
                     [browser](const CefRefPtr<BrowserImpl>& b) { return b.get() == browser; }),
      browsers_.end());
  // Its page's session and its drawing signal's.
  for (auto it = by_session_.begin(); it != by_session_.end();) {
    it = it->second.get() == browser ? by_session_.erase(it) : std::next(it);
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
  if (session == browser->signal_session_id()) {
    browser->HandleSignalEvent(method, params);
  } else {
    browser->HandleEvent(method, params);
  }
}

void RuntimeContext::OnBrowserLevelEvent(const std::string& method, const Json::Value& params) {
  if (method == "Target.attachedToTarget") {
    const Json::Value& info = params["targetInfo"];
    std::string session = params["sessionId"].asString();
    std::string target = info["targetId"].asString();
    std::string opener = info["openerId"].isString() ? info["openerId"].asString() : "";
    if (!opener.empty() && info["type"].asString() == "page") {
      // A window a page opened: it never runs. The opener's Page.windowOpen already asked.
      ClosePopUp(session, target, params["waitingForDebugger"].asBool());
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
    const std::string session = params["sessionId"].asString();
    auto it = by_session_.find(session);
    if (it != by_session_.end()) {
      CefRefPtr<BrowserImpl> keep = it->second;
      if (session == keep->signal_session_id()) {
        by_session_.erase(it);
        keep->HandleSignalLost();
      } else {
        keep->HandleTargetDestroyed();
      }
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

void RuntimeContext::ClosePopUp(const std::string& session, const std::string& target,
                                bool waiting) {
  auto close = [this, target] {
    Json::Value close;
    close["targetId"] = target;
    client_.SendCommand("Target.closeTarget", close, "", nullptr);
  };
  if (!waiting) {
    close();
    return;
  }
  // A pop-up held at its start may hold its opener with it: a same-site pop-up shares its
  // opener's renderer, whose script and load wait with the pop-up (a page calling window.open
  // while it loads never finished loading). A release that comes after the close finds no
  // session any more and never reaches that renderer, so the pop-up is released first, and
  // before that it is held from the network (every request it makes waits, unanswered, until
  // the close drops it) and runs no script (a javascript: address included).
  const uint64_t connection = connection_;
  auto release = [this, connection, session, close] {
    if (connection != connection_) return;
    client_.SendCommand("Runtime.runIfWaitingForDebugger", Json::Value(), session,
                        [this, connection, close](const CommandResult&) {
                          if (connection == connection_) close();
                        });
  };
  // Both answers are awaited; the first failure (if any) is kept.
  auto awaited = std::make_shared<int>(2);
  auto failure = std::make_shared<std::string>();
  auto hold_answered = [this, connection, session, close, release, awaited,
                        failure](const CommandResult& result) {
    if (!result.ok && failure->empty()) *failure = result.error.empty() ? "?" : result.error;
    if (--*awaited > 0 || connection != connection_) return;
    if (failure->empty()) {
      release();
      return;
    }
    // Gone already, or a browser that cannot hold it: closed before it is released, since
    // released it might reach the network.
    RuntimeLog("a pop-up could not be held before its release (%s): closing it first",
               failure->c_str());
    close();
    client_.SendCommand("Runtime.runIfWaitingForDebugger", Json::Value(), session, nullptr);
  };
  Json::Value all_requests;
  all_requests["patterns"][0]["urlPattern"] = "*";
  client_.SendCommand("Fetch.enable", all_requests, session, hold_answered);
  Json::Value no_script;
  no_script["value"] = true;
  client_.SendCommand("Emulation.setScriptExecutionDisabled", no_script, session, hold_answered);
}

void RuntimeContext::LoseBrowser(const std::string& why) {
  if (ended_) return;
  // Whatever the lost connection still has on its way (its handshake's reply or timeout, its
  // end) is stale from here on.
  ++connection_;
  handshake_done_ = false;
  const auto now = std::chrono::steady_clock::now();
  if (up_since_ != std::chrono::steady_clock::time_point() && now - up_since_ >= kSteadyRun) {
    restarts_ = 0;
  }
  up_since_ = {};
  if (!launch_ || shutting_down_ || restarts_ >= settings_.restart_limit) {
    const int status = EndForGood();
    const std::string exit = why == "ended" ? DescribeExit(status) : "";
    if (shutting_down_) {
      // The end we asked for.
    } else if (!launch_) {
      RuntimeLog("the browser %s%s; every browser is closed", why.c_str(), exit.c_str());
    } else {
      RuntimeLog(
          "the browser %s%s; not starting it again after %d restarts in a row: every "
          "browser is closed",
          why.c_str(), exit.c_str(), restarts_);
    }
    return;
  }
  // Every page goes with its browser. Those nobody was closing are made again in the next one,
  // with the address each showed (or was about to load), before anything asked for meanwhile.
  std::vector<LostPage> lost;
  std::vector<CefRefPtr<BrowserImpl>> browsers;
  browsers.swap(browsers_);
  by_session_.clear();
  for (const CefRefPtr<BrowserImpl>& browser : browsers) {
    if (!browser->closing() && !browser->closed()) {
      lost.push_back(LostPage{browser->client(), browser->window_info(), browser->address(),
                              browser->hidden()});
    }
    browser->FinishClose();
  }
  client_.Disconnect();
  int status = -1;
  if (process_.running()) status = process_.Terminate(kLostExitGrace, kLostTermWait);
  process_id_.store(-1);
  const std::string exit = why == "ended" ? DescribeExit(status) : "";
  ++restarts_;
  const int delay_ms = Doubled(settings_.restart_delay_ms, restarts_ - 1);
  RuntimeLog(
      "the browser %s%s; starting it again in %d ms (restart %d of at most %d in a row, "
      "%zu page(s) to make again)",
      why.c_str(), exit.c_str(), delay_ms, restarts_, settings_.restart_limit, lost.size());
  std::vector<std::function<void()>> asked;
  asked.swap(waiting_creations_);
  for (const LostPage& page : lost) {
    QueueCreation(page.client, page.window_info, page.address, page.hidden);
  }
  for (auto& creation : asked) waiting_creations_.push_back(std::move(creation));
  const uint64_t connection = connection_;
  client_.PostDelayedTask(std::chrono::milliseconds(delay_ms), [this, connection] {
    if (connection == connection_) StartAgain();
  });
}

void RuntimeContext::StartAgain() {
  if (ended_ || shutting_down_ || !launch_) return;
  const std::string profile = settings_.cache_path.ToString();
  if (!profile.empty() && !TakeOverStaleProfileLock(profile)) {
    LoseBrowser("cannot have its profile");
    return;
  }
  int read_fd = -1;
  int write_fd = -1;
  if (!process_.Spawn(*launch_, &read_fd, &write_fd)) {
    LoseBrowser("could not be started");
    return;
  }
  process_id_.store(process_.pid());
  Connect(read_fd, write_fd);
}

int RuntimeContext::EndForGood() {
  if (ended_) return -1;
  // Clients hearing their browser close find the runtime gone already.
  ended_ = true;
  running_.store(false);
  ++connection_;
  waiting_creations_.clear();
  std::vector<CefRefPtr<BrowserImpl>> browsers;
  browsers.swap(browsers_);
  by_session_.clear();
  for (const CefRefPtr<BrowserImpl>& browser : browsers) browser->FinishClose();
  client_.Disconnect();
  int status = -1;
  if (process_.running()) {
    status = process_.Terminate(std::chrono::milliseconds(500), std::chrono::milliseconds(500));
  }
  process_id_.store(-1);
  return status;
}

std::shared_future<void> RuntimeContext::BeginClose() {
  std::lock_guard<std::mutex> lock(close_mutex_);
  if (closed_.valid()) return closed_;
  auto closed = std::make_shared<std::promise<void>>();
  closed_ = closed->get_future().share();
  const bool posted = client_.PostTask([this, closed] {
    shutting_down_ = true;
    if (ended_ || !client_.connected()) {
      closed->set_value();
      return;
    }
    for (auto& [session, browser] : by_session_) browser->CloseBrowser(true);
    // Browser.close ends every browser process; its reply (or the end of the pipe) says so.
    client_.SendCommand("Browser.close", Json::Value(), "",
                        [closed](const CommandResult&) { closed->set_value(); });
  });
  if (!posted) closed->set_value();
  return closed_;
}

void RuntimeContext::Shutdown(std::chrono::milliseconds close_wait,
                              std::chrono::milliseconds term_wait) {
  BeginClose().wait_for(close_wait);
  std::promise<void> stopped;
  const bool posted = client_.PostTask([this, term_wait, &stopped] {
    if (process_.running()) process_.Terminate(std::chrono::milliseconds(1000), term_wait);
    EndForGood();
    stopped.set_value();
  });
  if (posted) stopped.get_future().wait();
  client_.Stop();
  decoder_.Flush();
  running_.store(false);
}

}  // namespace cef_runtime
