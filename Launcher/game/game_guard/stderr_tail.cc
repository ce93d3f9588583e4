#include "Launcher/game/game_guard/stderr_tail.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The pipe is read in pieces of this size.
constexpr std::size_t kReadBytes = 4096;

// Passes |size| bytes on to the guard's stderr. A stderr that is gone takes nothing: the game
// must not stop for it.
void PassOn(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDERR_FILENO, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

StderrTail::StderrTail() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  readEnd_.reset(ends[0]);
  writeEnd_.reset(ends[1]);
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) == 0) {
    wakeRead_.reset(wake[0]);
    wakeWrite_.reset(wake[1]);
  }
  if (!wakeRead_ || fcntl(readEnd_.get(), F_SETFL, O_NONBLOCK) != 0) {
    readEnd_.reset();
    writeEnd_.reset();
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

StderrTail::~StderrTail() {
  if (!thread_.joinable()) return;
  const char byte = 0;
  while (write(wakeWrite_.get(), &byte, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
}

void StderrTail::CloseWriteEnd() { writeEnd_.reset(); }

std::vector<std::string> StderrTail::Lines() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!ended_ && readEnd_) Drain();
  std::vector<std::string> lines = lines_;
  if (!partial_.empty()) {
    lines.push_back(partial_);
    if (lines.size() > kKeptLines) lines.erase(lines.begin());
  }
  return lines;
}

void StderrTail::Run() {
  for (;;) {
    pollfd fds[2] = {{readEnd_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!fds[0].revents) continue;
    std::lock_guard<std::mutex> hold(lock_);
    if (!Drain()) return;
  }
}

bool StderrTail::Drain() {
  char buffer[kReadBytes];
  for (;;) {
    const ssize_t n = read(readEnd_.get(), buffer, sizeof buffer);
    if (n > 0) {
      PassOn(buffer, static_cast<std::size_t>(n));
      Keep(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    ended_ = true;
    return false;
  }
}

void StderrTail::Keep(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    if (c != '\n') {
      if (partial_.size() < kKeptLineBytes) partial_ += c;
      continue;
    }
    if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    // A blank line tells nothing, and would push out one that does.
    if (partial_.empty()) continue;
    lines_.push_back(std::move(partial_));
    partial_.clear();
    if (lines_.size() > kKeptLines) lines_.erase(lines_.begin());
  }
}
