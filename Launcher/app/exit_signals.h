#pragma once

#include <atomic>
#include <thread>

// SIGTERM and SIGINT end the launcher the way its exit command does, less the window's fade-out:
// the main window closes at once, the UI loop ends and the normal shutdown runs (Log.json saved,
// worker joined). The signal
// handler only writes a byte to a pipe; a small thread of its own turns that into a task for the
// UI thread, because nothing else is safe inside a signal handler. That thread runs the exit's own
// part (OnPlayerExit) at once, so the worker is not left waiting for a game bridge until the UI
// thread gets to the task.
//
// A plain thread rather than a base::FrameworkThread: it blocks in read() on the pipe, which no
// framework loop waits on, and its only work is one task posted to the UI thread.
class ExitSignals {
 public:
  // Installs the handlers; call once, before the UI thread runs.
  static bool Start();
  // Removes the handlers and ends the watching thread.
  static void Stop();
  // Whether a signal asked for the exit (the UI thread checks it once it can take tasks).
  static bool requested() { return requested_.load(); }
  // On the UI thread: exit through the main window, or end the UI loop when there is none.
  static void ExitOnUiThread();

 private:
  static void Watch();

  static inline std::atomic<bool> requested_{false};
  static inline int pipe_[2] = {-1, -1};
  static inline std::thread watcher_;
};
