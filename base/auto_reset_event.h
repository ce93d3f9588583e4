#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace base {

// An event that releases exactly one wait per Signal and then resets itself. A Signal that
// arrives while nobody waits is kept for the next wait, which then returns at once.
class AutoResetEvent {
 public:
  AutoResetEvent() = default;
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Signal();
  void Wait();
  // Waits at most `timeout_ms` milliseconds; true when the event was signalled.
  bool WaitFor(int64_t timeout_ms);

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

}  // namespace base
