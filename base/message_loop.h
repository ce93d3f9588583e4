#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <queue>
#include <vector>

#include "base/message_loop_type.h"
#include "base/message_pump.h"
#include "base/observer_list.h"
#include "base/queued_task.h"
#include "base/task.h"
#include "base/time_delta.h"

namespace base {

class MessageLoopProxy;

// A thread's task loop. Other threads post into its incoming queue (the only part guarded by a
// lock); the loop's own thread moves that queue over in one swap and runs tasks one at a time,
// immediate tasks first-in first-out, delayed tasks by run time and then by arrival. Other
// threads should post through the loop's MessageLoopProxy, which notices when the loop is gone.
//
// Created, run and destroyed on one thread; it becomes that thread's current loop.
class MessageLoop : public MessagePump::Delegate {
 public:
  class TaskObserver {
   public:
    virtual ~TaskObserver() = default;
    virtual void OnTaskStarting() = 0;
    virtual void OnTaskFinished() = 0;
  };

  class DestructionObserver {
   public:
    virtual ~DestructionObserver() = default;
    virtual void OnLoopDestroying() = 0;
  };

  // A loop of type kDefault with a base::DefaultMessagePump.
  MessageLoop();
  ~MessageLoop() override;

  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // The calling thread's loop, or null.
  static MessageLoop* Current();

  MessageLoopType type() const { return type_; }
  // The shared, thread-safe posting handle of this loop.
  std::shared_ptr<MessageLoopProxy> proxy() const { return proxy_; }

  // Any thread. A delayed task always goes through the delayed queue, even with a zero delay.
  void PostTask(Task task);
  void PostDelayedTask(Task task, TimeDelta delay);
  void PostNonNestableTask(Task task);
  void PostNonNestableDelayedTask(Task task, TimeDelta delay);

  // Loop thread: one run of the loop. Returns once a quit was requested for this run and the
  // loop became idle. May be entered again from inside the pump's own work (a nested run).
  void Run();
  // Loop thread: asks the innermost run to end when idle: every runnable immediate task and every
  // due delayed task runs first; delayed tasks not yet due do not hold the run.
  void QuitWhenIdle();
  // 0 outside Run, 1 in the outermost run, more in nested runs.
  int run_depth() const;

  void AddTaskObserver(TaskObserver* observer) { task_observers_.AddObserver(observer); }
  void RemoveTaskObserver(TaskObserver* observer) { task_observers_.RemoveObserver(observer); }
  void AddDestructionObserver(DestructionObserver* observer) {
    destruction_observers_.AddObserver(observer);
  }
  void RemoveDestructionObserver(DestructionObserver* observer) {
    destruction_observers_.RemoveObserver(observer);
  }

  // MessagePump::Delegate; called by the pump on the loop's thread.
  bool RunNextTask() override;
  bool RunDueDelayedTask(int64_t& next_run_time) override;
  bool RunIdleTask() override;

  // Any thread: appends to the incoming queue and wakes the pump when the queue was empty, so a
  // burst of posts wakes it once. Used by the posting functions, the proxy and framework threads.
  // Not virtual, nor is anything else a poster reaches: posts through the proxy go on until the
  // destructor detaches it, and by then a derived loop's destruction has already rewritten the
  // object's vtable pointer under the poster.
  void EnqueueIncoming(QueuedTask task);

 protected:
  // For loops driven by another pump (the UI loop builds its window-system pump and passes it).
  MessageLoop(MessageLoopType type, std::shared_ptr<MessagePump> pump);

  MessagePump* pump() const { return pump_.get(); }

 private:
  struct RunState {
    int run_depth = 1;
    bool quit_requested = false;
  };

  // Orders the delayed queue so that its top is the earliest run time, then the lowest sequence.
  struct LaterFirst {
    bool operator()(const QueuedTask& a, const QueuedTask& b) const {
      if (a.delayed_run_time != b.delayed_run_time) return a.delayed_run_time > b.delayed_run_time;
      return a.sequence_num > b.sequence_num;
    }
  };
  using DelayedQueue = std::priority_queue<QueuedTask, std::vector<QueuedTask>, LaterFirst>;

  static int64_t RunTimeAfter(TimeDelta delay);

  void TakeIncoming();
  void AddToDelayedQueue(QueuedTask task);
  void RunQueuedTask(QueuedTask& task);
  bool DiscardPendingTasks();

  MessageLoopType type_;
  RunState* run_state_ = nullptr;
  const std::shared_ptr<MessagePump> pump_;
  bool tasks_allowed_ = true;

  std::mutex incoming_lock_;
  std::deque<QueuedTask> incoming_queue_;  // guarded by incoming_lock_

  std::deque<QueuedTask> work_queue_;
  std::deque<QueuedTask> deferred_queue_;
  DelayedQueue delayed_queue_;
  int64_t next_sequence_num_ = 0;
  int64_t cached_now_ = 0;

  ObserverList<TaskObserver> task_observers_;
  ObserverList<DestructionObserver> destruction_observers_;

  std::shared_ptr<MessageLoopProxy> proxy_;
};

}  // namespace base
