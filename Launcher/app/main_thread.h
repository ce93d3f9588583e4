#pragma once

#include <memory>

#include "base/framework_thread.h"

class IdleHeapTrim;
class MiscThread;

// The UI thread (thread 0), run on the process's main thread: model start-up, the worker, the
// resource package, the UI framework and the main window; after the UI loop, the shutdown in a
// fixed order.
class MainThread : public base::FrameworkThread {
 public:
  MainThread();
  ~MainThread() override;

  // The process's exit status once the loop has ended: 0, or kExitNoUsableSkin when no main
  // window could be built and the player was told so instead.
  static constexpr int kExitNoUsableSkin = 3;
  int exitCode() const { return exitCode_; }

 protected:
  void Init() override;
  void Cleanup() override;

 private:
  static void UiTick();
  void CreateMainWindow();
  // The player's notice that no main window can be built; the loop ends when it is closed.
  void ReportNoUsableSkin();
  // Windows still open when the loop ends (a box the player never answered) are destroyed
  // before the UI framework shuts down, so nothing of theirs outlives it.
  static void DestroyRemainingWindows();

  std::unique_ptr<MiscThread> miscThread_;
  // Looked at on every UI tick.
  std::unique_ptr<IdleHeapTrim> heapTrim_;
  int exitCode_ = 0;
};
