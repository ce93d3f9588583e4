#pragma once

#include <cstdint>

// The update machine's tick count: milliseconds of uptime that keep counting in suspend, reduced
// modulo 2,147,483,647, as the ready state's intervals and the apply slices measure them.
uint32_t StateTickCount();

// Tests put the clock on a counter of their own (null restores the system clock). The function
// must return values already below 2,147,483,647.
using StateTickSource = uint32_t (*)();
void SetStateTickSourceForTesting(StateTickSource source);

// One tick's share of a long job (hashing a game folder, applying an update): about a second, so
// an exit and the worker's other jobs are not held up. Its first item always runs.
class WorkSlice {
 public:
  WorkSlice() : start_(StateTickCount()) {}
  // Asked before each item: true once the slice has had its time.
  bool Over() {
    if (first_) {
      first_ = false;
      return false;
    }
    return StateTickCount() - start_ >= kSliceMs;
  }

 private:
  static constexpr uint32_t kSliceMs = 1000;
  const uint32_t start_;
  bool first_ = true;
};
