#pragma once

#include "base/message_loop.h"

namespace platform {
class X11UiMessagePump;
}

namespace base {

// The UI thread's loop: type kUI, driven by the X11 pump, so that X events and window messages
// are served between tasks.
class UIMessageLoop : public MessageLoop {
 public:
  UIMessageLoop();

  platform::X11UiMessagePump* ui_pump() const;
};

}  // namespace base

namespace platform {

// Registers the UI loop as the loop of framework threads started with MessageLoopType::kUI.
// Called once at start-up, before the UI thread runs.
void InstallUiMessageLoop();

}  // namespace platform
