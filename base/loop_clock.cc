/*
 * Turns a 32-bit millisecond tick into 64-bit microseconds by remembering the last reading and the
 * total of past wraps, with one process-wide instance behind the free functions.
 */
#include "base/loop_clock.h"

#include <time.h>

namespace base {

uint32_t MonotonicTickMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);  // wraps like a 32-bit uptime counter
}

LoopClock::LoopClock(TickSource source) : source_(source) {}

int64_t LoopClock::NowMicroseconds() {
  std::lock_guard<std::mutex> guard(lock_);
  // Read under the lock: an older reading handled after a newer one would pass for a wrap and push
  // the clock 49.7 days ahead.
  const uint32_t reading = source_();
  // After 4294967290, a reading of 5 adds 2^32 to the base, giving 4294967301 ms.
  if (reading < last_reading_ms_) rollover_base_ms_ += int64_t{1} << 32;
  last_reading_ms_ = reading;
  return (rollover_base_ms_ + reading) * 1000;
}

void LoopClock::ResetSource(TickSource source) {
  std::lock_guard<std::mutex> guard(lock_);
  source_ = source;
  rollover_base_ms_ = 0;
  last_reading_ms_ = 0;
}

namespace {

LoopClock& ProcessClock() {
  static LoopClock clock(&MonotonicTickMilliseconds);
  return clock;
}

}  // namespace

int64_t NowMicroseconds() { return ProcessClock().NowMicroseconds(); }

void SetLoopClockSourceForTesting(TickSource source) {
  ProcessClock().ResetSource(source ? source : &MonotonicTickMilliseconds);
}

}  // namespace base
