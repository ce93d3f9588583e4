#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/message_pump.h"
#include "platform/io_watcher.h"

namespace platform {

// The UI thread's pump: one loop serves the thread's X connection, its windows and its task loop.
// Each pass takes the messages posted to this thread's windows so far, one immediate task, one X
// event (input, or a window message from elsewhere) and one due delayed task; only a pass that
// found none of them paints the damaged windows (one WM_PAINT each). With nothing to do it sleeps
// in poll() on the X connection and an eventfd, no longer than until the next delayed task is due.
// Other threads wake it through the eventfd, once for a whole burst of posts.
//
// Created, run and destroyed on the UI thread; it uses that thread's X connection (without a
// display it still runs tasks).
class X11UiMessagePump : public base::MessagePump {
 public:
  X11UiMessagePump();
  ~X11UiMessagePump() override;
  X11UiMessagePump(const X11UiMessagePump&) = delete;
  X11UiMessagePump& operator=(const X11UiMessagePump&) = delete;

  void Run(Delegate* delegate) override;
  void Quit() override;
  void Wake() override;
  void WakeAt(const int64_t& run_time) override;

  // How often a wake actually reached the eventfd, and how often the pump went to sleep; tests
  // check with them that a burst wakes once and that an idle pump does not spin.
  uint64_t wake_signals() const { return wake_signals_.load(); }
  uint64_t sleeps() const { return sleeps_; }

  // Descriptors served beside the X connection (see IoWatcher).
  void AddIoWatcher(IoWatcher* watcher);
  void RemoveIoWatcher(IoWatcher* watcher);

 private:
  struct RunState {
    bool should_quit = false;
    RunState* previous = nullptr;
  };

  // Drains a signalled wake at the start of a pass.
  void TakeWake();
  // Takes and dispatches one X event; false when none was waiting.
  bool DispatchOneXEvent();
  // True when the current run must end (its Quit, or a pending quit message).
  bool ShouldLeave();
  // Sleeps until an X event, a wake, a watched descriptor, or the next delayed task's time.
  void WaitForWork();
  // Asks the watchers that are due; true when one of them did work.
  bool DispatchIoWatchers();

  struct WatchedIo {
    IoWatcher* watcher = nullptr;
    // Asked on the next pass: set after every sleep and while the watcher reports work done.
    bool due = true;
  };

  RunState* run_state_ = nullptr;
  int wake_fd_ = -1;
  // 1 while a wake is signalled and not yet taken by the pump: posts in between signal nothing.
  std::atomic<int> wake_posted_{0};
  std::atomic<uint64_t> wake_signals_{0};
  uint64_t sleeps_ = 0;
  int64_t delayed_run_time_ = 0;
  std::vector<WatchedIo> io_watchers_;
};

}  // namespace platform
