#pragma once

// Test-only: runs the calling thread's X events through the window layer until a condition holds,
// for tests that have no UI pump.

#include <poll.h>

#include <chrono>
#include <functional>

#include "platform/x11/event_dispatch.h"
#include "platform/x11/window_record.h"
#include "platform/x11/x_connection.h"

namespace platform_testing {

// Returns whether |done| became true before the (generous) deadline.
inline bool DispatchXEventsUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto* connection = platform::x11::XConnection::ForCurrentThread();
  if (!connection) return false;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (XPending(connection->display())) {
      XEvent event;
      XNextEvent(connection->display(), &event);
      platform::x11::DispatchXEvent(event);
      continue;
    }
    // Then what the UI pump would do: posted messages, paints, freeing destroyed windows.
    if (platform::x11::DispatchPostedMessages() || platform::x11::PaintDamagedWindows()) continue;
    platform::x11::ReleaseDestroyedWindows();
    pollfd fd{connection->fd(), POLLIN, 0};
    poll(&fd, 1, 10);
  }
  return true;
}

}  // namespace platform_testing
