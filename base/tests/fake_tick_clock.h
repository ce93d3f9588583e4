#pragma once

#include <atomic>
#include <cstdint>

#include "base/loop_clock.h"

namespace base_testing {

// Puts the process-wide loop clock on a counter the test moves by hand, for the lifetime of the
// object. Create it before any loop and destroy it after every loop is gone.
class FakeTickClock {
 public:
  explicit FakeTickClock(uint32_t start_ms = 1000000) {
    ticks().store(start_ms);
    base::SetLoopClockSourceForTesting(&Read);
  }
  ~FakeTickClock() { base::SetLoopClockSourceForTesting(nullptr); }

  FakeTickClock(const FakeTickClock&) = delete;
  FakeTickClock& operator=(const FakeTickClock&) = delete;

  void Set(uint32_t ms) { ticks().store(ms); }
  void AdvanceMs(uint32_t ms) { ticks().fetch_add(ms); }

 private:
  static std::atomic<uint32_t>& ticks() {
    static std::atomic<uint32_t> value{0};
    return value;
  }
  static uint32_t Read() { return ticks().load(); }
};

}  // namespace base_testing
