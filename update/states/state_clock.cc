/*
 * Supplies the update machine's tick count from the system's boot-time clock, or from a
 * replacement function held in one atomic pointer.
 */
#include "update/states/state_clock.h"

#include <time.h>

#include <atomic>

namespace {

std::atomic<StateTickSource> g_source{nullptr};

uint32_t BootTimeTicks() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + now.tv_nsec / 1000000;
  // Ticks run from 0 to 2147483646, then start again at 0.
  return static_cast<uint32_t>(ms % 2147483647u);
}

}  // namespace

uint32_t StateTickCount() {
  StateTickSource source = g_source.load();
  return source ? source() : BootTimeTicks();
}

void SetStateTickSourceForTesting(StateTickSource source) { g_source.store(source); }
