#pragma once

#include <chrono>

#include "base/framework_thread.h"

// The worker (thread 1): the update machine, the pre-download and the transfers, advanced by a
// 2 ms tick in that order, until the player exits (ExitRequestedFlag).
class MiscThread : public base::FrameworkThread {
 public:
  MiscThread();
  ~MiscThread() override;

  // One turn of the worker: the first one after the main window's first frame (or after a short
  // while without one) installs the launcher-stage check.
  void WorkerTick();

 protected:
  void Init() override;
  void Cleanup() override;

 private:
  std::chrono::steady_clock::time_point firstCheckLatest_;  // worker only
};
