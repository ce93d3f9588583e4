/*
 * Forwards TCP bytes between clients and one loopback server on a thread that the constructor
 * starts. Run polls the listener, a wake pipe and both ends of each live connection, and copies
 * what arrives to the opposite end. Silence only marks the pairs; Run then leaves them out of its
 * poll, and their sockets stay open until the destructor. lock_ guards pairs_ between the two, and
 * the destructor joins the thread before it closes the pairs without the lock.
 */
#include "testing/servers/silent_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace testing_support {
namespace {

// Bytes moved per read: a relay that keeps up with a loopback transfer.
constexpr size_t kChunk = 64 * 1024;

// The caller owns the returned descriptor; on -1 nothing is left open.
int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Writes all of `size` bytes to the blocking socket `fd`; false when it is closed.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE that could end the whole test program.
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

SilentRelay::SilentRelay(int serverPort) : serverPort_(serverPort) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The address carries port 0, so the kernel picks a free one and getsockname reads it back. On
  // failure port_ stays 0 and no thread starts.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener_, SOMAXCONN) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

SilentRelay::~SilentRelay() {
  if (thread_.joinable()) {
    const char byte = 0;
    (void)!write(wake_[1], &byte, 1);
    thread_.join();
  }
  for (Pair& pair : pairs_) Close(pair);
  for (int fd : {listener_, wake_[0], wake_[1]}) {
    if (fd >= 0) close(fd);
  }
}

std::string SilentRelay::url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

void SilentRelay::Silence() {
  std::lock_guard<std::mutex> guard(lock_);
  for (Pair& pair : pairs_) pair.silent = true;
}

void SilentRelay::Close(Pair& pair) {
  // The -1 marks the pair as closed. Its entry stays in pairs_, so indexes held by Run remain
  // valid.
  for (int* fd : {&pair.client, &pair.server}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void SilentRelay::Run() {
  std::vector<char> buffer(kChunk);
  for (;;) {
    // The listener, the wake pipe, then both ends of each connection that still speaks.
    std::vector<pollfd> fds = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    std::vector<std::pair<size_t, bool>> owners;  // (pair, from the client) of each further fd
    {
      // The lock is released before the poll, so Silence need not wait for traffic.
      std::lock_guard<std::mutex> guard(lock_);
      for (size_t i = 0; i < pairs_.size(); ++i) {
        if (pairs_[i].silent || pairs_[i].client < 0) continue;
        fds.push_back({pairs_[i].client, POLLIN, 0});
        owners.emplace_back(i, true);
        fds.push_back({pairs_[i].server, POLLIN, 0});
        owners.emplace_back(i, false);
      }
    }
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[1].revents != 0) return;
    if (fds[0].revents & POLLIN) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      const int server = client >= 0 ? ConnectTo(serverPort_) : -1;
      if (server >= 0) {
        std::lock_guard<std::mutex> guard(lock_);
        // This may move the vector's storage, which is why owners holds indexes rather than
        // pointers. The new pair is first polled in the next round.
        pairs_.push_back(Pair{client, server, false});
        accepted_.fetch_add(1);
      } else if (client >= 0) {
        close(client);
      }
    }
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = 0; i < owners.size(); ++i) {
      // Entry i of owners matches fds[i + 2], after the listener and the wake pipe.
      if (fds[i + 2].revents == 0) continue;
      Pair& pair = pairs_[owners[i].first];
      // Silenced since the poll began: what came stays unread.
      if (pair.silent || pair.client < 0) continue;
      const int from = owners[i].second ? pair.client : pair.server;
      const int to = owners[i].second ? pair.server : pair.client;
      const ssize_t n = recv(from, buffer.data(), buffer.size(), 0);
      // End of stream or an error on either end closes both. If the other end was ready too, its
      // turn finds client at -1 and is skipped.
      if (n <= 0 || !WriteAll(to, buffer.data(), static_cast<size_t>(n))) Close(pair);
    }
  }
}

}  // namespace testing_support
