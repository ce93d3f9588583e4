/*
 * Reads the game's stderr from a pipe, forwards it within a byte budget per period and keeps the
 * last few lines. The tail's thread sleeps in poll and calls Drain, which empties the pipe and
 * hands each piece first to the budget, then to the line store. Lines() drains as well, on its
 * caller's thread, so lock_ covers both the reading and the state it updates. The pipe ends only
 * when every write end is closed, the owner's included; a second pipe wakes the thread for
 * destruction.
 */
#include "Launcher/game/game_guard/stderr_tail.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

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
  // Drain needs EAGAIN to learn that the pipe is empty; a blocking read would sleep with lock_
  // held and stall Lines(). The flag is set on the read end alone, so the game's own writes still
  // block as usual.
  if (!wakeRead_ || fcntl(readEnd_.get(), F_SETFL, O_NONBLOCK) != 0) {
    readEnd_.reset();
    writeEnd_.reset();
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

StderrTail::~StderrTail() {
  if (thread_.joinable()) {
    // The byte's value is never looked at; its arrival ends the poll in Run. Without it the join
    // would last as long as some process kept the write end open.
    const char byte = 0;
    while (write(wakeWrite_.get(), &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  std::lock_guard<std::mutex> hold(lock_);
  SayHeldBack();
}

void StderrTail::CloseWriteEnd() { writeEnd_.reset(); }

std::vector<std::string> StderrTail::Lines() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!ended_ && readEnd_) Drain();
  std::vector<std::string> lines = lines_;
  if (!partial_.empty()) {
    lines.push_back(partial_);
    // The unfinished line counts toward the limit, so beside five complete lines it displaces the
    // oldest. It is copied, not moved, because it may still grow.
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
    // Lines() may have emptied the pipe since poll returned; Drain then meets EAGAIN and the loop
    // waits again.
    std::lock_guard<std::mutex> hold(lock_);
    if (!Drain()) return;
  }
}

bool StderrTail::Drain() {
  char buffer[kReadBytes];
  for (;;) {
    const ssize_t n = read(readEnd_.get(), buffer, sizeof buffer);
    if (n > 0) {
      PassOnWithinBudget(buffer, static_cast<std::size_t>(n));
      Keep(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    // A read error other than the two above counts as the end too, so the thread does not spin on
    // it.
    ended_ = true;
    SayHeldBack();
    return false;
  }
}

void StderrTail::PassOnWithinBudget(const char* bytes, std::size_t size) {
  const auto now = std::chrono::steady_clock::now();
  if (periodStart_ == std::chrono::steady_clock::time_point{} ||
      now - periodStart_ >= kPassPeriod) {
    // The note goes out before the new period's first bytes, so it stands where the gap is.
    SayHeldBack();
    periodStart_ = now;
    passed_ = 0;
  }
  // With 30000 bytes passed of 32768, a piece of 4096 has room for 2768, and 1328 are counted as
  // held back.
  const std::size_t room = kPassedBytesPerPeriod - std::min(passed_, kPassedBytesPerPeriod);
  const std::size_t passed = std::min(room, size);
  if (passed > 0) {
    PassOn(bytes, passed);
    passed_ += passed;
    passedLineOpen_ = bytes[passed - 1] != '\n';
  }
  heldBack_ += size - passed;
}

void StderrTail::SayHeldBack() {
  if (heldBack_ == 0) return;
  // On a line of its own, after whatever part of a line went before it.
  const std::string note = std::string(passedLineOpen_ ? "\n" : "") +
                           "qm-game-guard: " + std::to_string(heldBack_) +
                           " more bytes of the game's stderr were not passed on (at most " +
                           std::to_string(kPassedBytesPerPeriod) + " bytes every " +
                           std::to_string(kPassPeriod.count()) + " s)\n";
  PassOn(note.data(), note.size());
  heldBack_ = 0;
  passedLineOpen_ = false;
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
    // A moved-from string has unspecified contents, so it is emptied before the next line builds
    // on it.
    partial_.clear();
    if (lines_.size() > kKeptLines) lines_.erase(lines_.begin());
  }
}
