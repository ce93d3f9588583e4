#pragma once

#include <cstdint>
#include <mutex>

namespace base {

// A millisecond tick counter that wraps at 2^32, like a system uptime counter read as 32 bits.
using TickSource = uint32_t (*)();

// The default tick source: CLOCK_MONOTONIC in milliseconds, cut to 32 bits.
uint32_t MonotonicTickMilliseconds();

// Widens a wrapping 32-bit millisecond counter into a 64-bit microsecond clock that never goes
// back: a reading below the previous one is taken as a wrap of the counter. Consecutive
// readings must therefore be less than 2^32 ms (about 49.7 days) apart.
class LoopClock {
 public:
  explicit LoopClock(TickSource source);

  int64_t NowMicroseconds();

  // Replaces the source and starts counting afresh from it. Only for tests, while no loop
  // depends on the readings taken so far.
  void ResetSource(TickSource source);

 private:
  std::mutex lock_;
  TickSource source_;
  int64_t rollover_base_ms_ = 0;
  uint32_t last_reading_ms_ = 0;
};

// The process-wide clock of all message loops, in microseconds (always a multiple of 1000).
int64_t NowMicroseconds();

// Points the process-wide loop clock at another tick source (nullptr restores the monotonic
// one) and restarts its wrap bookkeeping. Tests use this to drive delayed tasks without
// sleeping; call it only while no loop is running.
void SetLoopClockSourceForTesting(TickSource source);

}  // namespace base
