#pragma once

namespace platform {

// A descriptor the UI thread's loop waits on beside its X connection and its task queue (the
// session bus connection). Each time the loop wakes from a sleep it asks every watcher to do
// what is due, and it keeps asking, pass by pass, for as long as the watcher reports work done,
// so a watcher never blocks and never needs a thread of its own.
//
// UI thread only; a watcher removes itself before it is destroyed.
class IoWatcher {
 public:
  // The descriptor to wait on (-1: none for now) and the poll() events wanted on it.
  virtual int WatchedDescriptor() = 0;
  virtual short WatchedEvents() = 0;
  // How long the loop may sleep before the watcher must be asked anyway (its own timeouts), in
  // milliseconds; -1 for no limit.
  virtual int WatchedTimeoutMs() = 0;
  // Does what is due without blocking; true when it did something (it is asked again at once).
  virtual bool OnIoReady() = 0;

 protected:
  ~IoWatcher() = default;
};

// Adds the watcher to the calling thread's UI loop, or removes it; Add is false when the thread
// runs no UI loop (the owner then drives the watcher itself).
bool AddUiIoWatcher(IoWatcher* watcher);
void RemoveUiIoWatcher(IoWatcher* watcher);

}  // namespace platform
