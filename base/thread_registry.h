#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "base/task.h"
#include "base/time_delta.h"
#include "base/weak_callback.h"

namespace base {

class FrameworkThread;
class MessageLoopProxy;

// The process-wide map from thread identifier to framework thread, and the one way work crosses
// threads: a task posted to an identifier. Every operation may be called from any thread.
// Posts to an identifier that is not registered (yet, or any more) fail and the task is
// destroyed without running.
class ThreadRegistry {
 public:
  static ThreadRegistry& Instance();

  // Registers the calling framework thread under `id` (0 or more). The same thread may register
  // the same id again and then needs as many unregistrations. false for a negative id, a thread
  // that is not a running framework thread, or an id held by another thread.
  static bool RegisterCurrentThread(int id);
  static bool UnregisterCurrentThread();
  // The calling thread's registered id, -1 when it has none.
  static int CurrentThreadId();

  // Empty when `id` is not registered or its thread has no loop.
  static std::shared_ptr<MessageLoopProxy> GetLoopProxy(int id);

  // true when the task was queued on the thread's loop.
  static bool PostTask(int id, Task task);
  // A zero delay posts an immediate task.
  static bool PostDelayedTask(int id, Task task, TimeDelta delay);
  // Runs `task` every `period`, the first run one period after this call, each next one a period
  // after the previous one was due (at once when that time has passed: overrun periods are
  // skipped, not caught up): `times` runs for a positive count; while its owner lives for -1 (or
  // any other count of 0 or below, which all mean "until the owner is gone").
  static bool PostRepeatingTask(int id, const WeakCallback<Task>& task, TimeDelta period,
                                int times);
  template <typename F>
  static bool PostRepeatingTask(int id, const WeakCallback<F>& task, TimeDelta period, int times) {
    return PostRepeatingTask(id, WeakCallback<Task>(task.flag(), Task(task.callable())), period,
                             times);
  }

 private:
  ThreadRegistry() = default;

  // `due_us` is the loop clock's time (NowMicroseconds) at which the step is due.
  static bool PostRepeatingStep(int id, const WeakCallback<Task>& task, TimeDelta period, int times,
                                int64_t due_us);
  static void RunRepeatingStep(int id, const WeakCallback<Task>& task, TimeDelta period, int times,
                               int64_t due_us);

  std::mutex lock_;
  std::map<int, FrameworkThread*> threads_;  // guarded by lock_
};

}  // namespace base
