#pragma once

// The UI timer service: callbacks that run on the UI thread after an interval, once, n times or
// until their owner is gone. One wake-up serves every timer: while something is due within a
// second it comes every 16 ms (animation pace); otherwise once, 2 ms after the next task is due.
// The wake-up is a delayed task posted to the UI thread through the task runtime, so the UI loop
// needs no timer of its own; a wake-up its loop threw away (the thread ended) is posted anew by
// the next timer. Clock and wake-up can be replaced for tests.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/weak_callback.h"

namespace ui {

class TimerManager : public base::SupportWeakCallback {
 public:
  // Monotonic time in microseconds.
  using Clock = std::function<int64_t()>;
  // Asks for one Poll after `delay_us`, replacing any earlier request; -1 cancels it.
  using WakeScheduler = std::function<void(int64_t delay_us)>;

  static constexpr int64_t kTickUs = 16000;
  static constexpr int64_t kFarUs = 1000000;

  // Steady clock; wakes by posting to the framework thread registered as `thread_id`, or, with
  // kArmingThread, to the thread that adds or polls timers (the UI thread).
  static constexpr int kArmingThread = -1;
  explicit TimerManager(int thread_id);
  TimerManager(Clock clock, WakeScheduler wake);
  TimerManager(const TimerManager&) = delete;
  TimerManager& operator=(const TimerManager&) = delete;

  // The UI thread's manager. Timers are added and polled on the UI thread, which must be a
  // registered framework thread.
  static TimerManager& Instance();

  // Runs `callback` every `interval_ms` while `owner` lives: count n > 0 runs n times, 0 and
  // other negative counts once, -1 until the owner is gone. Always true.
  bool AddTimer(std::weak_ptr<base::WeakFlag> owner, std::function<void()> callback,
                unsigned interval_ms, int count);
  // Runs the tasks that are due and asks for the next wake-up.
  void Poll();

  int64_t Now() const { return clock_(); }
  bool IsTicking() const { return tick_mode_; }
  size_t PendingCount() const { return heap_.size(); }

 private:
  struct Task {
    std::function<void()> callback;
    int64_t interval_us;
    int count;
    int64_t due_us;
    std::weak_ptr<base::WeakFlag> owner;
  };
  struct Later {
    bool operator()(const Task& a, const Task& b) const { return a.due_us > b.due_us; }
  };
  void Push(Task task);
  void ArmTick();
  // Whether the wake-up this manager counts on is gone without having run: the loop it was posted
  // to ended (a UI thread stopped while a timer was pending) or refused the post. Timers added
  // then would wait for a Poll that never comes.
  bool WakeLost() const { return armed_ && posts_wakeups_ && posted_wake_.expired(); }

  Clock clock_;
  WakeScheduler wake_;
  std::vector<Task> heap_;  // min-heap on due time
  bool tick_mode_ = false;
  bool armed_ = false;
  uint64_t generation_ = 0;  // the latest posted wake-up; older ones are ignored
  // Only the task-loop wake-up can be lost; an injected scheduler answers for its own.
  bool posts_wakeups_ = false;
  // Lives as long as the latest posted wake-up task, whether it runs or is thrown away.
  std::weak_ptr<const void> posted_wake_;
};

}  // namespace ui
