#pragma once

// A timer manager on a hand-driven clock: tests advance time and run the wake-ups themselves.

#include <cstdint>

#include "ui/render/timer_manager.h"

namespace ui::test {

class FakeTimers {
 public:
  FakeTimers() : timers([this] { return now_us; }, [this](int64_t delay) { wake_us = delay; }) {}

  // Advances the clock to the requested wake-up and polls, `count` times; stops when none is
  // requested. Returns the wake-ups served.
  int RunWakes(int count) {
    int served = 0;
    for (; served < count && wake_us >= 0; ++served) {
      now_us += wake_us;
      wake_us = -1;
      timers.Poll();
    }
    return served;
  }
  // Runs wake-ups until `ms` have passed on the clock (or nothing is due any more).
  void RunFor(int64_t ms) {
    int64_t until = now_us + ms * 1000;
    while (wake_us >= 0 && now_us + wake_us <= until) RunWakes(1);
    now_us = until;
  }

  int64_t now_us = 1000000;
  int64_t wake_us = -1;  // the wake-up asked for; -1 none
  TimerManager timers;
};

}  // namespace ui::test
