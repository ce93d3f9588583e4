// The seam over today's X window: enough for the launcher's main window and the dialogs to keep
// their X identity (WM_CLASS, properties, messages). Painting on screen comes with the window
// system; until then damage is collected and Present shows nothing.

#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <algorithm>

#include "platform/native_window_seam.h"
#include "platform/window_messages.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace {

unsigned int FontCursorShape(CursorKind cursor) {
  switch (cursor) {
    case CursorKind::kHand:
      return XC_hand2;
    case CursorKind::kIBeam:
      return XC_xterm;
    case CursorKind::kWait:
      return XC_watch;
    case CursorKind::kSizeAll:
      return XC_fleur;
    case CursorKind::kSizeWE:
      return XC_sb_h_double_arrow;
    case CursorKind::kSizeNS:
      return XC_sb_v_double_arrow;
    case CursorKind::kSizeNWSE:
      return XC_bottom_right_corner;
    case CursorKind::kSizeNESW:
      return XC_bottom_left_corner;
    case CursorKind::kNo:
      return XC_X_cursor;
    case CursorKind::kArrow:
      break;
  }
  return XC_left_ptr;
}

class X11SeamWindow : public NativeWindowSeam {
 public:
  X11SeamWindow(WindowHandle owner) : owner_(owner) {}
  ~X11SeamWindow() override {
    if (cursor_) {
      if (x11::XConnection* connection = x11::XConnection::ForCurrentThread()) {
        XFreeCursor(connection->display(), cursor_);
      }
    }
  }

  bool Create(const NativeWindowOptions& options, WindowDelegate* delegate) {
    if (!native_.Create(options, delegate)) return false;
    if (owner_) {
      if (x11::XConnection* connection = x11::XConnection::ForCurrentThread()) {
        XSetTransientForHint(connection->display(), native_.handle(), owner_);
        XFlush(connection->display());
      }
    }
    return true;
  }

  WindowHandle handle() const override { return native_.handle(); }

  bool PostToSelf(MessageId message, WParam wparam, LParam lparam) override {
    return PostWindowMessage(native_.handle(), message, wparam, lparam);
  }

  void Invalidate(const Rect& rect) override { damage_ = damage_.Union(rect); }
  Rect GetUpdateRect() const override { return damage_.Intersect(GetClientRect()); }
  void Validate() override { damage_ = {}; }
  void Present(const PixelView&, const Rect&, std::uint8_t) override {}

  void SetTitle(const std::string& utf8) override {
    x11::XConnection* connection = x11::XConnection::ForCurrentThread();
    if (!connection) return;
    Display* display = connection->display();
    XChangeProperty(display, native_.handle(), connection->GetAtom("_NET_WM_NAME"),
                    connection->GetAtom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()),
                    static_cast<int>(utf8.size()));
    XStoreName(display, native_.handle(), utf8.c_str());
    XFlush(display);
  }

  Rect GetWindowRect() const override {
    x11::XConnection* connection = x11::XConnection::ForCurrentThread();
    if (!connection) return {};
    Display* display = connection->display();
    x11::ScopedErrorTrap trap(display);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, native_.handle(), &attributes)) return {};
    int x = 0;
    int y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, native_.handle(), connection->root(), 0, 0, &x, &y, &child);
    if (trap.Failed()) return {};
    return {x, y, x + attributes.width, y + attributes.height};
  }

  Rect GetClientRect() const override {
    const Rect outer = GetWindowRect();
    return {0, 0, outer.width(), outer.height()};
  }

  void SetWindowRect(const Rect& rect) override {
    x11::XConnection* connection = x11::XConnection::ForCurrentThread();
    if (!connection) return;
    XMoveResizeWindow(connection->display(), native_.handle(), rect.left, rect.top,
                      static_cast<unsigned>(std::max(rect.width(), 1)),
                      static_cast<unsigned>(std::max(rect.height(), 1)));
    XFlush(connection->display());
  }

  Rect GetWorkArea() const override {
    x11::XConnection* connection = x11::XConnection::ForCurrentThread();
    if (!connection) return {};
    Display* display = connection->display();
    const int screen = DefaultScreen(display);
    return {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
  }

  bool IsMinimized() const override { return false; }
  WindowHandle GetOwner() const override { return owner_; }

  void SetCursor(CursorKind cursor) override {
    x11::XConnection* connection = x11::XConnection::ForCurrentThread();
    if (!connection || cursor == cursor_kind_) return;
    Display* display = connection->display();
    Cursor shape = XCreateFontCursor(display, FontCursorShape(cursor));
    XDefineCursor(display, native_.handle(), shape);
    if (cursor_) XFreeCursor(display, cursor_);
    cursor_ = shape;
    cursor_kind_ = cursor;
    XFlush(display);
  }

 private:
  NativeWindow native_;
  WindowHandle owner_;
  Rect damage_;
  Cursor cursor_ = 0;
  CursorKind cursor_kind_ = CursorKind::kArrow;
};

}  // namespace

std::unique_ptr<NativeWindowSeam> CreateX11Window(const NativeWindowOptions& options,
                                                  WindowDelegate* delegate, WindowHandle owner) {
  auto window = std::make_unique<X11SeamWindow>(owner);
  if (!window->Create(options, delegate)) return nullptr;
  return window;
}

}  // namespace platform
