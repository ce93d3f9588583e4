#pragma once

// How many lines of one kind a log may take: a peer that floods the game bridge with refused
// lines must not flood the launcher's log (the bridge's and the guard's output go into it) along
// with it. Header only and standard C++ only, like bridge_protocol.h: the bridge compiles it too.

#include <chrono>
#include <cstdint>

namespace platform::wine_bridge {

// Lets the first |burst| lines of each |period| through and counts the rest; the count is handed
// to whoever writes the next line let through (or asks for it once the period is over), so the
// log still says how many lines it did not take. One thread.
class LogBudget {
 public:
  using Clock = std::chrono::steady_clock;

  LogBudget(int burst, Clock::duration period) : burst_(burst), period_(period) {}

  // Whether a line may be written now. |heldBack| gets how many lines of this kind were held back
  // since the last one written (0 when none).
  bool Take(std::uint64_t* heldBack, Clock::time_point now = Clock::now()) {
    Open(now);
    if (taken_ >= burst_) {
      ++held_;
      *heldBack = 0;
      return false;
    }
    ++taken_;
    *heldBack = held_;
    held_ = 0;
    return true;
  }

  // The lines held back during a period that is over and that nothing has said yet; 0 while the
  // period runs or when none were.
  std::uint64_t TakeHeldBackOfPastPeriod(Clock::time_point now = Clock::now()) {
    if (held_ == 0 || now - start_ < period_) return 0;
    const std::uint64_t held = held_;
    held_ = 0;
    return held;
  }

 private:
  void Open(Clock::time_point now) {
    if (started_ && now - start_ < period_) return;
    started_ = true;
    start_ = now;
    taken_ = 0;
  }

  const int burst_;
  const Clock::duration period_;
  bool started_ = false;
  Clock::time_point start_{};
  int taken_ = 0;
  std::uint64_t held_ = 0;
};

}  // namespace platform::wine_bridge
