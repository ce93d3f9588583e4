/*
 * Runs one thread's tasks on callbacks from a pump. A post from any thread lands in
 * incoming_queue_ under incoming_lock_ and may wake the pump, which calls back on the loop's
 * thread. There a task moves to work_queue_ and is run, sorted into delayed_queue_ until due, or
 * parked in deferred_queue_ until the outermost run is idle. These inner queues have no lock, so
 * they belong to the loop's thread alone. Nested runs share them and differ only in their
 * RunState.
 */
#include "base/message_loop.h"

#include <limits>
#include <utility>

#include "base/default_message_pump.h"
#include "base/loop_clock.h"
#include "base/message_loop_proxy.h"

namespace base {

namespace {

thread_local MessageLoop* t_current_loop = nullptr;

// Destroying a task may post new ones; this bounds the clean-up of a dying loop.
constexpr int kMaxDiscardPasses = 100;

}  // namespace

MessageLoop::MessageLoop()
    : MessageLoop(MessageLoopType::kDefault, std::make_shared<DefaultMessagePump>()) {}

MessageLoop::MessageLoop(MessageLoopType type, std::shared_ptr<MessagePump> pump)
    : type_(type), pump_(pump ? std::move(pump) : std::make_shared<DefaultMessagePump>()) {
  t_current_loop = this;
  proxy_ = MessageLoopProxy::Create(this);
}

MessageLoop::~MessageLoop() {
  for (int pass = 0; pass < kMaxDiscardPasses; ++pass) {
    // Emptying work_queue_ first matters: TakeIncoming does nothing while it still holds tasks.
    // The second discard then destroys what was just taken, and its result decides on another
    // pass.
    DiscardPendingTasks();
    TakeIncoming();
    if (!DiscardPendingTasks()) break;
  }

  // The proxy is still attached and Current() still returns this loop, so observers can post;
  // those tasks end up in the sweep below.
  destruction_observers_.Notify([](DestructionObserver& o) { o.OnLoopDestroying(); });

  // Waits on the proxy's lock for a post in progress. After this, posts through the proxy return
  // false instead of reaching a dying object.
  proxy_->DetachLoop();
  proxy_.reset();

  if (t_current_loop == this) t_current_loop = nullptr;

  // Whatever is still queued is destroyed, not run. Tasks destroyed here can only reach this
  // loop through a raw pointer; what they post is swept up too, within the same bound.
  for (int pass = 0; pass < kMaxDiscardPasses; ++pass) {
    std::deque<QueuedTask> incoming;
    {
      // The lock covers the swap only. A task's destructor may post, which takes this same
      // non-recursive lock, so tasks must be destroyed after it is released.
      std::lock_guard<std::mutex> guard(incoming_lock_);
      incoming.swap(incoming_queue_);
    }
    work_queue_.clear();
    deferred_queue_.clear();
    delayed_queue_ = DelayedQueue();
    if (incoming.empty()) break;
  }
}

MessageLoop* MessageLoop::Current() { return t_current_loop; }

int64_t MessageLoop::RunTimeAfter(TimeDelta delay) {
  const int64_t now = NowMicroseconds();
  const int64_t us = delay.ToMicroseconds();
  int64_t run_time;
  // Tested before adding, because signed overflow is undefined; a huge delay is capped at the
  // largest time. A negative delay passes through: now 5 and delay -10 give -5, returned as 1,
  // which is already due.
  if (us > 0 && now > std::numeric_limits<int64_t>::max() - us)
    run_time = std::numeric_limits<int64_t>::max();
  else
    run_time = now + us;
  // 0 marks an immediate task; a delayed one must never be mistaken for it.
  return run_time < 1 ? 1 : run_time;
}

void MessageLoop::PostTask(Task task) { EnqueueIncoming({0, 0, true, std::move(task)}); }

void MessageLoop::PostDelayedTask(Task task, TimeDelta delay) {
  EnqueueIncoming({RunTimeAfter(delay), 0, true, std::move(task)});
}

void MessageLoop::PostNonNestableTask(Task task) {
  EnqueueIncoming({0, 0, false, std::move(task)});
}

void MessageLoop::PostNonNestableDelayedTask(Task task, TimeDelta delay) {
  EnqueueIncoming({RunTimeAfter(delay), 0, false, std::move(task)});
}

void MessageLoop::EnqueueIncoming(QueuedTask task) {
  // Once the lock is released, the loop's thread may run the task and destroy the loop. This local
  // reference keeps the pump alive for Wake without touching the loop again.
  std::shared_ptr<MessagePump> pump;
  {
    std::lock_guard<std::mutex> guard(incoming_lock_);
    const bool was_empty = incoming_queue_.empty();
    incoming_queue_.push_back(std::move(task));
    if (!was_empty) return;  // the pump was woken by the first post and has not taken it yet
    pump = pump_;
  }
  pump->Wake();
}

void MessageLoop::TakeIncoming() {
  // Swapping with a non-empty work_queue_ would push older tasks back behind newer posts. A swap
  // also leaves incoming_queue_ empty, so the next post wakes the pump again.
  if (!work_queue_.empty()) return;
  std::lock_guard<std::mutex> guard(incoming_lock_);
  if (!incoming_queue_.empty()) work_queue_.swap(incoming_queue_);
}

void MessageLoop::Run() {
  // Lives on this stack frame, so each nested run has its own depth and quit flag, and the outer
  // run's state returns untouched afterwards.
  RunState state;
  state.run_depth = run_state_ ? run_state_->run_depth + 1 : 1;
  RunState* previous = run_state_;
  run_state_ = &state;
  pump_->Run(this);
  run_state_ = previous;
}

void MessageLoop::QuitWhenIdle() {
  if (run_state_) run_state_->quit_requested = true;
}

int MessageLoop::run_depth() const { return run_state_ ? run_state_->run_depth : 0; }

void MessageLoop::AddToDelayedQueue(QueuedTask task) {
  task.sequence_num = next_sequence_num_++;
  const int64_t run_time = task.delayed_run_time;
  delayed_queue_.push(std::move(task));
  // The number just given is on top only if this task is now the earliest. With a top due at 500,
  // a task due at 300 moves the wake-up; another due at 500 sorts behind and does not.
  if (delayed_queue_.top().sequence_num == next_sequence_num_ - 1) pump_->WakeAt(run_time);
}

bool MessageLoop::RunNextTask() {
  // Cleared while a task runs, so a pump run entered from inside a task gets no further tasks.
  if (!tasks_allowed_) return false;
  TakeIncoming();
  if (work_queue_.empty()) return false;

  // Sorting a task into another queue is not running it, so the search goes on until one has run
  // or both queues are empty.
  for (;;) {
    QueuedTask task = std::move(work_queue_.front());
    work_queue_.pop_front();

    if (task.delayed_run_time != 0) {
      AddToDelayedQueue(std::move(task));
    } else if (task.nestable || run_depth() == 1) {
      RunQueuedTask(task);
      return true;
    } else {
      deferred_queue_.push_back(std::move(task));
    }

    if (work_queue_.empty()) {
      TakeIncoming();
      if (work_queue_.empty()) return false;
    }
  }
}

bool MessageLoop::RunDueDelayedTask(int64_t& next_run_time) {
  if (!tasks_allowed_ || delayed_queue_.empty()) {
    cached_now_ = 0;
    next_run_time = 0;
    return false;
  }

  const int64_t due = delayed_queue_.top().delayed_run_time;
  // The clock is read only when the last reading does not already cover the top task. With 1000
  // cached, a task due at 900 runs at once; one due at 1200 forces a new reading, and if that
  // gives 1100 the pump is told 1200.
  if (cached_now_ < due) {
    cached_now_ = NowMicroseconds();
    if (cached_now_ < due) {
      next_run_time = due;
      return false;
    }
  }

  // priority_queue only hands out const tops; the task is moved out right before the pop.
  QueuedTask task = std::move(const_cast<QueuedTask&>(delayed_queue_.top()));
  delayed_queue_.pop();
  if (!delayed_queue_.empty()) next_run_time = delayed_queue_.top().delayed_run_time;

  if (task.nestable || run_depth() == 1) {
    RunQueuedTask(task);
    return true;
  }
  deferred_queue_.push_back(std::move(task));
  return false;
}

bool MessageLoop::RunIdleTask() {
  if (run_depth() == 1 && !deferred_queue_.empty()) {
    QueuedTask task = std::move(deferred_queue_.front());
    deferred_queue_.pop_front();
    RunQueuedTask(task);
    return true;
  }
  // Reached only when no deferred task ran, so in the outermost run a quit waits for
  // deferred_queue_ to drain, one task per call. A nested run ends and leaves that queue alone.
  if (run_state_ && run_state_->quit_requested) pump_->Quit();
  return false;
}

void MessageLoop::RunQueuedTask(QueuedTask& task) {
  tasks_allowed_ = false;
  task_observers_.Notify([](TaskObserver& o) { o.OnTaskStarting(); });
  if (task.task) task.task();
  task_observers_.Notify([](TaskObserver& o) { o.OnTaskFinished(); });
  tasks_allowed_ = true;
  // The task's captures go now, on this thread, not when the next task overwrites the slot.
  task.task = nullptr;
}

bool MessageLoop::DiscardPendingTasks() {
  while (!work_queue_.empty()) {
    // Moved out and popped before it is destroyed, so a destructor that posts finds the queue
    // consistent. Delayed tasks are re-sorted first and destroyed in run-time order.
    QueuedTask task = std::move(work_queue_.front());
    work_queue_.pop_front();
    if (task.delayed_run_time != 0) {
      task.sequence_num = next_sequence_num_++;
      delayed_queue_.push(std::move(task));
    }
  }
  while (!deferred_queue_.empty()) {
    QueuedTask task = std::move(deferred_queue_.front());
    deferred_queue_.pop_front();
  }
  const bool had_delayed = !delayed_queue_.empty();
  while (!delayed_queue_.empty()) {
    QueuedTask task = std::move(const_cast<QueuedTask&>(delayed_queue_.top()));
    delayed_queue_.pop();
  }
  return had_delayed;
}

}  // namespace base
