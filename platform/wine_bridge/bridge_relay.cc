#include "platform/wine_bridge/bridge_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "base/logging.h"
#include "platform/wine_bridge/bridge_channel.h"
#include "platform/wine_bridge/bridge_protocol.h"

namespace platform::wine_bridge {

namespace {

enum WakeByte : char { kWakeEndBridge = 'e', kWakeStop = 's' };
constexpr std::size_t kReadBytes = 8192;

// Writes all of |text|; false when the peer is gone. MSG_NOSIGNAL: a peer gone must not end us.
bool WriteAll(int fd, const std::string& text, bool socket) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = socket ? send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL)
                             : write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

BridgeRelay::BridgeRelay(base::ScopedFd toBridge, base::ScopedFd fromBridge, std::string socketPath)
    : toBridge_(std::move(toBridge)),
      fromBridge_(std::move(fromBridge)),
      socketPath_(std::move(socketPath)) {
  // A bridge whose stdin is gone would make our writes raise SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) return;
  wakeRead_.reset(wake[0]);
  wakeWrite_.reset(wake[1]);
  listener_ = ListenOnBridgeSocket(socketPath_);
  if (!listener_) {
    QM_LOG(kError, "game bridge: cannot serve %s: %s", socketPath_.c_str(), std::strerror(errno));
    return;
  }
  serving_ = true;
  thread_ = std::thread([this] { Run(); });
}

BridgeRelay::~BridgeRelay() {
  if (thread_.joinable()) {
    const char stop = kWakeStop;
    (void)!write(wakeWrite_.get(), &stop, 1);
    thread_.join();
  }
  if (serving_) unlink(socketPath_.c_str());
}

void BridgeRelay::EndBridge() {
  if (!thread_.joinable()) {
    toBridge_.reset();
    return;
  }
  const char end = kWakeEndBridge;
  (void)!write(wakeWrite_.get(), &end, 1);
}

void BridgeRelay::Run() {
  base::ScopedFd client;
  LineReader fromClient;
  LineReader fromBridge;
  std::string line;
  char buffer[kReadBytes];
  for (;;) {
    enum { kWake, kBridge, kListener, kClient };
    pollfd fds[4] = {{wakeRead_.get(), POLLIN, 0},
                     {fromBridge_.get(), POLLIN, 0},
                     {listener_.get(), POLLIN, 0},
                     {client.get(), POLLIN, 0}};
    if (poll(fds, client ? 4 : 3, -1) < 0) {
      if (errno == EINTR) continue;
      QM_LOG(kError, "game bridge: poll failed: %s", std::strerror(errno));
      return;
    }
    if (fds[kWake].revents) {
      char byte = 0;
      if (read(wakeRead_.get(), &byte, 1) == 1 && byte == kWakeEndBridge) {
        toBridge_.reset();
      } else {
        return;
      }
    }
    if (fds[kListener].revents & POLLIN) {
      base::ScopedFd next(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (next && !PeerIsSameUser(next.get())) {
        QM_LOG(kWarning, "game bridge: a peer of another user was refused");
      } else if (next) {
        if (client) QM_LOG(kInfo, "game bridge: a new launcher replaces the one before");
        client = std::move(next);
        fromClient = LineReader();
      }
      continue;  // |fds| described the client before the swap
    }
    if (client && (fds[kClient].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = read(client.get(), buffer, sizeof(buffer));
      if (n <= 0) {
        client.reset();
      } else {
        fromClient.Append(buffer, static_cast<std::size_t>(n));
        for (LineReader::Result r; (r = fromClient.Next(&line)) != LineReader::Result::kNone;) {
          if (r == LineReader::Result::kOverlong) {
            QM_LOG(kWarning, "game bridge: an overlong line from the launcher was dropped");
          } else if (toBridge_ && !WriteAll(toBridge_.get(), line + "\n", false)) {
            toBridge_.reset();
          }
        }
      }
    }
    if (fds[kBridge].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(fromBridge_.get(), buffer, sizeof(buffer));
      if (n <= 0) {
        QM_LOG(kInfo, "game bridge: the bridge's output ended; nothing is served any more");
        // No launcher may find a socket nobody answers on; the client's close tells the one
        // connected now.
        listener_.reset();
        unlink(socketPath_.c_str());
        return;
      }
      fromBridge.Append(buffer, static_cast<std::size_t>(n));
      for (LineReader::Result r; (r = fromBridge.Next(&line)) != LineReader::Result::kNone;) {
        if (r == LineReader::Result::kOverlong) {
          QM_LOG(kWarning, "game bridge: an overlong line from the bridge was dropped");
        } else if (client && !WriteAll(client.get(), line + "\n", true)) {
          client.reset();
        }
      }
    }
  }
}

}  // namespace platform::wine_bridge
