#pragma once

#include <thread>

#include "platform/native_window.h"
#include "platform/x11/event_dispatch.h"

namespace platform::x11 {

// The windows of this process, so that a message to one of them can be a direct call.
struct LocalWindow {
  WindowDelegate* delegate = nullptr;
  std::thread::id owner;
  XEventSink* sink = nullptr;
};

void RegisterLocalWindow(WindowHandle window, WindowDelegate* delegate);
void UnregisterLocalWindow(WindowHandle window);
bool FindLocalWindow(WindowHandle window, LocalWindow* found);

}  // namespace platform::x11
