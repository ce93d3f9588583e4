/*
 * Keeps one flag under a lock: Signal sets it and a finished wait clears it, so several Signals
 * before a wait release only one.
 */
#include "base/auto_reset_event.h"

#include <chrono>

namespace base {

void AutoResetEvent::Signal() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    signalled_ = true;
  }
  cv_.notify_one();
}

void AutoResetEvent::Wait() {
  std::unique_lock<std::mutex> guard(lock_);
  cv_.wait(guard, [this] { return signalled_; });
  signalled_ = false;
}

bool AutoResetEvent::WaitFor(int64_t timeout_ms) {
  std::unique_lock<std::mutex> guard(lock_);
  // Zero or less just polls the flag without blocking.
  if (timeout_ms > 0)
    cv_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [this] { return signalled_; });
  const bool signalled = signalled_;
  signalled_ = false;
  return signalled;
}

}  // namespace base
