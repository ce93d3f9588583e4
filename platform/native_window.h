#pragma once

#include <cstdint>
#include <string>

#include "platform/window_constants.h"
#include "platform/window_types.h"

namespace platform {

class NativeWindowSeam;

// Receives the window messages of one window, always on the thread that created the window.
class WindowDelegate {
 public:
  virtual LResult OnWindowMessage(MessageId message, WParam wparam, LParam lparam) = 0;
  // A seam created with NativeWindowOptions::full_procedure names itself here right before its
  // first message (WM_NCCREATE), so the delegate can use it while it handles its creation. The
  // pointer stays valid until WM_NCDESTROY has been delivered.
  virtual void OnNativeWindowAttached(NativeWindowSeam* /*seam*/) {}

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
  // For NativeWindow: the colour (0xRRGGBB) the X server fills the window with whenever it shows;
  // negative for none (the window shows what its owner draws).
  std::int32_t background = -1;
  // For the window system's seam: window, extended window and class styles, and whether the
  // delegate is the whole window procedure: it then hears every message from WM_NCCREATE to
  // WM_NCDESTROY and runs the desktop's default handling itself (NativeWindowSeam::
  // DefaultProcedure) for what it leaves alone. Without it the delegate hears the window once it
  // exists and the default handling follows each message on its own.
  std::uint32_t style = WS_POPUP;
  std::uint32_t ex_style = WS_EX_LAYERED;
  std::uint32_t class_style = CS_DBLCLKS;
  bool full_procedure = false;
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
