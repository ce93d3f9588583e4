// Showing, geometry, window states and monitors of the window system.

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <climits>

#include "base/logging.h"
#include "platform/window_messages.h"
#include "platform/window_system.h"
#include "platform/x11/window_record.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_properties.h"

namespace platform {

using x11::CurrentThreadWindows;
using x11::FindRecord;
using x11::ScopedErrorTrap;
using x11::WindowRecord;
using x11::XConnection;

namespace x11 {

namespace {

// _NET_WM_STATE actions.
constexpr long kNetWmStateRemove = 0;
constexpr long kNetWmStateAdd = 1;
// _NET_ACTIVE_WINDOW source: a request on behalf of the user, which managers honour without
// focus-stealing prevention.
constexpr long kActivationByUser = 2;

}  // namespace

bool WindowManagerRunning(XConnection* connection) {
  // Every EWMH manager announces the state hints; a stale check window from a manager that has
  // gone fails the lookup.
  return WindowManagerSupports(connection, "_NET_WM_STATE");
}

// Asks the manager to add or remove two states in one message, so that both directions of a
// maximise change together. Only the request is sent; the caller keeps the record's own flags in
// step.
void SendNetWmState(XConnection* connection, WindowRecord* record, bool add, const char* first,
                    const char* second) {
  // The fourth value, 1, marks the request as coming from an ordinary application.
  const long data[5] = {add ? kNetWmStateAdd : kNetWmStateRemove,
                        static_cast<long>(connection->GetAtom(first)),
                        static_cast<long>(connection->GetAtom(second)), 1, 0};
  SendClientMessage(connection, connection->root(), record->handle,
                    connection->GetAtom("_NET_WM_STATE"), data,
                    SubstructureRedirectMask | SubstructureNotifyMask);
}

// The new rectangle is stored before any message goes out, so a handler that asks for the geometry
// gets the new one. WM_MOVE and WM_SIZE each go out only if their part changed: from
// (0,0)-(100,50) to (10,0)-(110,50) the size stays 100 by 50, so only WM_MOVE is sent. Callers
// must look the record up again afterwards.
void ApplyWindowRect(WindowRecord* record, const Rect& rect, bool send_messages) {
  const Rect old = record->rect;
  record->rect = rect;
  if (!send_messages) return;
  const WindowHandle handle = record->handle;
  if (old.left != rect.left || old.top != rect.top) {
    record->Call(WM_MOVE, 0, MakePointParam(rect.left, rect.top));
    // A handler may destroy its window, and the record with it. The handle was copied beforehand
    // so that the record can be looked up anew after each message.
    if (!(record = FindRecord(handle))) return;
  }
  if (old.width() != rect.width() || old.height() != rect.height()) {
    const WParam kind = record->iconic   ? SIZE_MINIMIZED
                        : record->zoomed ? SIZE_MAXIMIZED
                                         : SIZE_RESTORED;
    record->Call(WM_SIZE, kind, MakePointParam(rect.width(), rect.height()));
  }
}

// The defaults are filled in before the call, so a window that ignores WM_GETMINMAXINFO still gets
// usable limits. The handler may destroy the window, so callers look the record up again before
// using it.
MinMaxInfo QueryMinMaxInfo(WindowRecord* record) {
  MinMaxInfo info;
  MonitorInfo monitor;
  if (GetMonitorInfoForWindow(record->handle, &monitor)) {
    // The position is relative to the monitor, not to the screen: a monitor starting at 1920 whose
    // work area starts at 1970 gives x = 50. SetZoomed adds the monitor's corner back.
    info.max_position =
        Point{monitor.work.left - monitor.monitor.left, monitor.work.top - monitor.monitor.top};
    info.max_size = Point{monitor.work.width(), monitor.work.height()};
  }
  info.min_track_size = Point{1, 1};
  // Sizes travel in WM_SIZE as signed 16-bit halves, so SHRT_MAX is the largest that comes back
  // intact from PointParamX and PointParamY.
  info.max_track_size = Point{SHRT_MAX, SHRT_MAX};
  record->Call(WM_GETMINMAXINFO, 0, reinterpret_cast<LParam>(&info));
  return info;
}

void UpdateNormalHints(WindowRecord* record) {
  XConnection* connection = Connection();
  if (!connection) return;
  const WindowHandle handle = record->handle;
  MinMaxInfo info = QueryMinMaxInfo(record);
  if (!FindRecord(handle)) return;
  XSizeHints hints{};
  // A maximised window fills the work area whatever its largest tracking size; a manager would
  // hold it to the hint, so the hint is left out while maximised.
  // The program places its windows itself (centred on an owner, on the work area): USPosition
  // keeps a manager's own placement out of it.
  hints.flags = USPosition | PPosition | PMinSize | PWinGravity | (record->zoomed ? 0 : PMaxSize);
  hints.x = record->rect.left;
  hints.y = record->rect.top;
  // Whatever the handler answered, the minimum stays at 1 or more and the maximum never falls
  // below the minimum: a minimum of 300 with a maximum of 200 gives 300 for both.
  hints.min_width = std::max(1, info.min_track_size.x);
  hints.min_height = std::max(1, info.min_track_size.y);
  hints.max_width = std::max(hints.min_width, info.max_track_size.x);
  hints.max_height = std::max(hints.min_height, info.max_track_size.y);
  // With this gravity the requested position means the top left corner of the manager's frame, not
  // of the client window inside it.
  hints.win_gravity = NorthWestGravity;
  ScopedErrorTrap trap(connection->display());
  XSetWMNormalHints(connection->display(), handle, &hints);
}

// Collects the window and what it owns level by level, then raises them in that order, so the last
// one ends on top. If A owns B and C, and B owns D, the order is A, B, C, D. A hidden owned window
// is left out, and so is what hangs below it. Ownership must not form a cycle, or the chain would
// never stop growing.
void RaiseWithOwnedWindows(WindowRecord* record) {
  XConnection* connection = Connection();
  if (!connection) return;
  ThreadWindows& windows = CurrentThreadWindows();
  std::vector<WindowHandle> chain{record->handle};
  // Owned windows (and theirs) in creation order, each above the one it belongs to.
  for (size_t i = 0; i < chain.size(); ++i) {
    // The outer loop goes by index because the push_back below can move the vector's storage while
    // it is being walked.
    for (WindowHandle handle : windows.order) {
      WindowRecord* other = FindRecord(handle);
      if (other && other->owner == chain[i] && (other->style & WS_VISIBLE)) {
        chain.push_back(handle);
      }
    }
  }
  ScopedErrorTrap trap(connection->display());
  for (WindowHandle handle : chain) XRaiseWindow(connection->display(), handle);
}

// Changes between minimised and shown, and tells the window with WM_SIZE. The record's rectangle
// is left alone throughout, so a restore can report the size the window had before.
void SetIconic(WindowRecord* record, bool iconic) {
  XConnection* connection = Connection();
  if (!connection) return;
  const WindowHandle handle = record->handle;
  if (record->iconic == iconic) {
    QM_LOG(kVerbose, "window 0x%lx: %s already", handle, iconic ? "minimised" : "restored");
    return;
  }
  Display* display = connection->display();
  // Asked once, up front, so that the request and the log line below agree on whether a manager
  // took part.
  const bool manager = WindowManagerRunning(connection);
  {
    ScopedErrorTrap trap(display);
    if (iconic) {
      // A window manager keeps an icon for it; without one an unmapped window is simply gone from
      // the screen until restored.
      if (manager) {
        XIconifyWindow(display, handle, DefaultScreen(display));
      } else {
        XUnmapWindow(display, handle);
      }
    } else {
      XMapWindow(display, handle);
    }
  }
  QM_LOG(kVerbose, "window 0x%lx: %s%s", handle, iconic ? "minimised" : "restored",
         manager ? ", asked of the window manager" : "");
  // The flag changes before any message is sent: a handler that asks IsIconic gets the new answer,
  // and a nested call for the same state returns at the top.
  record->iconic = iconic;
  if (iconic) {
    record->style |= WS_MINIMIZE;
    ThreadWindows& windows = CurrentThreadWindows();
    // A minimised window must not go on receiving the mouse or the keyboard. Giving these up can
    // run handlers, hence the lookup that follows.
    if (windows.capture == handle) ReleaseCapture();
    if (windows.focus == handle) SetFocus(0);
    if (!(record = FindRecord(handle))) return;
    record->Call(WM_SIZE, SIZE_MINIMIZED, 0);
  } else {
    record->style &= ~WS_MINIMIZE;
    // A window that was maximised when minimised comes back maximised, so the kind follows the
    // zoomed flag. After this call only the handle is used, since the record may be gone.
    record->Call(WM_SIZE, record->zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED,
                 MakePointParam(record->rect.width(), record->rect.height()));
    InvalidateRect(handle, nullptr);
  }
}

// With a manager in charge this only sends a request, and the new geometry is not applied here.
// Otherwise the window is moved and resized directly through SetWindowPos.
void SetZoomed(WindowRecord* record, bool zoomed) {
  XConnection* connection = Connection();
  if (!connection || record->zoomed == zoomed) return;
  const WindowHandle handle = record->handle;
  if (zoomed) {
    // Saved now, because the move to the maximised place overwrites record->rect.
    record->normal_rect = record->rect;
    MinMaxInfo info = QueryMinMaxInfo(record);
    if (!(record = FindRecord(handle))) return;
    MonitorInfo monitor;
    if (!GetMonitorInfoForWindow(handle, &monitor)) return;
    // For a monitor at (1920, 0), a max_position of (0, 30) and a max_size of 1920 by 1050, the
    // target runs from (1920, 30) to (3840, 1080).
    const Rect target{monitor.monitor.left + info.max_position.x,
                      monitor.monitor.top + info.max_position.y,
                      monitor.monitor.left + info.max_position.x + info.max_size.x,
                      monitor.monitor.top + info.max_position.y + info.max_size.y};
    // Set before the geometry changes, so that ApplyWindowRect reports SIZE_MAXIMIZED and
    // UpdateNormalHints leaves out the largest size.
    record->zoomed = true;
    record->style |= WS_MAXIMIZE;
    // A manager acts on such requests only for windows it manages; one not yet mapped, or
    // override-redirect, has to be sized by us.
    if (WindowManagerRunning(connection) && record->mapped && !record->override_redirect) {
      // The manager maximises and reports the new size; it also keeps the rectangle to go back
      // to.
      UpdateNormalHints(record);
      if (!(record = FindRecord(handle))) return;
      SendNetWmState(connection, record, true, "_NET_WM_STATE_MAXIMIZED_VERT",
                     "_NET_WM_STATE_MAXIMIZED_HORZ");
      return;
    }
    SetWindowPos(handle, HWND_TOP, target.left, target.top, target.width(), target.height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  // Cleared first for the same reason as above: the size message must say SIZE_RESTORED, and the
  // refreshed hints must carry the largest size again.
  record->zoomed = false;
  record->style &= ~WS_MAXIMIZE;
  if (WindowManagerRunning(connection) && record->mapped && !record->override_redirect) {
    SendNetWmState(connection, record, false, "_NET_WM_STATE_MAXIMIZED_VERT",
                   "_NET_WM_STATE_MAXIMIZED_HORZ");
    UpdateNormalHints(record);
    return;
  }
  const Rect normal = record->normal_rect;
  SetWindowPos(handle, HWND_TOP, normal.left, normal.top, normal.width(), normal.height(),
               SWP_NOZORDER | SWP_NOACTIVATE);
  // Same size as before (maximised over a window of the work area's size): still a restore.
  if ((record = FindRecord(handle)) && normal.width() == record->rect.width() &&
      normal.height() == record->rect.height()) {
    record->Call(WM_SIZE, SIZE_RESTORED, MakePointParam(normal.width(), normal.height()));
  }
}

}  // namespace x11

namespace {

// Maps the window (raised unless |behind|) and marks it visible.
void MapOwnWindow(WindowRecord* record, bool activate) {
  XConnection* connection = x11::Connection();
  if (!connection) return;
  const WindowHandle handle = record->handle;
  // A window already visible skips the messages and the map and goes straight to the activation
  // step.
  if (!(record->style & WS_VISIBLE)) {
    record->style |= WS_VISIBLE;
    record->Call(WM_SHOWWINDOW, 1, 0);
    if (!(record = FindRecord(handle))) return;
    x11::UpdateNormalHints(record);
    if (!(record = FindRecord(handle))) return;
    // A minimised window is marked visible but not mapped here; SetIconic maps it when it is
    // restored.
    if (!record->iconic) {
      x11::UpdateWindowListState(record);
      x11::PreparePresentBuffer(record);
      // Sent, not waited for: the window is ours and alive, so the map cannot fail, and a new
      // window's first frame is painted while the server maps it (an ARGB window's map costs the
      // server tens of milliseconds). An error would still reach the connection's handler.
      XMapWindow(connection->display(), handle);
      // Xlib buffers requests, so without the flush the map could sit in the buffer while the
      // first frame is being painted.
      XFlush(connection->display());
      record->mapped = true;
    }
    InvalidateRect(handle, nullptr);
  }
  if (activate && !record->iconic) SetForegroundWindow(handle);
}

void UnmapOwnWindow(WindowRecord* record) {
  XConnection* connection = x11::Connection();
  if (!connection || !(record->style & WS_VISIBLE)) return;
  const WindowHandle handle = record->handle;
  // Cleared before WM_SHOWWINDOW, so a handler that hides the window again finds nothing left to
  // do.
  record->style &= ~WS_VISIBLE;
  record->Call(WM_SHOWWINDOW, 0, 0);
  if (!(record = FindRecord(handle))) return;
  {
    ScopedErrorTrap trap(connection->display());
    // Withdrawn, so that a window manager forgets it too.
    XWithdrawWindow(connection->display(), handle, DefaultScreen(connection->display()));
  }
  record->mapped = false;
  x11::ThreadWindows& windows = CurrentThreadWindows();
  // These come last because they may run handlers; nothing after them touches the record.
  if (windows.capture == handle) ReleaseCapture();
  if (windows.focus == handle) SetFocus(0);
}

}  // namespace

// Returns whether the window was visible before, not whether the command worked: showing a hidden
// window gives false. Each step can run handlers that destroy the window, so the record is looked
// up between steps.
bool ShowWindow(WindowHandle window, int command) {
  WindowRecord* record = FindRecord(window);
  if (!record) return false;
  const bool was_visible = (record->style & WS_VISIBLE) != 0;
  switch (command) {
    case SW_HIDE:
      UnmapOwnWindow(record);
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      MapOwnWindow(record, false);
      if ((record = FindRecord(window))) x11::SetIconic(record, true);
      break;
    // SW_SHOWMAXIMIZED has the same value and is served here too. A minimised window is restored
    // first, since SetZoomed leaves the iconic flag alone.
    case SW_MAXIMIZE:
      MapOwnWindow(record, false);
      if ((record = FindRecord(window)) && record->iconic) x11::SetIconic(record, false);
      if ((record = FindRecord(window))) x11::SetZoomed(record, true);
      if (FindRecord(window)) SetForegroundWindow(window);
      break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWNOACTIVATE:
      MapOwnWindow(record, false);
      // One restore undoes one state. A window both minimised and maximised comes back maximised,
      // and a second restore returns it to its normal rectangle.
      if ((record = FindRecord(window)) && record->iconic) {
        x11::SetIconic(record, false);
      } else if (record && record->zoomed) {
        x11::SetZoomed(record, false);
      }
      if (command != SW_SHOWNOACTIVATE && FindRecord(window)) SetForegroundWindow(window);
      break;
    case SW_SHOWNA:
      MapOwnWindow(record, false);
      break;
    case SW_SHOW:
    default:
      MapOwnWindow(record, true);
      break;
  }
  return was_visible;
}

bool IsIconic(WindowHandle window) {
  WindowRecord* record = FindRecord(window);
  return record && record->iconic;
}

bool IsZoomed(WindowHandle window) {
  WindowRecord* record = FindRecord(window);
  return record && record->zoomed;
}

// Answered from the record without asking the server, so it reflects a SetWindowPos as soon as
// that has stored the new rectangle.
bool GetWindowRect(WindowHandle window, Rect* rect) {
  WindowRecord* record = FindRecord(window);
  if (!record || !rect) return false;
  *rect = record->rect;
  return true;
}

// The client area is the whole window, as the record's rectangle includes no frame; only the
// origin moves to (0, 0).
bool GetClientRect(WindowHandle window, Rect* rect) {
  WindowRecord* record = FindRecord(window);
  if (!record || !rect) return false;
  *rect = Rect{0, 0, record->rect.width(), record->rect.height()};
  return true;
}

// Adds the window's top left corner: for a window at (100, 50), client point (5, 5) becomes (105,
// 55). ScreenToClient takes the same corner away again.
bool ClientToScreen(WindowHandle window, Point* point) {
  WindowRecord* record = FindRecord(window);
  if (!record || !point) return false;
  point->x += record->rect.left;
  point->y += record->rect.top;
  return true;
}

bool ScreenToClient(WindowHandle window, Point* point) {
  WindowRecord* record = FindRecord(window);
  if (!record || !point) return false;
  point->x -= record->rect.left;
  point->y -= record->rect.top;
  return true;
}

// Works in a fixed order: let the window adjust the request, hide, move and size, raise, show.
// False means that the window or the connection is missing, or that a handler destroyed the window
// on the way.
bool SetWindowPos(WindowHandle window, WindowHandle insert_after, int x, int y, int width,
                  int height, std::uint32_t flags) {
  WindowRecord* record = FindRecord(window);
  XConnection* connection = x11::Connection();
  if (!record || !connection) return false;
  WindowPos pos{window, insert_after, x, y, width, height, flags};
  // The parts that are to stay are filled from the record, so the WM_WINDOWPOSCHANGING handler
  // sees a complete rectangle whatever the caller passed.
  if (flags & SWP_NOMOVE) {
    pos.x = record->rect.left;
    pos.y = record->rect.top;
  }
  if (flags & SWP_NOSIZE) {
    pos.width = record->rect.width();
    pos.height = record->rect.height();
  }
  // The handler may edit pos, so from here on pos counts and the arguments do not.
  record->Call(WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LParam>(&pos));
  if (!(record = FindRecord(window))) return false;
  // Hiding comes before the move and showing after it, so a window being hidden or shown is moved
  // out of sight.
  if (pos.flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
  if (!(record = FindRecord(window))) return false;
  // X refuses windows of zero width or height, so both are at least 1: x = 10 with width 0 gives a
  // right edge of 11.
  const Rect target{pos.x, pos.y, pos.x + std::max(1, pos.width), pos.y + std::max(1, pos.height)};
  if (target != record->rect) {
    Display* display = connection->display();
    {
      ScopedErrorTrap trap(display);
      // The serial the move request is about to get; events generated before the server handles it
      // carry a smaller one. It must be read right before the request, as any other request in
      // between would take that number.
      record->configure_serial = NextRequest(display);
      XMoveResizeWindow(display, window, target.left, target.top,
                        static_cast<unsigned>(target.width()),
                        static_cast<unsigned>(target.height()));
    }
    if (record->reparented) x11::RememberAskedPlace(record, target);
    // Applied at once rather than when the server reports back, so the window hears of its new
    // place and size before this call returns.
    x11::ApplyWindowRect(record, target, /*send_messages=*/true);
    if (!(record = FindRecord(window))) return false;
  }
  if (!(pos.flags & SWP_NOZORDER) && pos.insert_after == HWND_TOP) {
    x11::RaiseWithOwnedWindows(record);
  }
  if (pos.flags & SWP_SHOWWINDOW) {
    ShowWindow(window, (pos.flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  }
  return true;
}

bool MoveWindow(WindowHandle window, int x, int y, int width, int height, bool repaint) {
  if (!SetWindowPos(window, HWND_TOP, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE)) {
    return false;
  }
  if (repaint) InvalidateRect(window, nullptr);
  return true;
}

// Lists the monitors with the primary one first and a work area for each. With a connection there
// is at least one entry; without one the list is empty.
std::vector<MonitorInfo> GetMonitors() {
  std::vector<MonitorInfo> monitors;
  XConnection* connection = x11::Connection();
  if (!connection) return monitors;
  Display* display = connection->display();
  int event_base = 0;
  int error_base = 0;
  if (XRRQueryExtension(display, &event_base, &error_base)) {
    int count = 0;
    // True asks for active monitors only. The array belongs to us and may be null, which the loop
    // and the free below allow for.
    XRRMonitorInfo* found = XRRGetMonitors(display, connection->root(), True, &count);
    for (int i = 0; found && i < count; ++i) {
      MonitorInfo info;
      info.monitor =
          Rect{found[i].x, found[i].y, found[i].x + found[i].width, found[i].y + found[i].height};
      info.primary = found[i].primary != 0;
      monitors.push_back(info);
    }
    if (found) XRRFreeMonitors(found);
  }
  if (monitors.empty()) {
    const int screen = DefaultScreen(display);
    MonitorInfo info;
    info.monitor = Rect{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    info.primary = true;
    monitors.push_back(info);
  }
  // Without a primary monitor, the one at the origin counts as primary.
  if (std::none_of(monitors.begin(), monitors.end(), [](auto& m) { return m.primary; })) {
    for (MonitorInfo& info : monitors) {
      if (info.monitor.Contains(Point{0, 0})) info.primary = true;
    }
  }
  // The stable form keeps the server's order among the others, while callers that walk the list
  // meet the primary first.
  std::stable_partition(monitors.begin(), monitors.end(), [](auto& m) { return m.primary; });
  // The manager's work area (one rectangle per desktop) less what lies outside each monitor.
  Rect work_area;
  bool have_work_area = false;
  if (x11::WindowManagerRunning(connection)) {
    auto areas = x11::ReadLongProperty(connection, connection->root(),
                                       connection->GetAtom("_NET_WORKAREA"), XA_CARDINAL);
    auto desktop = x11::ReadLongProperty(connection, connection->root(),
                                         connection->GetAtom("_NET_CURRENT_DESKTOP"), XA_CARDINAL);
    const size_t index = desktop.empty() ? 0 : desktop[0];
    // Each desktop has four numbers: x, y, width, height. Desktop 1 starts at index 4 and needs at
    // least 8 entries; with a shorter list the monitors keep their full area.
    if (areas.size() >= (index + 1) * 4) {
      const long* area = reinterpret_cast<const long*>(&areas[index * 4]);
      work_area = Rect{static_cast<int>(area[0]), static_cast<int>(area[1]),
                       static_cast<int>(area[0] + area[2]), static_cast<int>(area[1] + area[3])};
      have_work_area = !work_area.IsEmpty();
    }
  }
  for (MonitorInfo& info : monitors) {
    info.work = info.monitor;
    if (have_work_area) {
      // A work area starting at y = 30 cuts the top 30 rows off a monitor at the origin. A monitor
      // wholly outside it keeps its full rectangle rather than an empty one.
      Rect work = info.monitor.Intersect(work_area);
      if (!work.IsEmpty()) info.work = work;
    }
  }
  return monitors;
}

namespace {

// Picks the monitor that shares the largest area with the rectangle, or the closest one if none
// overlaps. On equal overlap the earlier entry wins, and the primary comes first in the list.
bool NearestMonitor(const Rect& rect, MonitorInfo* info) {
  std::vector<MonitorInfo> monitors = GetMonitors();
  if (monitors.empty()) return false;
  const MonitorInfo* best = nullptr;
  long long best_area = 0;
  for (const MonitorInfo& monitor : monitors) {
    Rect overlap = monitor.monitor.Intersect(rect);
    // Widened before multiplying, as the product of two large sides could overflow an int.
    long long area = static_cast<long long>(overlap.width()) * overlap.height();
    if (!overlap.IsEmpty() && area > best_area) {
      best_area = area;
      best = &monitor;
    }
  }
  if (!best) {
    long long best_distance = LLONG_MAX;
    const int cx = (rect.left + rect.right) / 2;
    const int cy = (rect.top + rect.bottom) / 2;
    for (const MonitorInfo& monitor : monitors) {
      // The distance along one axis from the rectangle's centre to the monitor, 0 when within its
      // span: for a monitor from 0 to 1920, a centre at 2000 gives 80 and one at -50 gives 50.
      // Squared distances are compared, so no root is needed.
      const long long dx = std::max({monitor.monitor.left - cx, 0, cx - monitor.monitor.right});
      const long long dy = std::max({monitor.monitor.top - cy, 0, cy - monitor.monitor.bottom});
      if (dx * dx + dy * dy < best_distance) {
        best_distance = dx * dx + dy * dy;
        best = &monitor;
      }
    }
  }
  *info = *best;
  return true;
}

}  // namespace

bool GetMonitorInfoForWindow(WindowHandle window, MonitorInfo* info) {
  WindowRecord* record = FindRecord(window);
  if (!info) return false;
  Rect rect;
  if (record) {
    // A maximised or minimised window belongs where its normal rectangle is.
    rect = (record->zoomed || record->iconic) ? record->normal_rect : record->rect;
  }
  return NearestMonitor(rect, info);
}

bool GetMonitorInfoForPoint(Point point, MonitorInfo* info) {
  // The point becomes a 1 by 1 rectangle, because an empty one would have no area to overlap with.
  return info && NearestMonitor(Rect{point.x, point.y, point.x + 1, point.y + 1}, info);
}

bool HasCompositor() {
  XConnection* connection = x11::Connection();
  if (!connection) return false;
  // A compositing manager owns a selection named after its screen, _NET_WM_CM_S0 for screen 0; an
  // owner means that one is running.
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(connection->display()));
  return XGetSelectionOwner(connection->display(), connection->GetAtom(name)) != None;
}

bool HasWindowManager() {
  XConnection* connection = x11::Connection();
  return connection && x11::WindowManagerRunning(connection);
}

// Raises the window, asks a running manager to activate it, and sets the focus on our side. True
// means that this was asked for, not that the manager has already complied.
bool SetForegroundWindow(WindowHandle window) {
  WindowRecord* record = FindRecord(window);
  // A handle without a record here is left to BringWindowToFront.
  if (!record) return BringWindowToFront(window);
  XConnection* connection = x11::Connection();
  if (!connection) return false;
  x11::RaiseWithOwnedWindows(record);
  if (x11::WindowManagerRunning(connection) && !record->override_redirect &&
      !(record->ex_style & WS_EX_NOACTIVATE)) {
    const long data[5] = {x11::kActivationByUser, CurrentTime, 0, 0, 0};
    x11::SendClientMessage(connection, connection->root(), window,
                           connection->GetAtom("_NET_ACTIVE_WINDOW"), data,
                           SubstructureRedirectMask | SubstructureNotifyMask);
  }
  // A window that never activates (a tooltip, a list) is raised but leaves the focus where it is.
  if (!(record->style & WS_DISABLED) && !(record->ex_style & WS_EX_NOACTIVATE)) SetFocus(window);
  return true;
}

}  // namespace platform
