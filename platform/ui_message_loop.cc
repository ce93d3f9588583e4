/*
 * Ties the UI thread's message loop to the X11 pump and registers a factory that hands out such
 * loops for kUI.
 */
#include "platform/ui_message_loop.h"

#include <memory>

#include "base/message_loop_factory.h"
#include "platform/x11_ui_message_pump.h"

namespace base {

UIMessageLoop::UIMessageLoop()
    : MessageLoop(MessageLoopType::kUI, std::make_shared<platform::X11UiMessagePump>()) {}

platform::X11UiMessagePump* UIMessageLoop::ui_pump() const {
  // The downcast needs no check: the constructor above hands the base no other kind of pump.
  return static_cast<platform::X11UiMessagePump*>(pump());
}

}  // namespace base

namespace platform {

namespace {

class UiLoopFactory : public base::MessageLoopFactory {
 public:
  std::unique_ptr<base::MessageLoop> CreateLoop() override {
    return std::make_unique<base::UIMessageLoop>();
  }
};

}  // namespace

void InstallUiMessageLoop() {
  base::SetMessageLoopFactory(base::MessageLoopType::kUI, std::make_shared<UiLoopFactory>());
}

}  // namespace platform
