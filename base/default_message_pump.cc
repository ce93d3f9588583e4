#include "base/default_message_pump.h"

#include <algorithm>

#include "base/loop_clock.h"

namespace base {

namespace {

// Longer sleeps are cut into pieces of this size; the pump simply looks at its queues again.
constexpr int64_t kLongestWaitMs = 24 * 60 * 60 * 1000;

}  // namespace

void DefaultMessagePump::Run(Delegate* delegate) {
  bool did_work = delegate->RunNextTask();
  while (!should_quit_) {
    did_work = delegate->RunDueDelayedTask(delayed_run_time_) || did_work;
    if (should_quit_) break;

    if (!did_work) {
      const bool idle_work = delegate->RunIdleTask();
      if (should_quit_) break;
      if (!idle_work) {
        if (delayed_run_time_ == 0) {
          event_.Wait();
        } else {
          const int64_t remaining_us = delayed_run_time_ - NowMicroseconds();
          if (remaining_us > 0) {
            // Round up so the task is due when the wait ends, not a fraction of a ms before.
            const int64_t wait_ms = std::min((remaining_us + 999) / 1000, kLongestWaitMs);
            event_.WaitFor(wait_ms);
          } else {
            delayed_run_time_ = 0;
          }
        }
      }
    }
    did_work = delegate->RunNextTask();
  }
  should_quit_ = false;
}

void DefaultMessagePump::Quit() { should_quit_ = true; }

void DefaultMessagePump::Wake() { event_.Signal(); }

void DefaultMessagePump::WakeAt(const int64_t& run_time) { delayed_run_time_ = run_time; }

}  // namespace base
