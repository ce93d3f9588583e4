// The native-window seam on the window system: a UI window's native half is one window of
// CreateWindowEx whose procedure hands every message to the seam's delegate.

#include <memory>
#include <mutex>
#include <set>

#include "platform/native_window_seam.h"
#include "platform/window_messages.h"
#include "platform/window_system.h"

namespace platform {

namespace {

class X11SeamWindow : public NativeWindowSeam {
 public:
  explicit X11SeamWindow(WindowDelegate* delegate) : delegate_(delegate) {}
  ~X11SeamWindow() override {
    if (handle_) {
      // The window may not call back into a seam that is going away.
      SetWindowLongPtr(handle_, GWLP_USERDATA, 0);
      DestroyWindow(handle_);
    }
  }
  X11SeamWindow(const X11SeamWindow&) = delete;
  X11SeamWindow& operator=(const X11SeamWindow&) = delete;

  bool Create(const NativeWindowOptions& options, WindowHandle owner) {
    const std::string class_name =
        options.window_class.empty() ? std::string("QuellmarchWindow") : options.window_class;
    RegisterClassOnce(class_name, options.class_style);
    full_procedure_ = options.full_procedure;
    // A full procedure hears its own creation; otherwise the delegate hears the window from
    // here on, the creation messages having come before its caller had the seam in hand.
    ready_ = full_procedure_;
    const WindowHandle created =
        CreateWindowEx(options.ex_style, class_name, options.title, options.style, options.x,
                       options.y, options.width, options.height, owner, this);
    // A refused creation delivered WM_NCDESTROY already: the delegate may be gone, the seam is
    // not (its caller still holds it).
    handle_ = created;
    ready_ = created != 0;
    return ready_;
  }

  LResult DefaultProcedure(MessageId message, WParam wparam, LParam lparam) override {
    return handle_ ? DefWindowProc(handle_, message, wparam, lparam) : 0;
  }

  WindowHandle handle() const override { return handle_; }

  bool PostToSelf(MessageId message, WParam wparam, LParam lparam) override {
    return PostLocalMessage(handle_, message, wparam, lparam);
  }

  void Invalidate(const Rect& rect) override { InvalidateRect(handle_, &rect); }
  Rect GetUpdateRect() const override {
    Rect rect;
    platform::GetUpdateRect(handle_, &rect);
    return rect;
  }
  void Validate() override { ValidateRect(handle_, nullptr); }
  void Present(const PixelView& frame, const Rect& damage, std::uint8_t alpha) override {
    PresentPixels(handle_, frame, damage, alpha);
  }
  // Our windows are made on the default screen, the one HasCompositor asks about.
  bool IsAlphaBlended() const override { return HasCompositor(); }

  void SetTitle(const std::string& utf8) override { SetWindowText(handle_, utf8); }
  Rect GetWindowRect() const override {
    Rect rect;
    platform::GetWindowRect(handle_, &rect);
    return rect;
  }
  Rect GetClientRect() const override {
    Rect rect;
    platform::GetClientRect(handle_, &rect);
    return rect;
  }
  void SetWindowRect(const Rect& rect) override {
    SetWindowPos(handle_, HWND_TOP, rect.left, rect.top, rect.width(), rect.height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  Rect GetWorkArea() const override {
    MonitorInfo info;
    return GetMonitorInfoForWindow(handle_, &info) ? info.work : Rect{};
  }
  bool IsMinimized() const override { return IsIconic(handle_); }
  WindowHandle GetOwner() const override { return GetWindow(handle_, GW_OWNER); }
  void SetCursor(CursorKind cursor) override { SetWindowCursor(handle_, cursor); }

 private:
  static void RegisterClassOnce(const std::string& name, std::uint32_t class_style) {
    static std::mutex lock;
    static std::set<std::string> done;
    std::lock_guard<std::mutex> hold(lock);
    if (done.insert(name).second) RegisterWindowClass({name, class_style, &Procedure});
  }

  // The delegate is the window procedure: it hears everything and calls DefaultProcedure itself.
  // At WM_NCDESTROY the seam lets go of the window before the delegate hears it, since the
  // delegate may delete the seam while handling it.
  static LResult FullProcedure(X11SeamWindow* seam, WindowHandle window, MessageId message,
                               WParam wparam, LParam lparam) {
    if (message == WM_NCDESTROY) {
      SetWindowLongPtr(window, GWLP_USERDATA, 0);
      seam->handle_ = 0;
      seam->ready_ = false;
      return seam->delegate_->OnWindowMessage(message, wparam, lparam);
    }
    return seam->delegate_->OnWindowMessage(message, wparam, lparam);
  }

  // Every message goes to the delegate. The default procedure then adds what the desktop does on
  // its own (cursors, system commands, caption drags, context menus), unless the delegate closed
  // the window meanwhile; closing itself (WM_CLOSE) is the delegate's.
  static LResult Procedure(WindowHandle window, MessageId message, WParam wparam, LParam lparam) {
    if (message == WM_NCCREATE) {
      // NOLINTNEXTLINE(performance-no-int-to-ptr): lparam carries the record's address
      auto* params = reinterpret_cast<const CreateParams*>(lparam);
      auto* seam = static_cast<X11SeamWindow*>(params->create_param);
      seam->handle_ = window;
      SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<std::intptr_t>(seam));
      if (!seam->full_procedure_) return 1;
      seam->delegate_->OnNativeWindowAttached(seam);
      return seam->delegate_->OnWindowMessage(message, wparam, lparam);
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the window's user data slot is an integer
    auto* seam = reinterpret_cast<X11SeamWindow*>(GetWindowLongPtr(window, GWLP_USERDATA));
    if (seam && seam->full_procedure_ && seam->ready_) {
      return FullProcedure(seam, window, message, wparam, lparam);
    }
    if (!seam || !seam->ready_) {
      return message == WM_CLOSE ? 0 : DefWindowProc(window, message, wparam, lparam);
    }
    const LResult answer = seam->delegate_->OnWindowMessage(message, wparam, lparam);
    if (message == WM_NCDESTROY) {
      if (IsOwnWindow(window) &&
          // NOLINTNEXTLINE(performance-no-int-to-ptr): the window's user data slot is an integer
          reinterpret_cast<X11SeamWindow*>(GetWindowLongPtr(window, GWLP_USERDATA)) == seam) {
        seam->handle_ = 0;
      }
      return answer;
    }
    if (message == WM_CLOSE || message == WM_CREATE || message == WM_PAINT) return answer;
    // The delegate answers a hit test with 0 when it has no opinion: then all is client area.
    if (message == WM_NCHITTEST && answer != 0) return answer;
    if (!IsOwnWindow(window) || GetWindowLongPtr(window, GWLP_USERDATA) == 0) return answer;
    const LResult fallback = DefWindowProc(window, message, wparam, lparam);
    return message == WM_NCHITTEST ? fallback : answer;
  }

  WindowDelegate* delegate_;
  WindowHandle handle_ = 0;
  bool ready_ = false;
  bool full_procedure_ = false;
};

}  // namespace

std::unique_ptr<NativeWindowSeam> CreateX11Window(const NativeWindowOptions& options,
                                                  WindowDelegate* delegate, WindowHandle owner) {
  if (!delegate) return nullptr;
  auto window = std::make_unique<X11SeamWindow>(delegate);
  if (!window->Create(options, owner)) return nullptr;
  return window;
}

}  // namespace platform
