#pragma once

// Test-only: the waits of the live-window suites, run on the UI thread from the test itself. The
// test drives the thread's UI loop until a condition holds (a window mapped, painted, input
// arrived), lets what is on its way arrive, and waits for a window manager to take windows.

#include <X11/Xlib.h>

#include <chrono>
#include <functional>

#include "base/message_loop.h"
#include "base/time_delta.h"
#include "platform/window_system.h"
#include "platform/x11/x_connection.h"

namespace platform_testing {

// Runs |loop| (the calling thread's) until |done| holds; false when it did not within the
// (generous) limit. It looks again every 2 ms of the loop clock; with |advance|, which moves a
// test clock the loop runs on, it calls that and looks again at once instead.
inline bool RunLoopUntil(base::MessageLoop& loop, const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(10),
                         const std::function<void()>& advance = {}) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool result = false;
  std::function<void()> check = [&] {
    if (done()) {
      result = true;
      loop.QuitWhenIdle();
    } else if (std::chrono::steady_clock::now() > deadline) {
      loop.QuitWhenIdle();
    } else if (advance) {
      advance();
      loop.PostTask(check);
    } else {
      loop.PostDelayedTask(check, base::TimeDelta::FromMilliseconds(2));
    }
  };
  loop.PostTask(check);
  loop.Run();
  return result;
}

// Once the server has handled every request so far, lets the loop look |rounds| times, so that
// whatever is on its way arrives (used to show that something does NOT happen).
inline void SettleLoop(base::MessageLoop& loop, int rounds,
                       const std::function<void()>& advance = {}) {
  if (auto* connection = platform::x11::XConnection::ForCurrentThread()) {
    XSync(connection->display(), False);
  }
  int looks = 0;
  RunLoopUntil(
      loop, [&] { return ++looks > rounds; }, std::chrono::seconds(10), advance);
}

// Mapped on the server and viewable (under a window manager, once the manager mapped its frame).
inline bool IsViewableOnServer(platform::WindowHandle window) {
  auto* connection = platform::x11::XConnection::ForCurrentThread();
  XWindowAttributes attributes;
  return connection && XGetWindowAttributes(connection->display(), window, &attributes) &&
         attributes.map_state == IsViewable;
}

// Holds the server's keyboard focus, where XTest's keys go. Under a window manager a window shown
// and focused in one go holds the layer's focus (platform::GetFocus) at once and the server's only
// once the manager has activated it.
inline bool HoldsFocusOnServer(platform::WindowHandle window) {
  auto* connection = platform::x11::XConnection::ForCurrentThread();
  ::Window focus = 0;
  int revert = 0;
  return connection && XGetInputFocus(connection->display(), &focus, &revert) && focus == window;
}

// Screen position of a client point of |window|.
inline platform::Point ScreenOf(platform::WindowHandle window, int x, int y) {
  platform::Point point{x, y};
  platform::ClientToScreen(window, &point);
  return point;
}

inline platform::LResult WindowManagerProbeProcedure(platform::WindowHandle window,
                                                     platform::MessageId message,
                                                     platform::WParam wparam,
                                                     platform::LParam lparam) {
  return platform::DefWindowProc(window, message, wparam, lparam);
}

// A window manager announces itself before it manages windows: it is ready once it frames a
// probe window. Runs |loop| meanwhile; false when no frame came within the limit.
inline bool WaitForWindowManager(base::MessageLoop& loop) {
  platform::RegisterWindowClass({"QmWindowManagerProbe", 0, &WindowManagerProbeProcedure});
  const platform::WindowHandle probe = platform::CreateWindowEx(
      0, "QmWindowManagerProbe", "probe", platform::WS_POPUP, 0, 0, 10, 10, 0, nullptr);
  if (!probe) return false;
  Display* display = platform::x11::XConnection::ForCurrentThread()->display();
  int polls = 0;
  const bool framed = RunLoopUntil(loop, [&] {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, probe, &root, &parent, &children, &count);
    if (children) XFree(children);
    if (parent != root) return true;
    // A probe mapped too early stays unframed, so it is mapped again until one is taken.
    if (polls++ % 50 == 0) {
      platform::ShowWindow(probe, platform::SW_HIDE);
      platform::ShowWindow(probe, platform::SW_SHOWNA);
    }
    return false;
  });
  platform::DestroyWindow(probe);
  return framed;
}

}  // namespace platform_testing
