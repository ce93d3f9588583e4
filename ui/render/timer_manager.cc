/*
 * Runs callbacks from a heap ordered by due time, with one current wake-up at most. AddTimer
 * pushes a task and arms a tick, the wake-up calls Poll, and Poll runs what is due, then asks for
 * the next wake-up or cancels it. No lock guards the heap or the flags, so adding and polling must
 * share a thread.
 */
#include "ui/render/timer_manager.h"

#include <algorithm>
#include <chrono>

#include "base/thread_registry.h"
#include "base/time_delta.h"

namespace ui {

namespace {

int64_t SteadyNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TimerManager::TimerManager(int thread_id) : clock_(SteadyNowUs), posts_wakeups_(true) {
  wake_ = [this, thread_id](int64_t delay_us) {
    // An earlier post stays queued; raising the number makes it do nothing when it runs.
    uint64_t generation = ++generation_;
    posted_wake_.reset();
    if (delay_us < 0) return;
    int target = thread_id == kArmingThread ? base::ThreadRegistry::CurrentThreadId() : thread_id;
    auto alive = std::make_shared<const char>(0);
    posted_wake_ = alive;
    base::ThreadRegistry::PostDelayedTask(target, BindWeak([this, generation, alive] {
                                            if (generation == generation_) Poll();
                                          }),
                                          base::TimeDelta::FromMicroseconds(delay_us));
  };
}

TimerManager::TimerManager(Clock clock, WakeScheduler wake)
    : clock_(std::move(clock)), wake_(std::move(wake)) {}

TimerManager& TimerManager::Instance() {
  static TimerManager* instance = new TimerManager(kArmingThread);
  return *instance;
}

void TimerManager::Push(Task task) {
  heap_.push_back(std::move(task));
  // Later compares by greater due time, which puts the earliest task at the front.
  std::push_heap(heap_.begin(), heap_.end(), Later());
}

void TimerManager::ArmTick() {
  tick_mode_ = true;
  armed_ = true;
  wake_(kTickUs);
}

bool TimerManager::AddTimer(std::weak_ptr<base::WeakFlag> owner, std::function<void()> callback,
                            unsigned interval_ms, int count) {
  int64_t interval_us = int64_t(interval_ms) * 1000;
  Push({std::move(callback), interval_us, count, Now() + interval_us, std::move(owner)});
  // A running tick reaches the new task soon enough, but a far wake-up could come after it is due.
  if (!armed_ || !tick_mode_ || WakeLost()) ArmTick();
  return true;
}

void TimerManager::Poll() {
  // Cleared before the callbacks, so a timer added by one arms a tick, which the request at the
  // end replaces.
  armed_ = false;
  const int64_t now = Now();
  // Tasks that run again wait until this Poll is over, so a zero interval cannot spin here.
  std::vector<Task> again;
  while (!heap_.empty()) {
    const Task& top = heap_.front();
    if (top.due_us > now) break;
    std::pop_heap(heap_.begin(), heap_.end(), Later());
    // Taken off the heap before it runs, because its callback may add timers and move the heap's
    // storage.
    Task task = std::move(heap_.back());
    heap_.pop_back();
    if (task.owner.expired()) continue;
    if (task.callback) task.callback();
    if (task.count == -1 || task.count >= 2) {
      task.count = task.count == -1 ? -1 : task.count - 1;
      // Counted from this Poll, so a late wake-up causes one run and not a burst of missed ones.
      task.due_us = now + task.interval_us;
      again.push_back(std::move(task));
    }
  }
  for (Task& task : again) Push(std::move(task));

  if (heap_.empty()) {
    tick_mode_ = false;
    wake_(-1);
    return;
  }
  int64_t wait = heap_.front().due_us - now;
  if (wait < kFarUs) {
    ArmTick();
  } else {
    tick_mode_ = false;
    armed_ = true;
    wake_(wait + 2000);
  }
}

}  // namespace ui
