#include "platform/wine_bridge/bridge_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/logging.h"
#include "platform/wine_bridge/bridge_channel.h"
#include "platform/wine_bridge/bridge_protocol.h"
#include "platform/wine_bridge/log_budget.h"

namespace platform::wine_bridge {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadBytes = 8192;
// Reads of the bridge's output per turn of the loop, so that a chatty bridge cannot starve the
// launcher's side; the next turn comes at once.
constexpr int kBridgeReadsPerTurn = 16;
// What the launcher may have queued for the bridge before the relay stops reading from it: a
// few hundred commands, far more than a launcher ever has in flight. One more read, and the line
// it completes, may still go on top.
constexpr std::size_t kMostQueuedForBridge = 64 * 1024;
constexpr std::size_t kBridgeQueueRoom = kMostQueuedForBridge + kReadBytes + kMaxLineBytes;
// What the bridge may have queued for a launcher that does not read: some 40 balloon records.
constexpr std::size_t kMostQueuedForLauncher = 256 * 1024;
// A launcher never sends a line the relay refuses; a peer that sends this many is no launcher
// and is let go, so that a flood costs the relay a few lines' work, not the flood's.
constexpr int kMostRefusalsPerPeer = 64;
constexpr int kLinesLoggedPerPeriod = 5;
constexpr auto kLogPeriod = std::chrono::seconds(10);
constexpr std::size_t kShownBytes = 80;

bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Printable, so that a hostile line cannot write control bytes into the log.
std::string Shown(std::string_view line) {
  std::string shown(line.substr(0, kShownBytes));
  for (char& c : shown) {
    if (c < 0x20 || c > 0x7e) c = '?';
  }
  return shown;
}

std::string HeldBackNote(std::uint64_t held) {
  return held ? " (" + std::to_string(held) + " more before it, not logged)" : "";
}

// Whole lines waiting for a non-blocking descriptor, written from the front as it takes them.
class Outbox {
 public:
  explicit Outbox(std::size_t most) : most_(most) {}

  std::size_t size() const { return data_.size() - sent_; }
  bool empty() const { return size() == 0; }

  // Queues |line| and its '\n'; false (nothing queued) when it would not fit.
  bool Add(std::string_view line) {
    if (size() + line.size() + 1 > most_) return false;
    Compact();
    data_.append(line);
    data_ += '\n';
    return true;
  }

  // Whether |line| waits whole and unwritten (the line being written does not count).
  bool Waits(std::string_view line) const {
    std::size_t at = sent_;
    if (sent_ > 0 && data_[sent_ - 1] != '\n') {
      at = data_.find('\n', sent_);
      if (at == std::string::npos) return false;
      ++at;
    }
    while (at < data_.size()) {
      const std::size_t end = data_.find('\n', at);
      if (end == std::string::npos) return false;
      if (std::string_view(data_).substr(at, end - at) == line) return true;
      at = end + 1;
    }
    return false;
  }

  // Queues |line| before every whole line waiting (after the one being written, if any): it
  // must not wait behind what another peer queued.
  void AddFirst(std::string_view line) {
    Compact();
    std::size_t at = sent_;
    if (sent_ > 0 && data_[sent_ - 1] != '\n') at = data_.find('\n', sent_) + 1;
    data_.insert(at, std::string(line) + '\n');
  }

  // Writes what |fd| takes now; false when the peer is gone.
  bool Flush(int fd, bool socket) {
    while (!empty()) {
      const char* from = data_.data() + sent_;
      const ssize_t n =
          socket ? send(fd, from, size(), MSG_NOSIGNAL | MSG_DONTWAIT) : write(fd, from, size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n <= 0) return false;
      sent_ += static_cast<std::size_t>(n);
    }
    Clear();
    return true;
  }

  void Clear() {
    data_.clear();
    sent_ = 0;
  }

 private:
  void Compact() {
    if (sent_ == 0 || sent_ < data_.size() / 2) return;
    data_.erase(0, sent_);
    sent_ = 0;
  }

  const std::size_t most_;
  std::string data_;
  std::size_t sent_ = 0;
};

}  // namespace

BridgeRelay::BridgeRelay(std::string socketPath, RelayTiming timing)
    : socketPath_(std::move(socketPath)), timing_(timing) {
  // A bridge whose stdin is gone would make our writes raise SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    QM_LOG(kError, "game bridge: no wake pipe: %s", std::strerror(errno));
    return;
  }
  wakeRead_.reset(wake[0]);
  wakeWrite_.reset(wake[1]);
  thread_ = std::thread([this] { Run(); });
}

BridgeRelay::~BridgeRelay() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    commands_.stop = true;
  }
  Wake();
  thread_.join();
}

void BridgeRelay::Attach(base::ScopedFd toBridge, base::ScopedFd fromBridge) {
  answered_.store(false);
  silent_.store(false);
  ended_.store(false);
  {
    std::lock_guard<std::mutex> hold(lock_);
    commands_.attach = true;
    commands_.detach = false;
    commands_.endBridge = false;
    commands_.toBridge = std::move(toBridge);
    commands_.fromBridge = std::move(fromBridge);
  }
  Wake();
}

void BridgeRelay::EndBridge() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    commands_.endBridge = true;
  }
  Wake();
}

void BridgeRelay::Detach() {
  ended_.store(true);
  {
    std::lock_guard<std::mutex> hold(lock_);
    commands_.detach = true;
  }
  Wake();
}

void BridgeRelay::Wake() {
  const char byte = 0;
  (void)!write(wakeWrite_.get(), &byte, 1);
}

void BridgeRelay::Run() {
  // The guard's signals (its stop and SIGCHLD) are its main thread's.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);

  base::ScopedFd toBridge;
  base::ScopedFd fromBridge;
  base::ScopedFd listener;
  base::ScopedFd client;
  LineReader clientLines;
  int clientRefusals = 0;
  LineReader bridgeLines;
  Outbox forBridge(kBridgeQueueRoom);
  Outbox forLauncher(kMostQueuedForLauncher);
  bool hello = false;
  bool pingOut = false;
  std::uint64_t pingId = 0;
  Clock::time_point pingSent{};
  Clock::time_point lastPing{};
  LogBudget refusals(kLinesLoggedPerPeriod, kLogPeriod);
  LogBudget drops(kLinesLoggedPerPeriod, kLogPeriod);
  LogBudget replacements(kLinesLoggedPerPeriod, kLogPeriod);
  LogBudget peersLetGo(kLinesLoggedPerPeriod, kLogPeriod);
  const std::pair<LogBudget*, const char*> budgets[] = {
      {&refusals, "refused lines"},
      {&drops, "lines dropped for a launcher that does not read"},
      {&replacements, "launchers replaced"},
      {&peersLetGo, "peers let go"}};
  std::string line;
  char buffer[kReadBytes];

  auto dropClient = [&] {
    client.reset();
    clientLines = LineReader();
    clientRefusals = 0;
    forLauncher.Clear();
  };
  // The bridge is gone (or replaced): nobody may find a socket nobody answers on, and the
  // launcher's close tells it.
  auto endSession = [&](const char* why) {
    if (why && fromBridge) QM_LOG(kInfo, "game bridge: %s; the socket is not served", why);
    toBridge.reset();
    fromBridge.reset();
    forBridge.Clear();
    bridgeLines = LineReader();
    if (listener) {
      listener.reset();
      unlink(socketPath_.c_str());
    }
    dropClient();
    hello = false;
    pingOut = false;
    ended_.store(true);
  };
  auto answerClient = [&](const std::string& text) {
    if (!client || forLauncher.Add(text)) return;
    std::uint64_t held = 0;
    if (drops.Take(&held)) {
      QM_LOG(kWarning, "game bridge: the launcher does not read; \"%s\" was dropped%s",
             Shown(text).c_str(), HeldBackNote(held).c_str());
    }
  };
  auto refuse = [&](std::uint64_t id, const std::string& why, std::string_view text) {
    std::uint64_t held = 0;
    if (refusals.Take(&held)) {
      QM_LOG(kWarning, "game bridge: refused \"%s\" from the launcher's side: %s%s",
             Shown(text).c_str(), why.c_str(), HeldBackNote(held).c_str());
    }
    answerClient("error " + std::to_string(id) + " " + why);
    ++clientRefusals;
  };
  auto fromClient = [&](LineReader::Result result, const std::string& text) {
    if (result == LineReader::Result::kOverlong) return refuse(0, "line too long", "(overlong)");
    std::string why;
    const auto parsed = ParseLine(text, &why);
    if (!parsed) return refuse(RequestIdOf(text), why, text);
    // Pings are the guard's own: a launcher's would take the guard's answer.
    if (!IsCommand(parsed->verb) || parsed->verb == Verb::kPing) {
      return refuse(parsed->id, "not a command", text);
    }
    if (!toBridge) return refuse(parsed->id, "the bridge is ending", text);
    if (!forBridge.Add(text)) refuse(parsed->id, "the bridge is busy", text);
  };
  auto fromTheBridge = [&](const std::string& text) {
    if (text.rfind("pong ", 0) == 0) {
      const auto parsed = ParseLine(text);
      if (pingOut && parsed && parsed->id == pingId) pingOut = false;
      return;
    }
    if (text.rfind("hello ", 0) == 0) {
      hello = true;
      answered_.store(true);
    }
    // A game message (or close) the launcher has not taken yet asks nothing a second copy would
    // add: what one program of the prefix posts in a loop then waits here as one line, and neither
    // the game's own questions nor the bridge's replies queue behind its copies.
    const bool event = text.rfind("msg ", 0) == 0 || text == "close";
    if (event && forLauncher.Waits(text)) return;
    answerClient(text);
  };

  for (;;) {
    Commands commands;
    {
      std::lock_guard<std::mutex> hold(lock_);
      commands = std::move(commands_);
      commands_ = Commands{};
    }
    if (commands.stop) break;
    if (commands.attach) {
      endSession(nullptr);
      toBridge = std::move(commands.toBridge);
      fromBridge = std::move(commands.fromBridge);
      if (!SetNonBlocking(toBridge.get()) || !SetNonBlocking(fromBridge.get())) {
        QM_LOG(kError, "game bridge: its pipes cannot be made non-blocking: %s",
               std::strerror(errno));
        endSession(nullptr);
      } else {
        ended_.store(false);
        listener = ListenOnBridgeSocket(socketPath_);
        if (!listener) {
          QM_LOG(kError, "game bridge: cannot serve %s: %s", socketPath_.c_str(),
                 std::strerror(errno));
        }
      }
    }
    if (commands.detach) endSession("the bridge's process ended");
    if (commands.endBridge) {
      toBridge.reset();
      forBridge.Clear();
      pingOut = false;
    }

    const Clock::time_point now = Clock::now();
    if (toBridge && hello && !pingOut && now - lastPing >= timing_.pingEvery) {
      pingId = pingId + 1;
      forBridge.AddFirst("ping " + std::to_string(pingId));
      pingOut = true;
      pingSent = now;
      lastPing = now;
    }
    if (pingOut && !silent_.load() && now - pingSent >= timing_.pongWait) {
      silent_.store(true);
      QM_LOG(kWarning, "game bridge: the bridge left its ping unanswered for %lld ms",
             static_cast<long long>(timing_.pongWait.count()));
    }
    for (const auto& [budget, what] : budgets) {
      if (const std::uint64_t held = budget->TakeHeldBackOfPastPeriod(now)) {
        QM_LOG(kWarning, "game bridge: %llu more %s, not logged one by one",
               static_cast<unsigned long long>(held), what);
      }
    }

    // The next moment something is due without any descriptor becoming ready.
    int timeoutMs = -1;
    auto dueIn = [&](Clock::time_point at) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - now).count();
      const int wait = static_cast<int>(std::clamp<long long>(ms, 0, 60000)) + 1;
      timeoutMs = timeoutMs < 0 ? wait : std::min(timeoutMs, wait);
    };
    if (toBridge && hello && !pingOut) dueIn(lastPing + timing_.pingEvery);
    if (pingOut && !silent_.load()) dueIn(pingSent + timing_.pongWait);
    dueIn(now + kLogPeriod);

    enum { kWake, kFromBridge, kToBridge, kListener, kClient, kCount };
    pollfd fds[kCount] = {};
    fds[kWake] = {wakeRead_.get(), POLLIN, 0};
    fds[kFromBridge] = {fromBridge ? fromBridge.get() : -1, POLLIN, 0};
    fds[kToBridge] = {toBridge && !forBridge.empty() ? toBridge.get() : -1, POLLOUT, 0};
    fds[kListener] = {listener ? listener.get() : -1, POLLIN, 0};
    short clientEvents = 0;
    if (forBridge.size() < kMostQueuedForBridge) clientEvents |= POLLIN;
    if (!forLauncher.empty()) clientEvents |= POLLOUT;
    fds[kClient] = {client ? client.get() : -1, clientEvents, 0};
    if (poll(fds, kCount, timeoutMs) < 0) {
      if (errno == EINTR) continue;
      QM_LOG(kError, "game bridge: poll failed: %s", std::strerror(errno));
      break;
    }
    if (fds[kWake].revents) {
      char bytes[64];
      while (read(wakeRead_.get(), bytes, sizeof(bytes)) > 0) {
      }
    }

    // The bridge's output first and always: a bridge stalled in a write reads nothing.
    if (fromBridge && fds[kFromBridge].revents) {
      for (int reads = 0; reads < kBridgeReadsPerTurn && fromBridge; ++reads) {
        const ssize_t n = read(fromBridge.get(), buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
          endSession("the bridge's output ended");
          break;
        }
        bridgeLines.Append(buffer, static_cast<std::size_t>(n));
        for (LineReader::Result r; (r = bridgeLines.Next(&line)) != LineReader::Result::kNone;) {
          if (r == LineReader::Result::kOverlong) {
            QM_LOG(kWarning, "game bridge: an overlong line from the bridge was dropped");
          } else {
            fromTheBridge(line);
          }
        }
      }
    }

    if (listener && (fds[kListener].revents & POLLIN)) {
      base::ScopedFd next(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (next && !PeerIsSameUser(next.get())) {
        QM_LOG(kWarning, "game bridge: a peer of another user was refused");
      } else if (next) {
        std::uint64_t held = 0;
        if (client && replacements.Take(&held)) {
          QM_LOG(kInfo, "game bridge: a new launcher replaces the one before%s",
                 HeldBackNote(held).c_str());
        }
        dropClient();
        client = std::move(next);
      }
      continue;  // |fds| described the client before the swap
    }

    if (client && (fds[kClient].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = read(client.get(), buffer, sizeof(buffer));
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        dropClient();
      } else if (n > 0) {
        clientLines.Append(buffer, static_cast<std::size_t>(n));
        for (LineReader::Result r;
             client && (r = clientLines.Next(&line)) != LineReader::Result::kNone;) {
          fromClient(r, line);
          if (clientRefusals >= kMostRefusalsPerPeer) {
            // Its answers so far still go, as far as the socket takes them now.
            forLauncher.Flush(client.get(), /*socket=*/true);
            std::uint64_t held = 0;
            if (peersLetGo.Take(&held)) {
              QM_LOG(kWarning,
                     "game bridge: a peer sent %d lines that are no commands; it is let go%s",
                     clientRefusals, HeldBackNote(held).c_str());
            }
            dropClient();
          }
        }
      }
    }
    if (client && !forLauncher.empty() && !forLauncher.Flush(client.get(), /*socket=*/true)) {
      dropClient();
    }
    if (toBridge && !forBridge.empty() && !forBridge.Flush(toBridge.get(), /*socket=*/false)) {
      // Its stdin is gone: the bridge is ending, its output tells the rest.
      toBridge.reset();
      forBridge.Clear();
      pingOut = false;
    }
  }
  endSession(nullptr);
}

}  // namespace platform::wine_bridge
