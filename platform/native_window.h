#pragma once

#include <string>

#include "platform/window_types.h"

namespace platform {

// Receives the window messages of one window, always on the thread that created the window.
class WindowDelegate {
 public:
  virtual LResult OnWindowMessage(MessageId message, WParam wparam, LParam lparam) = 0;

 protected:
  ~WindowDelegate() = default;
};

struct NativeWindowOptions {
  std::string title;
  // WM_CLASS of the window (instance and class name alike); other programs find it by this.
  std::string window_class;
  int x = 0;
  int y = 0;
  int width = 1;
  int height = 1;
};

// A top-level X window owned by the calling thread. It starts hidden; messages sent or posted to
// it reach its delegate on this thread (direct call, or through this thread's UI pump).
class NativeWindow {
 public:
  NativeWindow() = default;
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  // False when no X display is available or the window cannot be created.
  bool Create(const NativeWindowOptions& options, WindowDelegate* delegate);
  void Destroy();

  WindowHandle handle() const { return handle_; }

 private:
  WindowHandle handle_ = 0;
};

}  // namespace platform
