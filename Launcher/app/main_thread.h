#pragma once

#include <memory>

#include "base/framework_thread.h"

class MiscThread;

// The UI thread (thread 0), run on the process's main thread: model start-up, the worker, the
// resource package, the UI framework and the main window; after the UI loop, the shutdown in a
// fixed order.
class MainThread : public base::FrameworkThread {
 public:
  MainThread();
  ~MainThread() override;

 protected:
  void Init() override;
  void Cleanup() override;

 private:
  static void UiTick();
  void CreateMainWindow();

  std::unique_ptr<MiscThread> miscThread_;
};
