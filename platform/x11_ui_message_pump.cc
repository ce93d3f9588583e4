#include "platform/x11_ui_message_pump.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/loop_clock.h"
#include "base/message_loop.h"
#include "platform/quit_message.h"
#include "platform/ui_message_loop.h"
#include "platform/x11/event_dispatch.h"
#include "platform/x11/input_method.h"
#include "platform/x11/window_record.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace {

// Longer sleeps are cut into pieces; the pump simply looks at its queues again.
constexpr int64_t kLongestWaitMs = 24 * 60 * 60 * 1000;

}  // namespace

X11UiMessagePump::X11UiMessagePump() {
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Open the thread's connection now, so that the first sleep already watches it.
  x11::XConnection::ForCurrentThread();
}

X11UiMessagePump::~X11UiMessagePump() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

void X11UiMessagePump::Run(Delegate* delegate) {
  RunState state;
  state.previous = run_state_;
  run_state_ = &state;
  for (;;) {
    TakeWake();
    x11::ReleaseDestroyedWindows();
    // Sent messages are direct calls and never wait here. Then, in this order: messages posted to
    // this thread's windows, a task, one X event (input, or a message from another thread or
    // process), a due delayed task; and only when none of them had anything, the paints.
    bool did_work = x11::DispatchPostedMessages();
    if (ShouldLeave()) break;
    if (delegate->RunNextTask()) {
      did_work = true;
      if (ShouldLeave()) break;
      // What the task posted still comes before input.
      x11::DispatchPostedMessages();
      if (ShouldLeave()) break;
    }
    did_work = DispatchOneXEvent() || did_work;
    if (ShouldLeave()) break;
    did_work = DispatchIoWatchers() || did_work;
    if (ShouldLeave()) break;
    did_work = delegate->RunDueDelayedTask(delayed_run_time_) || did_work;
    if (ShouldLeave()) break;
    if (did_work) continue;
    // One WM_PAINT per damaged window for everything that happened since its last paint.
    did_work = x11::PaintDamagedWindows();
    if (ShouldLeave()) break;
    if (did_work) continue;
    did_work = delegate->RunIdleTask();
    if (ShouldLeave()) break;
    if (did_work) continue;
    WaitForWork();
  }
  run_state_ = state.previous;
}

void X11UiMessagePump::Quit() {
  if (run_state_) run_state_->should_quit = true;
}

void X11UiMessagePump::Wake() {
  if (wake_posted_.exchange(1) != 0) return;
  const uint64_t one = 1;
  if (write(wake_fd_, &one, sizeof(one)) == sizeof(one)) {
    wake_signals_.fetch_add(1);
  } else {
    // A wake that did not arrive must not block every later one.
    wake_posted_.store(0);
  }
}

void X11UiMessagePump::WakeAt(const int64_t& run_time) { delayed_run_time_ = run_time; }

bool X11UiMessagePump::ShouldLeave() {
  if (IsQuitMessagePending()) run_state_->should_quit = true;
  return run_state_->should_quit;
}

bool X11UiMessagePump::DispatchOneXEvent() {
  x11::XConnection* connection = x11::XConnection::ForCurrentThread();
  if (!connection) return false;
  Display* display = connection->display();
  if (!XPending(display)) return false;
  XEvent event;
  XNextEvent(display, &event);
  // Keys the input method takes (a dead key, a composition) go no further.
  if (x11::FilterInputMethodEvent(&event)) return true;
  x11::DispatchXEvent(event);
  return true;
}

void X11UiMessagePump::WaitForWork() {
  int timeout_ms = -1;
  if (delayed_run_time_ != 0) {
    const int64_t remaining_us = delayed_run_time_ - base::NowMicroseconds();
    if (remaining_us <= 0) {
      // Due already; the loop runs it on the next pass.
      delayed_run_time_ = 0;
      return;
    }
    // Rounded up, so the task is due when the sleep ends, never a fraction of a ms before.
    timeout_ms = static_cast<int>(std::min((remaining_us + 999) / 1000, kLongestWaitMs));
  }
  x11::XConnection* connection = x11::XConnection::ForCurrentThread();
  std::vector<pollfd> fds = {{wake_fd_, POLLIN, 0}, {-1, POLLIN, 0}};
  if (connection) {
    // Events Xlib has already read into its queue would not wake poll().
    if (XEventsQueued(connection->display(), QueuedAfterFlush) > 0) return;
    fds[1].fd = connection->fd();
  }
  for (WatchedIo& io : io_watchers_) {
    fds.push_back({io.watcher->WatchedDescriptor(), io.watcher->WatchedEvents(), 0});
    const int limit = io.watcher->WatchedTimeoutMs();
    if (limit >= 0 && (timeout_ms < 0 || limit < timeout_ms)) timeout_ms = limit;
  }
  ++sleeps_;
  poll(fds.data(), fds.size(), timeout_ms);
  // Whatever woke the loop, each watcher looks once: its own timeouts are its business.
  for (WatchedIo& io : io_watchers_) io.due = true;
}

void X11UiMessagePump::AddIoWatcher(IoWatcher* watcher) {
  for (const WatchedIo& io : io_watchers_) {
    if (io.watcher == watcher) return;
  }
  io_watchers_.push_back({watcher, true});
}

void X11UiMessagePump::RemoveIoWatcher(IoWatcher* watcher) {
  for (auto it = io_watchers_.begin(); it != io_watchers_.end(); ++it) {
    if (it->watcher == watcher) {
      io_watchers_.erase(it);
      return;
    }
  }
}

bool X11UiMessagePump::DispatchIoWatchers() {
  bool did_work = false;
  // A watcher's work may add or remove watchers: walk by index and look the entry up again.
  for (size_t i = 0; i < io_watchers_.size(); ++i) {
    if (!io_watchers_[i].due) continue;
    IoWatcher* watcher = io_watchers_[i].watcher;
    const bool worked = watcher->OnIoReady();
    if (i < io_watchers_.size() && io_watchers_[i].watcher == watcher) io_watchers_[i].due = worked;
    did_work = did_work || worked;
  }
  return did_work;
}

namespace {

X11UiMessagePump* CurrentUiPump() {
  auto* loop = dynamic_cast<base::UIMessageLoop*>(base::MessageLoop::Current());
  return loop ? loop->ui_pump() : nullptr;
}

}  // namespace

bool AddUiIoWatcher(IoWatcher* watcher) {
  X11UiMessagePump* pump = CurrentUiPump();
  if (!pump) return false;
  pump->AddIoWatcher(watcher);
  return true;
}

void RemoveUiIoWatcher(IoWatcher* watcher) {
  if (X11UiMessagePump* pump = CurrentUiPump()) pump->RemoveIoWatcher(watcher);
}

void X11UiMessagePump::TakeWake() {
  if (!wake_posted_.load()) return;
  uint64_t count = 0;
  if (read(wake_fd_, &count, sizeof(count)) < 0 && errno != EAGAIN) return;
  // Reset only after the eventfd is drained; this pass then runs what was posted before, and a
  // later post signals again. A post racing with the reset costs one extra wake, never a lost one.
  wake_posted_.store(0);
}

}  // namespace platform
