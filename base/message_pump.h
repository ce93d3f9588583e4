#pragma once

#include <cstdint>

namespace base {

// Waits for work and hands control to its Delegate (the message loop) whenever something can
// run. One pump serves one loop on one thread; only Wake may be called from other threads.
//
// A pump's Run keeps calling, until Quit:
//   - Delegate::RunNextTask to run at most one immediate task,
//   - Delegate::RunDueDelayedTask to run at most one due delayed task (it reports the run time
//     of the next delayed task, 0 for none),
//   - Delegate::RunIdleTask when neither did work (this is where a requested quit takes effect),
// and sleeps when nothing did work, until Wake or until the delayed run time is reached.
// Run times are microseconds of base::NowMicroseconds (loop_clock.h).
class MessagePump {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // Runs at most one immediate task; true when one ran.
    virtual bool RunNextTask() = 0;
    // Runs at most one due delayed task; true when one ran. Sets `next_run_time` to the run time
    // of the earliest delayed task still waiting (0 when there is none) and leaves it alone when
    // the task it ran was the last one.
    virtual bool RunDueDelayedTask(int64_t& next_run_time) = 0;
    // Runs deferred work that must wait for an idle outer run; true when something ran.
    // Calls MessagePump::Quit when the current run should end.
    virtual bool RunIdleTask() = 0;
  };

  virtual ~MessagePump() = default;

  // Runs until Quit is called (from the loop's thread, usually by the delegate). A pump may be
  // run again afterwards, and may be run nested from inside the delegate's work.
  virtual void Run(Delegate* delegate) = 0;
  // Ends the innermost active Run as soon as control comes back to the pump.
  virtual void Quit() = 0;
  // Any thread: makes a sleeping Run look at the queues again. A Wake that arrives while Run is
  // busy must not be lost: the next sleep returns at once.
  virtual void Wake() = 0;
  // Loop thread: the earliest delayed task is due at `run_time` (microseconds of the loop clock).
  virtual void WakeAt(const int64_t& run_time) = 0;
};

}  // namespace base
