/*
 * Maps each window handle to its delegate and creating thread in one process-wide table, and
 * routes X events through that table to the code that handles them. NativeWindow::Create fills the
 * table and Destroy empties it, while DispatchXEvent looks windows up and calls a delegate or sink
 * only on the thread that registered the window. The table's mutex is held just for the lookup,
 * never during a callback.
 */
#include "platform/native_window.h"

#include <X11/Xutil.h>

#include <map>
#include <mutex>

#include "platform/message_codec.h"
#include "platform/x11/event_dispatch.h"
#include "platform/x11/local_windows.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace x11 {

namespace {

std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}

std::map<WindowHandle, LocalWindow>& Table() {
  // Never deleted, so the map outlives static destruction and late lookups still find it.
  static auto* table = new std::map<WindowHandle, LocalWindow>;
  return *table;
}

}  // namespace

// The calling thread becomes the owner, so this must run on the thread that is to receive the
// messages. A second call for the same handle replaces the whole entry.
void RegisterLocalWindow(WindowHandle window, WindowDelegate* delegate) {
  std::lock_guard<std::mutex> hold(TableLock());
  Table()[window] = LocalWindow{delegate, std::this_thread::get_id()};
}

void UnregisterLocalWindow(WindowHandle window) {
  std::lock_guard<std::mutex> hold(TableLock());
  Table().erase(window);
}

// Hands out a copy, so the caller can use the entry after the mutex is released; the copy does not
// keep the delegate alive. |found| is untouched on false.
bool FindLocalWindow(WindowHandle window, LocalWindow* found) {
  std::lock_guard<std::mutex> hold(TableLock());
  auto it = Table().find(window);
  if (it == Table().end()) return false;
  *found = it->second;
  return true;
}

void SetXEventSink(unsigned long window, XEventSink* sink) {
  std::lock_guard<std::mutex> hold(TableLock());
  auto it = Table().find(window);
  // A window that is unknown or owned by another thread is ignored silently, so a sink can only be
  // set after registration.
  if (it != Table().end() && it->second.owner == std::this_thread::get_id()) {
    it->second.sink = sink;
  }
}

// True means the event was one of this layer's own messages, even if its window is gone. Ordinary
// X events return false even after a sink has seen them.
bool DispatchXEvent(const XEvent& event) {
  XConnection* connection = XConnection::ForCurrentThread();
  if (!connection) return false;
  // Tested first because the next condition would treat this message type as an ordinary event.
  if (event.type == ClientMessage && event.xclient.format == 32 &&
      event.xclient.message_type == connection->GetAtom(kWindowDataAtom)) {
    return DeliverWindowData(connection, event.xclient);
  }
  if (event.type != ClientMessage || event.xclient.message_type != connection->message_atom() ||
      event.xclient.format != 32) {
    LocalWindow local;
    if (FindLocalWindow(event.xany.window, &local) && local.sink &&
        local.owner == std::this_thread::get_id()) {
      local.sink->OnXEvent(event);
    }
    return false;
  }
  WireMessage wire;
  for (size_t i = 0; i < wire.fields.size(); ++i) {
    // Xlib stores format 32 data in longs, which may be 64 bits wide; the cast keeps the low 32,
    // so -1 becomes 0xFFFFFFFF.
    wire.fields[i] = static_cast<std::uint32_t>(event.xclient.data.l[i]);
  }
  MessageId message;
  WParam wparam;
  LParam lparam;
  DecodeWindowMessage(wire, &message, &wparam, &lparam);
  LocalWindow local;
  // Only windows of this thread are served here; a message for a window destroyed meanwhile is
  // dropped.
  if (FindLocalWindow(event.xclient.window, &local) && local.owner == std::this_thread::get_id()) {
    local.delegate->OnWindowMessage(message, wparam, lparam);
  }
  return true;
}

}  // namespace x11

NativeWindow::~NativeWindow() { Destroy(); }

bool NativeWindow::Create(const NativeWindowOptions& options, WindowDelegate* delegate) {
  // An existing window goes first, even if the checks below then fail.
  Destroy();
  x11::XConnection* connection = x11::XConnection::ForCurrentThread();
  if (!connection || !delegate) return false;
  Display* display = connection->display();
  XSetWindowAttributes attributes{};
  attributes.event_mask = StructureNotifyMask | PropertyChangeMask;
  unsigned long mask = CWEventMask;
  if (options.background >= 0) {
    constexpr unsigned kByteToShort = 257;  // 0xFF -> 0xFFFF
    XColor color{};
    // For 0x336699 the red byte 0x33 (51) becomes 51 * 257 = 13107, which is 0x3333.
    color.red = static_cast<unsigned short>(((options.background >> 16) & 0xFF) * kByteToShort);
    color.green = static_cast<unsigned short>(((options.background >> 8) & 0xFF) * kByteToShort);
    color.blue = static_cast<unsigned short>((options.background & 0xFF) * kByteToShort);
    if (XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &color)) {
      attributes.background_pixel = color.pixel;
      mask |= CWBackPixel;
    }
  }
  ::Window window =
      XCreateWindow(display, connection->root(), options.x, options.y,
                    options.width > 0 ? options.width : 1, options.height > 0 ? options.height : 1,
                    0, CopyFromParent, InputOutput, CopyFromParent, mask, &attributes);
  if (!window) return false;
  if (!options.title.empty()) XStoreName(display, window, options.title.c_str());
  if (!options.window_class.empty()) {
    XClassHint hint;
    // XClassHint takes non-const pointers, hence the local copy.
    std::string name = options.window_class;
    hint.res_name = name.data();
    hint.res_class = name.data();
    XSetClassHint(display, window, &hint);
  }
  XFlush(display);
  handle_ = window;
  x11::RegisterLocalWindow(handle_, delegate);
  return true;
}

void NativeWindow::Destroy() {
  if (!handle_) return;
  // Unregistering first means no later lookup can reach the delegate while the window goes away.
  x11::UnregisterLocalWindow(handle_);
  if (x11::XConnection* connection = x11::XConnection::ForCurrentThread()) {
    // Destroying a window the server no longer has raises BadWindow, which Xlib's default handler
    // answers by ending the process.
    x11::ScopedErrorTrap trap(connection->display());
    XDestroyWindow(connection->display(), handle_);
  }
  handle_ = 0;
}

}  // namespace platform
