#pragma once

#include <cstdint>
#include <string>

#include "base/thread_checker.h"
#include "platform/native_window.h"
#include "platform/window_types.h"

namespace ui {

struct WindowRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// A top-level window of the UI thread. The object deletes itself once its native window is gone
// (at its last message, kMsgClose, after OnClose): windows are owned by the window system, not by
// whoever made them, so whoever creates one with new hands it over and keeps no pointer; a window
// found later is looked up by its handle (GlobalManager::FindWindow). Every operation runs on the
// thread that created the window, checked in Debug and sanitizer builds.
class Window : public platform::WindowDelegate {
 public:
  // Closing is a message to the window itself, so a window never disappears under the handler
  // that asked for it.
  static constexpr platform::MessageId kMsgClose = 0x0010;

  Window() = default;
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Creates the native window (hidden) and runs OnInitWindow. 0 when it cannot be created; the
  // object then stays with the caller.
  platform::WindowHandle Create(platform::WindowHandle parent, const std::wstring& title,
                                std::uint32_t style, std::uint32_t exStyle, bool layered,
                                const WindowRect& rect);
  void CenterWindow() {}
  void ShowWindow(bool show, bool takeFocus);
  // Asks the window to close; it goes at the next turn of the UI loop. |result| is the answer of
  // a dialog.
  virtual void Close(int result);

  platform::WindowHandle GetHWND() const { return native_.handle(); }

 protected:
  // The window class other programs find this window by.
  virtual std::string GetWindowClassName() const { return "QuellmarchWindow"; }
  virtual void OnInitWindow() {}
  // The window is about to be destroyed.
  virtual void OnClose() {}
  // Every message but kMsgClose; the result goes back to a sender on this thread.
  virtual platform::LResult HandleMessage(platform::MessageId message, platform::WParam wparam,
                                          platform::LParam lparam);

  int closeResult() const { return closeResult_; }

 private:
  platform::LResult OnWindowMessage(platform::MessageId message, platform::WParam wparam,
                                    platform::LParam lparam) final;

  platform::NativeWindow native_;
  QM_THREAD_CHECKER(thread_checker_);
  int closeResult_ = 0;
  bool closing_ = false;
};

// The skin-driven window base the launcher's windows derive from.
class WindowImplBase : public Window {};

}  // namespace ui
