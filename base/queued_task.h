#pragma once

#include <cstdint>

#include "base/task.h"

namespace base {

// One entry of a message loop's queues.
struct QueuedTask {
  // Loop-clock microseconds at which the task becomes due; 0 runs it as soon as possible.
  int64_t delayed_run_time = 0;
  // Given when the task enters the delayed queue, so equal run times keep their arrival order.
  // 64 bits: a worker that posts every 2 ms would wrap a 32-bit counter within months.
  int64_t sequence_num = 0;
  // Whether the task may run inside a nested run of the loop.
  bool nestable = true;
  Task task;
};

}  // namespace base
