#include "platform/window_messages.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "base/logging.h"
#include "platform/bridged_windows.h"
#include "platform/message_codec.h"
#include "platform/window_constants.h"
#include "platform/window_system.h"
#include "platform/x11/local_windows.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_properties.h"

namespace platform {

namespace x11 {

std::vector<unsigned long> ReadLongProperty(XConnection* connection, ::Window window, Atom property,
                                            Atom type) {
  std::vector<unsigned long> values;
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  ScopedErrorTrap trap(connection->display());
  int status = XGetWindowProperty(connection->display(), window, property, 0, 1 << 16, False, type,
                                  &actual_type, &actual_format, &count, &remaining, &data);
  if (status == Success && data && actual_format == 32 &&
      (type == AnyPropertyType || actual_type == type)) {
    // Xlib hands format-32 items back as longs.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    values.assign(items, items + count);
  }
  if (data) XFree(data);
  return values;
}

bool SendClientMessage(XConnection* connection, ::Window target, ::Window about, Atom type,
                       const long (&data)[5], long mask) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = about;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  ScopedErrorTrap trap(connection->display());
  Status sent = XSendEvent(connection->display(), target, False, mask, &event);
  return sent != 0 && !trap.Failed();
}

bool WindowManagerSupports(XConnection* connection, const char* hint) {
  Atom supported = connection->GetAtom("_NET_SUPPORTED");
  Atom wanted = connection->GetAtom(hint);
  auto check = ReadLongProperty(connection, connection->root(),
                                connection->GetAtom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
  if (check.empty() || !IsWindow(check[0])) return false;
  auto hints = ReadLongProperty(connection, connection->root(), supported, XA_ATOM);
  return std::find(hints.begin(), hints.end(), wanted) != hints.end();
}

}  // namespace x11

namespace {

using x11::ReadLongProperty;
using x11::ScopedErrorTrap;
using x11::SendClientMessage;
using x11::WindowManagerSupports;
using x11::XConnection;

XConnection* Connection() { return XConnection::ForCurrentThread(); }

void CollectChildren(XConnection* connection, ::Window parent, int depth,
                     std::vector<WindowHandle>* out) {
  ::Window root_return = 0;
  ::Window parent_return = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  {
    ScopedErrorTrap trap(connection->display());
    if (!XQueryTree(connection->display(), parent, &root_return, &parent_return, &children,
                    &count)) {
      return;
    }
  }
  // Children come bottom to top; the callers want the topmost first.
  for (unsigned int i = count; i-- > 0;) {
    out->push_back(children[i]);
    if (depth > 0) CollectChildren(connection, children[i], depth - 1, out);
  }
  if (children) XFree(children);
}

}  // namespace

bool PostWindowMessage(WindowHandle window, MessageId message, WParam wparam, LParam lparam) {
  if (IsBridgedWindow(window)) return bridged::PostMessage(window, message, wparam, lparam);
  // A window of this thread gets the message through the thread's own queue, so it keeps its
  // place before input the server has not delivered yet.
  if (PostLocalMessage(window, message, wparam, lparam)) return true;
  XConnection* connection = Connection();
  if (!connection || !window) return false;
  WireMessage wire = EncodeWindowMessage(message, wparam, lparam);
  long data[5];
  for (int i = 0; i < 5; ++i) data[i] = static_cast<long>(wire.fields[i]);
  // An empty event mask delivers to the client that created the window, whichever process it is.
  bool sent = SendClientMessage(connection, window, window, connection->message_atom(), data, 0);
  XFlush(connection->display());
  return sent;
}

int PostWindowMessageToEach(const std::vector<WindowHandle>& windows, MessageId message,
                            WParam wparam, LParam lparam) {
  int posted = bridged::PostToEach(windows, message, wparam, lparam);
  for (WindowHandle window : windows) {
    if (!IsBridgedWindow(window) && IsWindow(window) &&
        PostWindowMessage(window, message, wparam, lparam)) {
      ++posted;
    }
  }
  return posted;
}

LResult SendWindowMessage(WindowHandle window, MessageId message, WParam wparam, LParam lparam) {
  x11::LocalWindow local;
  if (x11::FindLocalWindow(window, &local) && local.owner == std::this_thread::get_id()) {
    return local.delegate->OnWindowMessage(message, wparam, lparam);
  }
  PostWindowMessage(window, message, wparam, lparam);
  return 0;
}

namespace {

// Byte blocks in flight rotate over a few property names, so a burst of sends rarely has to wait
// for a receiver (each receiver deletes the property it read).
constexpr int kDataPropertyNames = 16;
std::atomic<unsigned> next_data_property{0};
// With the fields of the ClientMessage that names the block.
enum DataField { kDataSender, kDataProperty, kDataTagLow, kDataTagHigh, kDataSize };
// A name still present holds a block its receiver has not read. The sender waits this long for
// it, then withdraws that block (its receiver, should it come back, logs it as unreadable): a hung
// receiver must not hold the name, nor hand its block to the next one.
constexpr auto kDataNameWait = std::chrono::seconds(5);
constexpr auto kDataNamePoll = std::chrono::milliseconds(1);

// Whether |window| still carries |property|.
bool HasProperty(Display* display, ::Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  ScopedErrorTrap trap(display);
  const int status = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType,
                                        &type, &format, &count, &after, &data);
  if (data) XFree(data);
  return status == Success && !trap.Failed() && type != None;
}

// Waits until the block last sent under |property| has been read; withdraws it past the wait.
void FreeDataName(Display* display, ::Window sender, Atom property) {
  const auto deadline = std::chrono::steady_clock::now() + kDataNameWait;
  while (HasProperty(display, sender, property)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      QM_LOG(kWarning, "window data: a block of 0x%lx was not read in time and is withdrawn",
             sender);
      ScopedErrorTrap trap(display);
      XDeleteProperty(display, sender, property);
      return;
    }
    std::this_thread::sleep_for(kDataNamePoll);
  }
}

}  // namespace

bool SendWindowData(WindowHandle target, WindowHandle sender, std::uint64_t tag, const void* data,
                    std::size_t size) {
  x11::LocalWindow local;
  if (x11::FindLocalWindow(target, &local) && local.owner == std::this_thread::get_id()) {
    CopyDataRecord record{tag, static_cast<const std::uint8_t*>(data), size};
    local.delegate->OnWindowMessage(WM_COPYDATA, sender, reinterpret_cast<LParam>(&record));
    return true;
  }
  XConnection* connection = Connection();
  if (!connection || !target || !sender || size > 0x7FFFFFFF) return false;
  Display* display = connection->display();
  const Atom property = connection->GetAtom(
      "_QLM_WINDOW_DATA_" + std::to_string(next_data_property.fetch_add(1) % kDataPropertyNames));
  const Atom type = connection->GetAtom(x11::kWindowDataAtom);
  // Writing over a block not read yet would hand its receiver these bytes instead and lose both.
  FreeDataName(display, sender, property);
  {
    ScopedErrorTrap trap(display);
    XChangeProperty(display, sender, property, type, 8, PropModeReplace,
                    static_cast<const unsigned char*>(data), static_cast<int>(size));
    if (trap.Failed()) return false;
  }
  long fields[5] = {};
  fields[kDataSender] = static_cast<long>(sender);
  fields[kDataProperty] = static_cast<long>(property);
  fields[kDataTagLow] = static_cast<long>(tag & 0xFFFFFFFFu);
  fields[kDataTagHigh] = static_cast<long>(tag >> 32);
  fields[kDataSize] = static_cast<long>(size);
  const bool sent = SendClientMessage(connection, target, target, type, fields, 0);
  if (!sent) {
    // Nobody will read it: the name is free again at once.
    ScopedErrorTrap trap(display);
    XDeleteProperty(display, sender, property);
  }
  XFlush(display);
  return sent;
}

namespace x11 {

bool DeliverWindowData(XConnection* connection, const XClientMessageEvent& event) {
  const ::Window sender = static_cast<::Window>(event.data.l[kDataSender]);
  const Atom property = static_cast<Atom>(event.data.l[kDataProperty]);
  const std::uint64_t tag = (static_cast<std::uint64_t>(event.data.l[kDataTagHigh]) << 32) |
                            (static_cast<std::uint64_t>(event.data.l[kDataTagLow]) & 0xFFFFFFFFu);
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* bytes = nullptr;
  {
    ScopedErrorTrap trap(connection->display());
    // Read and delete in one request, so the name is free for the sender's next block.
    const int status = XGetWindowProperty(connection->display(), sender, property, 0, (1 << 29),
                                          True, connection->GetAtom(kWindowDataAtom), &actual_type,
                                          &actual_format, &count, &remaining, &bytes);
    if (trap.Failed() || status != Success || actual_format != 8) {
      if (bytes) XFree(bytes);
      QM_LOG(kWarning, "window data from 0x%lx could not be read", sender);
      return true;
    }
  }
  if (count != static_cast<unsigned long>(event.data.l[kDataSize])) {
    QM_LOG(kWarning, "window data from 0x%lx: %lu bytes where %ld were announced", sender, count,
           event.data.l[kDataSize]);
  }
  LocalWindow local;
  if (FindLocalWindow(event.window, &local) && local.owner == std::this_thread::get_id()) {
    CopyDataRecord record{tag, bytes, count};
    local.delegate->OnWindowMessage(WM_COPYDATA, sender, reinterpret_cast<LParam>(&record));
  }
  if (bytes) XFree(bytes);
  return true;
}

}  // namespace x11

bool RequestWindowAttention(WindowHandle window) {
  if (IsBridgedWindow(window)) {
    // wine flashes it as far as it can; the window manager hears it from us too, on the X
    // window wine made for it (a window wine keeps off the screen has none).
    WindowHandle x_window = 0;
    if (!bridged::Flash(window, &x_window)) return false;
    return !x_window || RequestWindowAttention(x_window);
  }
  XConnection* connection = Connection();
  if (!connection || !window || !IsWindow(window)) return false;
  if (!WindowManagerSupports(connection, "_NET_WM_STATE_DEMANDS_ATTENTION")) return false;
  // _NET_WM_STATE: add (1), the state, no second state, source 1 (an application).
  const long data[5] = {
      1, static_cast<long>(connection->GetAtom("_NET_WM_STATE_DEMANDS_ATTENTION")), 0, 1, 0};
  const bool sent = SendClientMessage(connection, connection->root(), window,
                                      connection->GetAtom("_NET_WM_STATE"), data,
                                      SubstructureRedirectMask | SubstructureNotifyMask);
  XFlush(connection->display());
  return sent;
}

bool IsWindow(WindowHandle window) {
  if (IsBridgedWindow(window)) return bridged::IsWindow(window);
  XConnection* connection = Connection();
  if (!connection || !window) return false;
  XWindowAttributes attributes;
  ScopedErrorTrap trap(connection->display());
  Status ok = XGetWindowAttributes(connection->display(), window, &attributes);
  return ok != 0 && !trap.Failed();
}

std::vector<bool> AreWindows(const std::vector<WindowHandle>& windows) {
  std::vector<bool> alive = bridged::AreWindows(windows);
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (!IsBridgedWindow(windows[i])) alive[i] = IsWindow(windows[i]);
  }
  return alive;
}

bool IsWindowVisible(WindowHandle window) {
  if (IsBridgedWindow(window)) return bridged::IsWindow(window);
  if (IsOwnWindow(window)) return (GetWindowLongPtr(window, GWL_STYLE) & WS_VISIBLE) != 0;
  XConnection* connection = Connection();
  if (!connection || !window) return false;
  XWindowAttributes attributes;
  {
    ScopedErrorTrap trap(connection->display());
    if (!XGetWindowAttributes(connection->display(), window, &attributes) || trap.Failed()) {
      return false;
    }
  }
  if (attributes.map_state != IsUnmapped) return true;
  // A window manager unmaps minimised clients but marks them iconic (ICCCM WM_STATE = 3).
  Atom wm_state = connection->GetAtom("WM_STATE");
  auto state = ReadLongProperty(connection, window, wm_state, wm_state);
  return !state.empty() && state[0] == IconicState;
}

bool SetWindowProp(WindowHandle window, const std::string& name, WindowHandle value) {
  XConnection* connection = Connection();
  if (!connection || !window || name.empty()) return false;
  unsigned long item = value;
  ScopedErrorTrap trap(connection->display());
  XChangeProperty(connection->display(), window, connection->GetAtom(name), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&item), 1);
  return !trap.Failed();
}

WindowHandle GetWindowProp(WindowHandle window, const std::string& name) {
  XConnection* connection = Connection();
  if (!connection || !window || name.empty()) return 0;
  auto values = ReadLongProperty(connection, window, connection->GetAtom(name), XA_WINDOW);
  return values.empty() ? 0 : values[0];
}

bool RemoveWindowProp(WindowHandle window, const std::string& name) {
  XConnection* connection = Connection();
  if (!connection || !window || name.empty()) return false;
  ScopedErrorTrap trap(connection->display());
  XDeleteProperty(connection->display(), window, connection->GetAtom(name));
  return !trap.Failed();
}

std::vector<WindowHandle> ListTopLevelWindows() {
  std::vector<WindowHandle> result;
  XConnection* connection = Connection();
  if (!connection) return result;
  std::vector<WindowHandle> found;
  // The window manager's list first (its order is oldest first, so reverse it to get the newest
  // on top), then the tree walk for unmanaged and withdrawn windows.
  auto clients = ReadLongProperty(connection, connection->root(),
                                  connection->GetAtom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
  if (clients.empty()) {
    clients = ReadLongProperty(connection, connection->root(),
                               connection->GetAtom("_NET_CLIENT_LIST"), XA_WINDOW);
  }
  found.assign(clients.rbegin(), clients.rend());
  // The root's children hold unmanaged and withdrawn windows (a window manager hands a withdrawn
  // client back to the root). Without the manager's list, look one level into each child too,
  // where a reparenting manager keeps its clients inside their frames.
  CollectChildren(connection, connection->root(), clients.empty() ? 1 : 0, &found);
  std::set<WindowHandle> seen;
  for (WindowHandle window : found) {
    if (seen.insert(window).second) result.push_back(window);
  }
  return result;
}

std::vector<WindowHandle> FindWindowsWithOwnProp(const std::string& name) {
  std::vector<WindowHandle> result;
  for (WindowHandle window : ListTopLevelWindows()) {
    if (GetWindowProp(window, name) == window) result.push_back(window);
  }
  for (WindowHandle window : bridged::FindWindowsWithOwnProp(name)) result.push_back(window);
  return result;
}

WindowHandle FindWindowByClass(const std::string& window_class) {
  XConnection* connection = Connection();
  if (!connection) return 0;
  for (WindowHandle window : ListTopLevelWindows()) {
    XClassHint hint{};
    bool match = false;
    {
      ScopedErrorTrap trap(connection->display());
      if (XGetClassHint(connection->display(), window, &hint)) {
        match = hint.res_class && window_class == hint.res_class;
      }
    }
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (match) return window;
  }
  return bridged::FindWindowByClass(window_class);
}

bool ShowWindow(WindowHandle window) {
  if (IsOwnWindow(window)) {
    ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOWNA);
    return true;
  }
  XConnection* connection = Connection();
  if (!connection || !window) return false;
  ScopedErrorTrap trap(connection->display());
  XMapWindow(connection->display(), window);
  return !trap.Failed();
}

bool HideWindow(WindowHandle window) {
  if (IsOwnWindow(window)) {
    ShowWindow(window, SW_HIDE);
    return true;
  }
  XConnection* connection = Connection();
  if (!connection || !window) return false;
  ScopedErrorTrap trap(connection->display());
  // Withdraw rather than unmap, so that a window manager forgets the window too.
  XWithdrawWindow(connection->display(), window, DefaultScreen(connection->display()));
  return !trap.Failed();
}

bool BringWindowToFront(WindowHandle window) {
  if (IsBridgedWindow(window)) {
    // wine raises and activates it as far as it can; the window manager hears it from us too.
    WindowHandle x_window = 0;
    if (!bridged::BringToFront(window, &x_window)) return false;
    if (x_window) BringWindowToFront(x_window);
    return true;
  }
  if (IsOwnWindow(window)) {
    ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
    return SetForegroundWindow(window);
  }
  XConnection* connection = Connection();
  if (!connection || !IsWindow(window)) return false;
  Display* display = connection->display();
  {
    ScopedErrorTrap trap(display);
    XMapRaised(display, window);
    if (trap.Failed()) return false;
  }
  if (WindowManagerSupports(connection, "_NET_ACTIVE_WINDOW")) {
    // Source 2: a request on behalf of the user, which window managers honour without
    // focus-stealing prevention.
    const long data[5] = {2, CurrentTime, 0, 0, 0};
    return SendClientMessage(connection, connection->root(), window,
                             connection->GetAtom("_NET_ACTIVE_WINDOW"), data,
                             SubstructureRedirectMask | SubstructureNotifyMask);
  }
  // Without a window manager nobody else decides focus; a window not yet viewable refuses it, which
  // the trap absorbs.
  ScopedErrorTrap trap(display);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  trap.Failed();
  return true;
}

}  // namespace platform
