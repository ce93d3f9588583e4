/*
 * Keeps one small X window for the icon and asks the tray selection's owner to embed it. Dock()
 * creates and registers that window once, then sends the request; the answer comes later as X
 * events. OnXEvent() is where these land: a reparent sets or clears embedded_, a resize or
 * exposure repaints, and a button press goes through the double-click check to the delegate.
 * Paint() works from the width and height that the last ConfigureNotify stored. The public class
 * only forwards to Impl, and everything uses the calling thread's X connection.
 */
#include "platform/xembed_tray_icon.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/logging.h"
#include "platform/native_window.h"
#include "platform/x11/event_dispatch.h"
#include "platform/x11/local_windows.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_properties.h"

namespace platform {

namespace {

// The system tray protocol's request to dock a window, and XEmbed's "mapped" flag.
constexpr long kSystemTrayRequestDock = 0;
constexpr long kXEmbedVersion = 0;
constexpr long kXEmbedMapped = 1;
// The size the icon starts with; the tray gives it its own.
constexpr int kInitialSize = 24;

std::string SelectionName(int screen) { return "_NET_SYSTEM_TRAY_S" + std::to_string(screen); }

::Window TrayOwner(x11::XConnection* connection) {
  Display* display = connection->display();
  // The selection is named per screen, so screen 0 asks for _NET_SYSTEM_TRAY_S0. The result is
  // None while no tray runs.
  return XGetSelectionOwner(display, connection->GetAtom(SelectionName(DefaultScreen(display))));
}

}  // namespace

class XEmbedTrayIcon::Impl final : public WindowDelegate, public x11::XEventSink {
 public:
  Impl(Delegate* delegate, std::vector<IconPixmap> icons)
      : delegate_(delegate), icons_(std::move(icons)) {}

  ~Impl() {
    if (!window_) return;
    x11::UnregisterLocalWindow(window_);
    if (x11::XConnection* connection = x11::XConnection::ForCurrentThread()) {
      // A dying tray may have taken the window with it, in which case XDestroyWindow draws a
      // BadWindow error; the trap must be in place before the call.
      x11::ScopedErrorTrap trap(connection->display());
      XDestroyWindow(connection->display(), window_);
      XFlush(connection->display());
    }
  }

  bool Dock() {
    x11::XConnection* connection = x11::XConnection::ForCurrentThread();
    if (!connection) return false;
    Display* display = connection->display();
    const ::Window owner = TrayOwner(connection);
    if (owner == None) return false;
    // The window is made on the first call only; docking again after a lost tray reuses it and
    // just repeats the request.
    if (!window_) {
      XSetWindowAttributes attributes{};
      attributes.event_mask =
          ButtonPressMask | ExposureMask | StructureNotifyMask | PropertyChangeMask;
      // The tray's own background shows through where the icon is transparent.
      attributes.background_pixmap = ParentRelative;
      window_ = XCreateWindow(display, connection->root(), 0, 0, kInitialSize, kInitialSize, 0,
                              CopyFromParent, InputOutput, CopyFromParent,
                              CWEventMask | CWBackPixmap, &attributes);
      if (!window_) return false;
      // Xlib reads format 32 property data as an array of C long, even where long has 64 bits, so
      // these must not become 32-bit integers.
      const long info[2] = {kXEmbedVersion, kXEmbedMapped};
      const Atom xembed_info = connection->GetAtom("_XEMBED_INFO");
      XChangeProperty(display, window_, xembed_info, xembed_info, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(info), 2);
      XStoreName(display, window_, "Quellmarch");
      // Trays size an embedded window by its hints.
      XSizeHints hints{};
      hints.flags = PMinSize | PBaseSize;
      hints.min_width = hints.base_width = kInitialSize;
      hints.min_height = hints.base_height = kInitialSize;
      XSetWMNormalHints(display, window_, &hints);
      x11::RegisterLocalWindow(window_, this);
      x11::SetXEventSink(window_, this);
      width_ = height_ = kInitialSize;
    }
    // The protocol's order is timestamp, opcode, then the window to dock.
    const long data[5] = {CurrentTime, kSystemTrayRequestDock, static_cast<long>(window_), 0, 0};
    const bool sent =
        x11::SendClientMessage(connection, owner, owner,
                               connection->GetAtom("_NET_SYSTEM_TRAY_OPCODE"), data, NoEventMask);
    XFlush(display);
    // True means only that the request went out; embedded() turns true when the ReparentNotify
    // arrives.
    return sent;
  }

  // Registration needs a WindowDelegate, but this window does its work in OnXEvent, so each
  // message is answered with 0.
  LResult OnWindowMessage(MessageId, WParam, LParam) override { return 0; }

  void OnXEvent(const XEvent& event) override {
    switch (event.type) {
      case Expose:
        // Expose events come in series counting down to 0. Paint() redraws the whole window, so a
        // series of 2, 1, 0 paints once.
        if (event.xexpose.count == 0) Paint();
        break;
      case ConfigureNotify:
        width_ = event.xconfigure.width;
        height_ = event.xconfigure.height;
        Paint();
        break;
      case ReparentNotify: {
        x11::XConnection* connection = x11::XConnection::ForCurrentThread();
        const bool to_root = connection && event.xreparent.parent == connection->root();
        // A move to the root counts as a loss only after an embedding. Clearing the flag before
        // the callback keeps a following DestroyNotify from reporting the same loss again.
        if (embedded_ && to_root) {
          embedded_ = false;
          QM_LOG(kInfo, "tray: the XEmbed tray went away");
          delegate_->OnXEmbedLost();
        } else if (!to_root) {
          embedded_ = true;
        }
        break;
      }
      case DestroyNotify:
        // A tray that dies before it has put our window in its save-set takes the window with
        // it: the icon is lost all the same.
        if (event.xdestroywindow.window == window_ && embedded_) {
          embedded_ = false;
          QM_LOG(kInfo, "tray: the XEmbed tray went away with the icon's window");
          delegate_->OnXEmbedLost();
        }
        break;
      case ButtonPress:
        OnPress(event.xbutton);
        break;
      default:
        break;
    }
  }

  WindowHandle handle() const { return window_; }
  bool embedded() const { return embedded_; }

 private:
  void OnPress(const XButtonEvent& press) {
    if (press.button == Button3) {
      // A right press breaks a pending pair: left, right, left is no double click.
      last_left_ = 0;
      delegate_->OnXEmbedRightPress(press.x_root, press.y_root);
      return;
    }
    if (press.button != Button1) return;
    // With a first press at 1000, a second at 1400 completes the pair and one at 1401 starts a new
    // pair. Completing resets to 0, so a quick third press counts as a first one.
    if (last_left_ != 0 && press.time - last_left_ <= kDoubleClickMs) {
      last_left_ = 0;
      delegate_->OnXEmbedDoubleClick();
      return;
    }
    // 0 stands for no pending press, so a press stamped 0 is stored as 1.
    last_left_ = press.time == 0 ? 1 : press.time;
  }

  // The largest icon that fits the window (else the smallest), centred; pixels under half alpha
  // are shaped away. Never a larger one cut to size: that would show only its top-left corner.
  void Paint() {
    x11::XConnection* connection = x11::XConnection::ForCurrentThread();
    // front() below needs at least one icon, and X refuses a pixmap with a zero side.
    if (!connection || !window_ || icons_.empty() || width_ <= 0 || height_ <= 0) return;
    Display* display = connection->display();
    const int want = std::min(width_, height_);
    const IconPixmap* icon = nullptr;
    const IconPixmap* smallest = &icons_.front();
    for (const IconPixmap& each : icons_) {
      if (each.width < smallest->width) smallest = &each;
      // For a 24x22 window and square icons of 16, 22 and 32, want is 22 and the 22 icon wins,
      // drawn at left 1, top 0.
      if (each.width <= want && each.height <= want && (!icon || each.width > icon->width)) {
        icon = &each;
      }
    }
    if (!icon) icon = smallest;
    const int w = std::min(icon->width, width_);
    const int h = std::min(icon->height, height_);
    const int left = (width_ - w) / 2;
    const int top = (height_ - h) / 2;
    x11::ScopedErrorTrap trap(display);
    XClearWindow(display, window_);
    Pixmap mask = XCreatePixmap(display, window_, static_cast<unsigned>(width_),
                                static_cast<unsigned>(height_), 1);
    // A GC works only with drawables of its own depth, so the 1-bit mask needs one apart from the
    // window's. A new pixmap's content is undefined, hence the fill with 0 first.
    GC mask_gc = XCreateGC(display, mask, 0, nullptr);
    XSetForeground(display, mask_gc, 0);
    XFillRectangle(display, mask, mask_gc, 0, 0, static_cast<unsigned>(width_),
                   static_cast<unsigned>(height_));
    XSetForeground(display, mask_gc, 1);
    GC gc = DefaultGC(display, DefaultScreen(display));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The row stride is the icon's full width, not w, which may be smaller.
        const std::uint32_t pixel = icon->pixels[static_cast<size_t>(y) * icon->width + x];
        // The top byte is alpha: 0x7F is skipped, 0x80 is drawn fully opaque, without blending.
        if ((pixel >> 24) < 0x80) continue;
        XSetForeground(display, gc, pixel & 0xFFFFFF);
        XDrawPoint(display, window_, gc, left + x, top + y);
        XDrawPoint(display, mask, mask_gc, left + x, top + y);
      }
    }
    // ShapeSet replaces the shape of the previous paint. The cut-away parts also stop receiving
    // presses, which go to the window beneath.
    XShapeCombineMask(display, window_, ShapeBounding, 0, 0, mask, ShapeSet);
    XFreeGC(display, mask_gc);
    XFreePixmap(display, mask);
    XFlush(display);
  }

  // Not owned and called without a null check, so it must be valid for as long as events can
  // arrive.
  Delegate* delegate_;
  std::vector<IconPixmap> icons_;
  ::Window window_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool embedded_ = false;
  Time last_left_ = 0;
};

bool XEmbedTrayIcon::TrayPresent() {
  x11::XConnection* connection = x11::XConnection::ForCurrentThread();
  return connection && TrayOwner(connection) != None;
}

XEmbedTrayIcon::XEmbedTrayIcon(Delegate* delegate, std::vector<IconPixmap> icons)
    : impl_(std::make_unique<Impl>(delegate, std::move(icons))) {}

// Defaulted here because unique_ptr needs the complete Impl to delete it.
XEmbedTrayIcon::~XEmbedTrayIcon() = default;

bool XEmbedTrayIcon::Dock() { return impl_->Dock(); }
WindowHandle XEmbedTrayIcon::handle() const { return impl_->handle(); }
bool XEmbedTrayIcon::embedded() const { return impl_->embedded(); }

}  // namespace platform
