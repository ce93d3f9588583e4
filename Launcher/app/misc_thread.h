#pragma once

#include "base/framework_thread.h"

// The worker (thread 1): the update machine, the pre-download and the transfers, advanced by a
// 2 ms tick in that order.
class MiscThread : public base::FrameworkThread {
 public:
  MiscThread();
  ~MiscThread() override;

  // One turn of the worker: the first one installs the launcher-stage check.
  static void WorkerTick();

 protected:
  void Init() override;
  void Cleanup() override;
};
