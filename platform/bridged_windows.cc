#include "platform/bridged_windows.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/files/scoped_fd.h"
#include "base/logging.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "platform/window_constants.h"
#include "platform/window_messages.h"
#include "platform/wine_bridge/bridge_channel.h"
#include "platform/wine_bridge/bridge_protocol.h"
#include "platform/wine_bridge/log_budget.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace {

namespace wb = wine_bridge;

constexpr auto kBridgeReplyWait = std::chrono::seconds(2);
// The client thread's name, as tools (and the tests) see it.
constexpr char kThreadName[] = "qm-bridge-cli";
// A client without a bridge waits for the socket file to appear (inotify) and tries then; where
// the folder cannot be watched it tries this often instead.
constexpr int kUnwatchedRetryMs = 1000;
// After a lost connection: the pause before the next try, so that two clients (a launcher and
// another peer of the user's, each replacing the other at the relay) cannot keep each other busy.
constexpr int kReconnectPauseMs = 500;
// A socket file that appeared before its guard listens refuses for a moment: tried again this
// often, this many times, before the client waits for the folder again.
constexpr int kRefusedRetryMs = 100;
constexpr int kRefusedRetries = 20;
constexpr std::size_t kReadBytes = 8192;
constexpr std::size_t kEventBytes = 4096;
constexpr int kLinesLoggedPerPeriod = 5;
constexpr std::size_t kShownBytes = 80;
constexpr auto kLogPeriod = std::chrono::seconds(10);
// The game's own windows the bridge named last; the game has a few, so older ones are forgotten.
constexpr std::size_t kGameWindowsKnown = 64;

WindowHandle Tag(std::uint64_t handle) { return handle ? (handle | kBridgedWindowTag) : 0; }
std::uint64_t Untag(WindowHandle window) { return window & ~kBridgedWindowTag; }

// The launcher's end of the bridge. The client thread connects, reads every line and delivers
// events; any thread asks (Ask), and the client thread hands it the reply.
class BridgeClient {
 public:
  static BridgeClient& Instance() {
    static BridgeClient* client = new BridgeClient;  // used until the process ends
    return *client;
  }

  void Start(WindowHandle mainWindow) {
    mainWindow_.store(mainWindow);
    if (thread_.joinable()) return;
    stop_.store(false);
    {
      std::lock_guard<std::mutex> hold(lock_);
      lookupsEnded_ = false;
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) return;
    wakeRead_.reset(wake[0]);
    wakeWrite_.reset(wake[1]);
    thread_ = std::thread([this] { Run(); });
  }

  void SetLossHandler(std::function<void()> lost) {
    std::lock_guard<std::mutex> hold(lossLock_);
    lost_ = std::move(lost);
  }

  void SetGoneHandler(std::function<void(WindowHandle)> gone) {
    std::lock_guard<std::mutex> hold(lossLock_);
    gone_ = std::move(gone);
  }

  bool Connected() {
    std::lock_guard<std::mutex> hold(lock_);
    return socket_.is_valid();
  }

  bool IsGameWindow(std::uint64_t handle) {
    std::lock_guard<std::mutex> hold(lock_);
    return std::find(gameWindows_.begin(), gameWindows_.end(), handle) != gameWindows_.end();
  }

  void Stop() {
    mainWindow_.store(0);
    if (!thread_.joinable()) return;
    stop_.store(true);
    const char byte = 0;
    (void)!write(wakeWrite_.get(), &byte, 1);
    thread_.join();
  }

  void EndLookups() {
    std::lock_guard<std::mutex> hold(lock_);
    lookupsEnded_ = true;
    replied_.notify_all();
  }

  // Sends "VERB ID REST" and waits for its reply; nullopt without a bridge, on time-out, or when
  // the bridge refused the command (logged).
  std::optional<wb::Line> Ask(const std::string& verb, const std::string& rest) {
    return std::move(AskEach(verb, {rest}).front());
  }

  // Sends "VERB ID REST" for each of |rests| at once and waits for all their replies together: one
  // round trip for the lot (the bridge answers in order), at most kBridgeReplyWait in all. Each
  // reply as Ask gives it.
  std::vector<std::optional<wb::Line>> AskEach(const std::string& verb,
                                               const std::vector<std::string>& rests) {
    std::vector<std::optional<wb::Line>> replies(rests.size());
    if (rests.empty()) return replies;
    std::unique_lock<std::mutex> hold(lock_);
    if (!socket_ || lookupsEnded_) return replies;
    if (base::ThreadRegistry::CurrentThreadId() == kMainThreadId) {
      // A busy wine side holds the asker for up to kBridgeReplyWait: the window stops answering
      // the player for that long. Lookups belong on the worker.
      std::uint64_t heldBack = 0;
      if (uiWaits_.Take(&heldBack)) {
        QM_LOG(kWarning, "game bridge: the UI thread waits for %s (%llu more not logged)",
               verb.c_str(), static_cast<unsigned long long>(heldBack));
      }
    }
    const std::uint64_t first = lastId_ + 1;
    const std::uint64_t generation = generation_;
    std::string text;
    for (const std::string& rest : rests) {
      text.append(verb).append(" ").append(std::to_string(++lastId_));
      if (!rest.empty()) text.append(" ").append(rest);
      text.append("\n");
    }
    if (send(socket_.get(), text.data(), text.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(text.size())) {
      return replies;
    }
    for (std::uint64_t id = first; id <= lastId_; ++id) waiting_[id];
    const std::uint64_t last = lastId_;
    const bool answered = replied_.wait_for(hold, kBridgeReplyWait, [&] {
      if (generation_ != generation || lookupsEnded_) return true;
      for (std::uint64_t id = first; id <= last; ++id) {
        if (!waiting_[id].has_value()) return false;
      }
      return true;
    });
    if (!answered) QM_LOG(kWarning, "game bridge: no answer to %s in time", verb.c_str());
    for (std::size_t i = 0; i < replies.size(); ++i) {
      const auto found = waiting_.find(first + i);
      // Taken in place: a moved-from optional of a Line trips GCC 12's maybe-uninitialized at -O2.
      const std::optional<wb::Line>& reply = found->second;
      const bool taken = reply && !lookupsEnded_;
      if (taken && reply->verb == wb::Verb::kError) {
        QM_LOG(kWarning, "game bridge refused %s: %s", verb.c_str(), reply->name.c_str());
      } else if (taken) {
        replies[i].emplace(std::move(found->second).value());
      }
      waiting_.erase(found);
    }
    return replies;
  }

 private:
  BridgeClient() = default;

  void Run() {
    prctl(PR_SET_NAME, kThreadName);
    const std::string path = wb::BridgeSocketPath();
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    base::ScopedFd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (watch && inotify_add_watch(watch.get(), folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
      watch.reset();
    }
    wb::LineReader reader;
    std::string line;
    char buffer[kReadBytes];
    // When the next connect is due without a sign from the folder: now, after a pause, or never
    // (-1: only the socket file's appearance makes one due).
    int retryMs = 0;
    int refusedTries = 0;
    while (!stop_.load()) {
      int fd = -1;
      {
        std::lock_guard<std::mutex> hold(lock_);
        fd = socket_.get();
      }
      if (fd < 0 && retryMs == 0) {
        base::ScopedFd connected = wb::ConnectToBridgeSocket(path);
        if (!connected) {
          const bool refused = errno == ECONNREFUSED && refusedTries++ < kRefusedRetries;
          retryMs = refused ? kRefusedRetryMs : watch ? -1 : kUnwatchedRetryMs;
          continue;
        }
        refusedTries = 0;
        QM_LOG(kInfo, "game bridge: connected at %s", path.c_str());
        reader = wb::LineReader();
        std::lock_guard<std::mutex> hold(lock_);
        socket_ = std::move(connected);
        continue;
      }
      enum { kWake, kWatch, kSocket, kCount };
      pollfd fds[kCount] = {
          {wakeRead_.get(), POLLIN, 0}, {watch ? watch.get() : -1, POLLIN, 0}, {fd, POLLIN, 0}};
      const int ready = poll(fds, kCount, fd < 0 ? retryMs : -1);
      if (ready < 0 && errno != EINTR) break;
      if (ready == 0) retryMs = 0;  // the pause is over
      if (fds[kWake].revents) {
        char bytes[16];
        (void)!read(wakeRead_.get(), bytes, sizeof(bytes));
        continue;
      }
      if (fds[kWatch].revents && NamesSocket(watch.get(), name) && fd < 0) {
        retryMs = 0;
        refusedTries = 0;
      }
      if (fd < 0 || !fds[kSocket].revents) continue;
      const ssize_t n = read(fd, buffer, sizeof(buffer));
      if (n <= 0) {
        Disconnect();
        retryMs = kReconnectPauseMs;
        continue;
      }
      reader.Append(buffer, static_cast<std::size_t>(n));
      for (wb::LineReader::Result r; (r = reader.Next(&line)) != wb::LineReader::Result::kNone;) {
        if (r == wb::LineReader::Result::kOverlong) {
          LogRefusal("an overlong line was refused");
          continue;
        }
        Handle(line);
      }
    }
    Disconnect();
    // The sending window goes with this thread's connection; a later thread makes its own.
    x11::XConnection::CloseForCurrentThread();
    sender_ = 0;
  }

  // Whether the folder's events (read whole) name the socket file.
  static bool NamesSocket(int watch, const std::string& name) {
    alignas(inotify_event) char events[kEventBytes];
    bool named = false;
    for (;;) {
      const ssize_t n = read(watch, events, sizeof(events));
      if (n <= 0) return named;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->len > 0 && name == event->name) named = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  // Refused lines are said within a budget: a bridge (or a peer posing as one) that floods the
  // launcher must not flood its log.
  void LogRefusal(const std::string& what) {
    std::uint64_t held = 0;
    if (!refusals_.Take(&held)) return;
    if (held) {
      QM_LOG(kWarning, "game bridge: %s (%llu more refused before it, not logged)", what.c_str(),
             static_cast<unsigned long long>(held));
    } else {
      QM_LOG(kWarning, "game bridge: %s", what.c_str());
    }
  }

  // The game is still running (the guard holds its lock) but its windows are out of reach: said
  // once per lost connection; every waiting question gets no answer.
  void Disconnect() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!socket_) return;
      socket_.reset();
      ++generation_;
      replied_.notify_all();
    }
    if (stop_.load()) return;
    QM_LOG(kWarning, "game bridge: lost; the game's windows are out of reach until it is back");
    // Its guard may have gone with it: the one who installed the handler looks.
    std::lock_guard<std::mutex> hold(lossLock_);
    if (lost_) lost_();
  }

  void Handle(const std::string& text) {
    std::string why;
    std::optional<wb::Line> line = wb::ParseLine(text, &why);
    if (!line) {
      LogRefusal("refused \"" + Printable(text) + "\": " + why);
      return;
    }
    switch (line->verb) {
      case wb::Verb::kWindows:
      case wb::Verb::kAliveReply:
      case wb::Verb::kDone:
      case wb::Verb::kError:
        return Reply(std::move(*line));
      case wb::Verb::kHello:
        QM_LOG(kInfo, "game bridge: the bridge speaks version %llu",
               static_cast<unsigned long long>(line->value));
        return;
      case wb::Verb::kMsg:
        return DeliverMessage(*line);
      case wb::Verb::kGameWindow:
        return RememberGameWindow(line->handles[0]);
      case wb::Verb::kGone:
        return ForgetWindow(line->handles[0]);
      case wb::Verb::kClose:
        return DeliverClose();
      case wb::Verb::kData:
        return DeliverBalloon(*line);
      default:
        LogRefusal("refused \"" + Printable(text) + "\": a command from the bridge");
        return;
    }
  }

  static std::string Printable(const std::string& text) {
    std::string shown = text.substr(0, kShownBytes);
    for (char& c : shown) {
      if (c < 0x20 || c > 0x7e) c = '?';
    }
    return shown;
  }

  void Reply(wb::Line line) {
    if (line.verb == wb::Verb::kError && line.id == 0) {
      LogRefusal("the bridge refused a line: " + line.name);
      return;
    }
    std::lock_guard<std::mutex> hold(lock_);
    auto waiting = waiting_.find(line.id);
    if (waiting == waiting_.end()) {
      QM_LOG(kWarning, "game bridge: a reply to nothing asked (%llu)",
             static_cast<unsigned long long>(line.id));
      return;
    }
    waiting->second = std::move(line);
    replied_.notify_all();
  }

  void DeliverMessage(const wb::Line& line) {
    const WindowHandle main = mainWindow_.load();
    if (!main) return;
    LParam lparam = line.lparam;
    if (line.message == wb::kRegisterMessage) {
      lparam = static_cast<LParam>(Tag(static_cast<std::uint64_t>(line.lparam)));
    }
    PostWindowMessage(main, line.message, line.wparam, lparam);
  }

  void RememberGameWindow(std::uint64_t handle) {
    std::lock_guard<std::mutex> hold(lock_);
    if (std::find(gameWindows_.begin(), gameWindows_.end(), handle) != gameWindows_.end()) return;
    if (gameWindows_.size() >= kGameWindowsKnown) gameWindows_.pop_front();
    gameWindows_.push_back(handle);
  }

  // The bridge saw the window end: whoever lists it lets go of it now, not at its next look.
  void ForgetWindow(std::uint64_t handle) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      const auto known = std::find(gameWindows_.begin(), gameWindows_.end(), handle);
      if (known != gameWindows_.end()) gameWindows_.erase(known);
    }
    std::lock_guard<std::mutex> hold(lossLock_);
    if (gone_) gone_(Tag(handle));
  }

  // As a program's WM_CLOSE to the main window on the X server would: the main window's close.
  void DeliverClose() {
    const WindowHandle main = mainWindow_.load();
    if (!main) return;
    std::uint64_t held = 0;
    if (closes_.Take(&held)) {
      const std::string more =
          held ? " (" + std::to_string(held) + " more before it, not logged)" : std::string();
      QM_LOG(kInfo, "game bridge: a program of the game's prefix closes the launcher's window%s",
             more.c_str());
    }
    PostWindowMessage(main, WM_CLOSE, 0, 0);
  }

  void DeliverBalloon(wb::Line line) {
    const WindowHandle main = mainWindow_.load();
    if (!main || !EnsureSender()) return;
    std::uint64_t window = 0;
    for (int i = 7; i >= 0; --i) window = (window << 8) | line.bytes[wb::kBalloonWindowOffset + i];
    window = Tag(window);
    for (int i = 0; i < 8; ++i) {
      line.bytes[wb::kBalloonWindowOffset + i] = static_cast<std::uint8_t>(window >> (8 * i));
    }
    if (!SendWindowData(main, sender_, line.value, line.bytes.data(), line.bytes.size())) {
      QM_LOG(kWarning, "game bridge: a balloon record could not be handed on");
    }
  }

  // The records go on as window data, which travels in a property of a window of the sending
  // thread: an unmapped one of this thread's own.
  bool EnsureSender() {
    if (sender_) return true;
    x11::XConnection* connection = x11::XConnection::ForCurrentThread();
    if (!connection) return false;
    sender_ = XCreateSimpleWindow(connection->display(), connection->root(), 0, 0, 1, 1, 0, 0, 0);
    return sender_ != 0;
  }

  std::atomic<WindowHandle> mainWindow_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  base::ScopedFd wakeRead_;
  base::ScopedFd wakeWrite_;
  ::Window sender_ = 0;                                        // client thread only
  wb::LogBudget refusals_{kLinesLoggedPerPeriod, kLogPeriod};  // client thread only
  wb::LogBudget closes_{kLinesLoggedPerPeriod, kLogPeriod};    // client thread only
  wb::LogBudget uiWaits_{kLinesLoggedPerPeriod, kLogPeriod};   // guarded by lock_

  std::mutex lossLock_;
  std::function<void()> lost_;              // guarded by lossLock_
  std::function<void(WindowHandle)> gone_;  // guarded by lossLock_

  std::mutex lock_;
  std::condition_variable replied_;
  base::ScopedFd socket_;         // guarded by lock_
  std::uint64_t lastId_ = 0;      // guarded by lock_
  std::uint64_t generation_ = 0;  // guarded by lock_; a new one per lost connection
  bool lookupsEnded_ = false;     // guarded by lock_; EndBridgedLookups
  std::map<std::uint64_t, std::optional<wb::Line>> waiting_;  // guarded by lock_
  std::deque<std::uint64_t> gameWindows_;                     // guarded by lock_
};

}  // namespace

void ServeBridgedGames(WindowHandle mainWindow) {
  if (mainWindow) {
    BridgeClient::Instance().Start(mainWindow);
  } else {
    BridgeClient::Instance().Stop();
  }
}

void SetBridgeLossHandler(std::function<void()> lost) {
  BridgeClient::Instance().SetLossHandler(std::move(lost));
}

void SetBridgedWindowGoneHandler(std::function<void(WindowHandle)> gone) {
  BridgeClient::Instance().SetGoneHandler(std::move(gone));
}

bool IsBridgeConnected() { return BridgeClient::Instance().Connected(); }

void EndBridgedLookups() { BridgeClient::Instance().EndLookups(); }

namespace bridged {

bool CarriesGameProperty(WindowHandle window) {
  return IsBridgedWindow(window) && Untag(window) &&
         BridgeClient::Instance().IsGameWindow(Untag(window));
}

bool IsWindow(WindowHandle window) {
  if (!IsBridgedWindow(window) || !Untag(window)) return false;
  const auto reply = BridgeClient::Instance().Ask("is-window", wb::FormatHandle(Untag(window)));
  return reply && reply->verb == wb::Verb::kAliveReply && reply->value == 1;
}

std::vector<bool> AreWindows(const std::vector<WindowHandle>& windows) {
  std::vector<bool> alive(windows.size(), false);
  std::vector<std::string> rests;
  std::vector<std::size_t> asked;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (!IsBridgedWindow(windows[i]) || !Untag(windows[i])) continue;
    rests.push_back(wb::FormatHandle(Untag(windows[i])));
    asked.push_back(i);
  }
  const auto replies = BridgeClient::Instance().AskEach("is-window", rests);
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const auto& reply = replies[i];
    alive[asked[i]] = reply && reply->verb == wb::Verb::kAliveReply && reply->value == 1;
  }
  return alive;
}

int PostToEach(const std::vector<WindowHandle>& windows, MessageId message, WParam wparam,
               LParam lparam) {
  std::vector<std::string> rests;
  const std::string tail =
      " " + std::to_string(message) + " " + std::to_string(wparam) + " " + std::to_string(lparam);
  for (WindowHandle window : windows) {
    if (IsBridgedWindow(window) && Untag(window)) {
      rests.push_back(wb::FormatHandle(Untag(window)) + tail);
    }
  }
  int posted = 0;
  for (const auto& reply : BridgeClient::Instance().AskEach("post", rests)) {
    if (reply && reply->verb == wb::Verb::kDone && reply->value == 1) ++posted;
  }
  return posted;
}

bool PostMessage(WindowHandle window, MessageId message, WParam wparam, LParam lparam) {
  if (!IsBridgedWindow(window) || !Untag(window)) return false;
  const auto reply = BridgeClient::Instance().Ask(
      "post", wb::FormatHandle(Untag(window)) + " " + std::to_string(message) + " " +
                  std::to_string(wparam) + " " + std::to_string(lparam));
  return reply && reply->verb == wb::Verb::kDone && reply->value == 1;
}

std::vector<WindowHandle> FindWindowsWithOwnProp(const std::string& name) {
  std::vector<WindowHandle> windows;
  std::string checked;
  if (!wb::detail::ParseName(name, &checked)) return windows;  // no such name crosses
  const auto reply = BridgeClient::Instance().Ask("find-prop", name);
  if (reply && reply->verb == wb::Verb::kWindows) {
    for (std::uint64_t handle : reply->handles) windows.push_back(Tag(handle));
  }
  return windows;
}

WindowHandle FindWindowByClass(const std::string& windowClass) {
  std::string checked;
  if (!wb::detail::ParseName(windowClass, &checked)) return 0;
  const auto reply = BridgeClient::Instance().Ask("find-class", windowClass);
  if (!reply || reply->verb != wb::Verb::kWindows || reply->handles.empty()) return 0;
  return Tag(reply->handles.front());
}

bool Flash(WindowHandle window, WindowHandle* xWindow) {
  *xWindow = 0;
  if (!IsBridgedWindow(window) || !Untag(window)) return false;
  const auto reply = BridgeClient::Instance().Ask("flash", wb::FormatHandle(Untag(window)));
  if (!reply || reply->verb != wb::Verb::kDone || reply->value != 1) return false;
  *xWindow = static_cast<WindowHandle>(reply->extra);
  return true;
}

bool BringToFront(WindowHandle window, WindowHandle* xWindow) {
  *xWindow = 0;
  if (!IsBridgedWindow(window) || !Untag(window)) return false;
  const auto reply = BridgeClient::Instance().Ask("front", wb::FormatHandle(Untag(window)));
  if (!reply || reply->verb != wb::Verb::kDone || reply->value != 1) return false;
  *xWindow = static_cast<WindowHandle>(reply->extra);
  return true;
}

}  // namespace bridged

}  // namespace platform
