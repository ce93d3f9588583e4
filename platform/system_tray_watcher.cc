#include "platform/system_tray_watcher.h"

#include <X11/Xlib.h>

#include <string>

#include "base/logging.h"
#include "platform/native_window.h"
#include "platform/x11/event_dispatch.h"
#include "platform/x11/local_windows.h"
#include "platform/x11/x_connection.h"

namespace platform {

// The root window's events reach this object as those of a window of ours: the root is entered in
// the thread's window table for as long as the watcher lives.
class SystemTrayWatcher::Impl final : public WindowDelegate, public x11::XEventSink {
 public:
  explicit Impl(Delegate* delegate) : delegate_(delegate) {
    x11::XConnection* connection = x11::XConnection::ForCurrentThread();
    if (!connection) return;
    Display* display = connection->display();
    root_ = connection->root();
    manager_ = connection->GetAtom("MANAGER");
    selection_ = connection->GetAtom("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display)));
    // Added to what this client already selects on the root, never in place of it.
    XWindowAttributes attributes;
    long mask = 0;
    if (XGetWindowAttributes(display, root_, &attributes)) mask = attributes.your_event_mask;
    XSelectInput(display, root_, mask | StructureNotifyMask);
    x11::RegisterLocalWindow(root_, this);
    x11::SetXEventSink(root_, this);
    XFlush(display);
  }

  ~Impl() {
    if (root_) x11::UnregisterLocalWindow(root_);
  }

  LResult OnWindowMessage(MessageId, WParam, LParam) override { return 0; }

  void OnXEvent(const XEvent& event) override {
    if (event.type != ClientMessage || event.xclient.message_type != manager_ ||
        event.xclient.format != 32 || static_cast<Atom>(event.xclient.data.l[1]) != selection_) {
      return;
    }
    QM_LOG(kInfo, "tray: an XEmbed system tray came up");
    delegate_->OnSystemTrayAppeared();
  }

 private:
  Delegate* delegate_;
  ::Window root_ = 0;
  Atom manager_ = 0;
  Atom selection_ = 0;
};

SystemTrayWatcher::SystemTrayWatcher(Delegate* delegate)
    : impl_(std::make_unique<Impl>(delegate)) {}

SystemTrayWatcher::~SystemTrayWatcher() = default;

}  // namespace platform
