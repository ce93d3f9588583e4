#include "ui/core/window.h"

#include "base/strings/string_util.h"
#include "platform/window_messages.h"
#include "ui/core/global_manager.h"

namespace ui {

platform::WindowHandle Window::Create(platform::WindowHandle /*parent*/, const std::wstring& title,
                                      std::uint32_t /*style*/, std::uint32_t /*exStyle*/,
                                      bool /*layered*/, const WindowRect& rect) {
  platform::NativeWindowOptions options;
  options.title = WideToUtf8(title);
  options.window_class = GetWindowClassName();
  options.x = rect.left;
  options.y = rect.top;
  options.width = rect.right > rect.left ? rect.right - rect.left : 640;
  options.height = rect.bottom > rect.top ? rect.bottom - rect.top : 400;
  if (!native_.Create(options, this)) return 0;
  GlobalManager::AddWindow(this);
  OnInitWindow();
  return native_.handle();
}

void Window::ShowWindow(bool show, bool takeFocus) {
  platform::WindowHandle handle = native_.handle();
  if (!handle) return;
  if (!show) {
    platform::HideWindow(handle);
  } else if (takeFocus) {
    platform::BringWindowToFront(handle);
  } else {
    platform::ShowWindow(handle);
  }
}

void Window::Close(int result) {
  if (closing_ || !native_.handle()) return;
  closing_ = true;
  closeResult_ = result;
  platform::PostWindowMessage(native_.handle(), kMsgClose, 0, 0);
}

platform::LResult Window::HandleMessage(platform::MessageId, platform::WParam, platform::LParam) {
  return 0;
}

platform::LResult Window::OnWindowMessage(platform::MessageId message, platform::WParam wparam,
                                          platform::LParam lparam) {
  if (message != kMsgClose) return HandleMessage(message, wparam, lparam);
  OnClose();
  GlobalManager::RemoveWindow(this);
  native_.Destroy();
  // Nothing may touch the object after this: the window owns itself.
  delete this;
  return 0;
}

}  // namespace ui
