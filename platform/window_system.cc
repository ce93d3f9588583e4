// Windows, classes, the per-thread message queue, painting and the default procedure.

#include "platform/window_system.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "base/logging.h"
#include "platform/window_messages.h"
#include "platform/x11/input_method.h"
#include "platform/x11/local_windows.h"
#include "platform/x11/window_record.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace x11 {

namespace {

// Gives each thread its own set of X windows behind a Win32-style interface: handles, class
// procedures, messages, damage and a default procedure. CreateWindowEx copies a registered class
// into a WindowRecord, makes the X window, files the record in the thread's ThreadWindows and
// sends the creation messages. Later DispatchPostedMessages and PaintDamagedWindows call the class
// procedure, and what it passes on ends in DefWindowProc. Apart from the class table, which is
// under a lock, the state kept here belongs to the calling thread. A procedure may destroy windows
// during a call, so code that still needs a record afterwards looks it up again by handle.
thread_local ThreadWindows* thread_windows = nullptr;

std::mutex& ClassLock() {
  static std::mutex lock;
  return lock;
}

// Use only while holding ClassLock. The map is allocated once and not deleted, so it is still
// there for code that runs during process exit.
std::map<std::string, WindowClass>& Classes() {
  static auto* classes = new std::map<std::string, WindowClass>;
  return *classes;
}

// The MWM hints that ask a window manager for no decorations at all.
constexpr long kMotifHintsDecorations = 1L << 1;
// The hints are five longs: flags, functions, decorations, input mode and status. CreateXWindow
// sets only the flag that makes the decorations item count, and that item is 0, meaning none.
constexpr int kMotifHintsItems = 5;

}  // namespace

// The state is made on a thread's first call. The plain pointer beside the owner lets
// ForgetThreadWindows see that a thread has no state without creating one.
ThreadWindows& CurrentThreadWindows() {
  // Freed with the thread; records never talk to the server from their destructor.
  static thread_local std::unique_ptr<ThreadWindows> owner;
  if (!thread_windows) {
    owner = std::make_unique<ThreadWindows>();
    thread_windows = owner.get();
  }
  return *thread_windows;
}

// Null for 0, for a window of another thread and for one already destroyed, so callers use it as
// their validity test. The record is held by pointer, so other windows coming and going do not
// move it.
WindowRecord* FindRecord(WindowHandle window) {
  if (!window) return nullptr;
  ThreadWindows& windows = CurrentThreadWindows();
  auto it = windows.windows.find(window);
  return it == windows.windows.end() ? nullptr : it->second.get();
}

XConnection* Connection() { return XConnection::ForCurrentThread(); }

WindowRecord::~WindowRecord() = default;

// Posted messages arrive here, through the delegate that CreateWindowEx registered for the window,
// and go on to the class procedure.
LResult WindowRecord::OnWindowMessage(MessageId message, WParam wparam, LParam lparam) {
  return Call(message, wparam, lparam);
}

// Runs the procedure at once on the caller's stack. It may destroy this very window; the record
// then lies in the graveyard until ReleaseDestroyedWindows, but the caller must ask FindRecord
// again before treating the window as alive.
LResult WindowRecord::Call(MessageId message, WParam wparam, LParam lparam) {
  return window_class.procedure(handle, message, wparam, lparam);
}

// Delivers one batch of the thread's queue in posting order. True means that something was queued,
// even if every message was dropped because its window had gone.
bool DispatchPostedMessages() {
  ThreadWindows& windows = CurrentThreadWindows();
  // With three messages queued, a fourth posted by the first handler waits for the next pass. The
  // loop checks for an empty queue as well, since a handler may itself dispatch messages and drain
  // it.
  size_t count = windows.posted.size();
  if (count == 0) return false;
  // Only what was queued before this pass: a window that keeps posting to itself still lets the
  // X events in between.
  while (count-- > 0 && !windows.posted.empty()) {
    // Copied and taken off the queue before the call, because the handler may post more or
    // dispatch again and must not meet the same message twice.
    PostedMessage posted = windows.posted.front();
    windows.posted.pop_front();
    // A message to a window destroyed meanwhile is dropped.
    LocalWindow local;
    // The registry can name windows of other threads too; their delegates must not be called from
    // this one.
    if (FindLocalWindow(posted.window, &local) && local.owner == std::this_thread::get_id()) {
      local.delegate->OnWindowMessage(posted.message, posted.wparam, posted.lparam);
    }
  }
  return true;
}

// Sends WM_PAINT to each damaged window that is on show, and tells whether there was one.
bool PaintDamagedWindows() {
  ThreadWindows& windows = CurrentThreadWindows();
  bool painted = false;
  // A copy, since a paint procedure may create or destroy windows and so change the list under the
  // loop. Windows created meanwhile wait for the next pass; destroyed ones fail the lookup below.
  const std::vector<WindowHandle> order = windows.order;
  for (WindowHandle handle : order) {
    WindowRecord* record = FindRecord(handle);
    if (!record || !record->has_damage) continue;
    // Hidden and minimised windows keep their damage, so it is still there to be painted once they
    // are shown.
    if (!(record->style & WS_VISIBLE) || record->iconic) continue;
    painted = true;
    record->Call(WM_PAINT, 0, 0);
    // A procedure that did not paint would be asked again at once, forever; it had its chance.
    if ((record = FindRecord(handle))) record->has_damage = false;
  }
  return painted;
}

// Frees the records DestroyWindow set aside. Call it only when no procedure of a destroyed window
// is still on the stack, as its record would vanish beneath it.
void ReleaseDestroyedWindows() { CurrentThreadWindows().graveyard.clear(); }

// Drops the thread's windows without sending them a message or destroying them on the server.
// Handles are unregistered first, so that nobody can find a delegate whose record is about to be
// freed.
void ForgetThreadWindows() {
  if (!thread_windows) return;
  ThreadWindows& windows = *thread_windows;
  for (auto& [handle, record] : windows.windows) UnregisterLocalWindow(handle);
  ReleasePresentBuffer(/*server_alive=*/true);
  windows.windows.clear();
  windows.order.clear();
  windows.posted.clear();
  windows.focus = 0;
  windows.capture = 0;
  windows.buttons_down = 0;
  // -1 means not asked yet: the next use queries the extensions again, as a new connection may
  // lead to a server that offers others.
  windows.shm_available = -1;
  windows.shape_available = -1;
}

}  // namespace x11

using x11::CurrentThreadWindows;
using x11::FindRecord;
using x11::ScopedErrorTrap;
using x11::WindowRecord;
using x11::XConnection;

// The first registration of a name wins: registering it again returns true but leaves the stored
// class as it was. An empty name or a missing procedure is refused.
bool RegisterWindowClass(const WindowClass& window_class) {
  if (window_class.name.empty() || !window_class.procedure) return false;
  std::lock_guard<std::mutex> hold(x11::ClassLock());
  x11::Classes().emplace(window_class.name, window_class);
  return true;
}

// Copies the class out under the lock, so the caller's copy needs no lock afterwards. With a null
// |window_class| it only tells whether the name is registered.
bool GetWindowClassInfo(const std::string& name, WindowClass* window_class) {
  std::lock_guard<std::mutex> hold(x11::ClassLock());
  auto it = x11::Classes().find(name);
  if (it == x11::Classes().end()) return false;
  if (window_class) *window_class = it->second;
  return true;
}

namespace {

// Format 8 counts bytes, so the length is that of the UTF-8 text, without a terminator.
void SetUtf8Property(XConnection* connection, ::Window window, const char* name,
                     const std::string& text) {
  XChangeProperty(connection->display(), window, connection->GetAtom(name),
                  connection->GetAtom("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
}

// Xlib takes format 32 data as an array of longs, whatever their size in memory. Atom is an
// unsigned long, so the vector can be passed as it stands.
void SetAtomProperty(XConnection* connection, ::Window window, const char* name,
                     const std::vector<const char*>& values) {
  std::vector<Atom> atoms;
  atoms.reserve(values.size());
  for (const char* value : values) atoms.push_back(connection->GetAtom(value));
  XChangeProperty(connection->display(), window, connection->GetAtom(name), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(atoms.data()),
                  static_cast<int>(atoms.size()));
}

// The X side of a new window: visual, attributes, and what a window manager reads.
::Window CreateXWindow(XConnection* connection, WindowRecord* record, const CreateParams& params) {
  Display* display = connection->display();
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  // The server reads only those attributes whose bit is in the mask; each one set further down
  // adds its own bit.
  unsigned long mask = CWEventMask | CWBackPixmap | CWBitGravity;
  attributes.event_mask = StructureNotifyMask | PropertyChangeMask | ExposureMask |
                          ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask |
                          FocusChangeMask;
  // No background: the server would clear exposed parts to black before we paint them.
  attributes.background_pixmap = None;
  // On a resize the server keeps the old pixels at the top left instead of discarding them all.
  attributes.bit_gravity = NorthWestGravity;
  record->visual = DefaultVisual(display, screen);
  record->depth = DefaultDepth(display, screen);
  XVisualInfo info;
  // A layered window needs an alpha channel, which the 32-bit visual provides. Where the server
  // has none, the window falls back to the default visual and depth set above.
  if ((record->ex_style & WS_EX_LAYERED) &&
      XMatchVisualInfo(display, screen, 32, TrueColor, &info)) {
    record->visual = info.visual;
    record->depth = 32;
    // A window whose visual or depth differs from its parent's must bring its own colormap and
    // border pixel, or the server rejects it with BadMatch. The colormap is kept in the record for
    // DestroyWindow to free.
    record->colormap = XCreateColormap(display, connection->root(), info.visual, AllocNone);
    attributes.colormap = record->colormap;
    attributes.border_pixel = 0;
    mask |= CWColormap | CWBorderPixel;
  }
  // The window manager does not manage such a window: it neither places nor decorates it, nor
  // gives it focus.
  if (record->override_redirect) {
    attributes.override_redirect = True;
    mask |= CWOverrideRedirect;
  }
  ::Window window = XCreateWindow(display, connection->root(), params.x, params.y,
                                  static_cast<unsigned>(std::max(1, params.width)),
                                  static_cast<unsigned>(std::max(1, params.height)), 0,
                                  record->depth, InputOutput, record->visual, mask, &attributes);
  // Xlib picks the id on the client side, so a refusal by the server comes later as an X error;
  // the trap in CreateWindowEx catches that.
  if (!window) return 0;

  // Both halves of WM_CLASS carry the registered class name, so that the window can be found by it
  // from outside.
  XClassHint hint;
  std::string name = record->window_class.name;
  hint.res_name = name.data();
  hint.res_class = name.data();
  XSetClassHint(display, window, &hint);
  XStoreName(display, window, params.title);
  SetUtf8Property(connection, window, "_NET_WM_NAME", params.title);
  // The whole window is client area: no frame, no title bar from a window manager.
  long motif[x11::kMotifHintsItems] = {x11::kMotifHintsDecorations, 0, 0, 0, 0};
  Atom motif_atom = connection->GetAtom("_MOTIF_WM_HINTS");
  XChangeProperty(display, window, motif_atom, motif_atom, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(motif), x11::kMotifHintsItems);
  // With this protocol set, a close request from the manager arrives as a message instead of the
  // client being cut off.
  Atom protocols[] = {connection->GetAtom("WM_DELETE_WINDOW")};
  XSetWMProtocols(display, window, protocols, 1);
  // A long rather than pid_t, because Xlib reads format 32 items as longs.
  long pid = getpid();
  XChangeProperty(display, window, connection->GetAtom("_NET_WM_PID"), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
  // The tool window style goes before ownership: an owned tool window is a utility, not a dialog.
  const char* type = "_NET_WM_WINDOW_TYPE_NORMAL";
  if (record->ex_style & WS_EX_TOOLWINDOW) {
    type = "_NET_WM_WINDOW_TYPE_UTILITY";
  } else if (params.owner) {
    type = "_NET_WM_WINDOW_TYPE_DIALOG";
  }
  SetAtomProperty(connection, window, "_NET_WM_WINDOW_TYPE", {type});
  if (!record->override_redirect) x11::ApplyApplicationIcon(connection, window);
  if (params.owner) XSetTransientForHint(display, window, params.owner);
  // Input focus is given by this layer or on the manager's request, never taken by the manager
  // on its own for a window that does not want it.
  XWMHints wm_hints{};
  wm_hints.flags = InputHint | StateHint;
  wm_hints.input = (record->ex_style & WS_EX_NOACTIVATE) ? False : True;
  wm_hints.initial_state = NormalState;
  XSetWMHints(display, window, &wm_hints);
  return window;
}

}  // namespace

namespace x11 {

// Keeps tool windows off the task bar and pager, and an owned window off the task bar while its
// owner is listed there. A dialog over a visible ordinary window gets SKIP_TASKBAR; over a hidden
// owner no state is collected and the property is not touched. Windows with override_redirect are
// not managed, so they need no hints.
void UpdateWindowListState(WindowRecord* record) {
  XConnection* connection = x11::Connection();
  if (!connection || record->override_redirect) return;
  std::vector<const char*> states;
  if (record->ex_style & WS_EX_TOOLWINDOW) {
    states = {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
  } else if (const WindowRecord* owner = x11::FindRecord(record->owner)) {
    // The owner is listed when it is shown and not kept out itself; a dialog over a window hidden
    // in the tray stays listed, else nothing on the task bar would lead to it.
    const bool owner_listed = (owner->style & WS_VISIBLE) && !owner->override_redirect &&
                              !(owner->ex_style & WS_EX_TOOLWINDOW);
    if (owner_listed) states = {"_NET_WM_STATE_SKIP_TASKBAR"};
  }
  // Nothing to keep out: what a window manager left on the property stays as it is.
  if (states.empty()) return;
  // The property is written whole: a maximised window stays maximised.
  if (record->zoomed) {
    states.push_back("_NET_WM_STATE_MAXIMIZED_VERT");
    states.push_back("_NET_WM_STATE_MAXIMIZED_HORZ");
  }
  x11::ScopedErrorTrap trap(connection->display());
  SetAtomProperty(connection, record->handle, "_NET_WM_STATE", states);
}
}  // namespace x11

// The procedure hears WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE in that order, before the window
// is shown. The result is 0 if the procedure refuses one of the first two, or if the window is
// destroyed during any of these steps.
WindowHandle CreateWindowEx(std::uint32_t ex_style, const std::string& class_name,
                            const std::string& title, std::uint32_t style, int x, int y, int width,
                            int height, WindowHandle owner, void* create_param) {
  WindowClass window_class;
  if (!GetWindowClassInfo(class_name, &window_class)) {
    QM_LOG(kWarning, "window class \"%s\" is not registered", class_name.c_str());
    return 0;
  }
  XConnection* connection = x11::Connection();
  if (!connection) return 0;
  auto record = std::make_unique<WindowRecord>();
  record->window_class = window_class;
  // Held back until the creation messages are through; ShowWindow at the end makes the window
  // visible.
  record->style = style & ~WS_VISIBLE;
  record->ex_style = ex_style;
  // An owner must be a living window of this thread; any other handle counts as no owner.
  record->owner = FindRecord(owner) ? owner : 0;
  record->title = title;
  record->override_redirect = (ex_style & WS_EX_NOACTIVATE) != 0;
  CreateParams params;
  params.create_param = create_param;
  params.owner = record->owner;
  params.style = style;
  params.ex_style = ex_style;
  params.x = x;
  params.y = y;
  params.width = std::max(1, width);
  params.height = std::max(1, height);
  // These pointers lead into the record, which stays at its address when its unique_ptr moves into
  // the map below.
  params.title = record->title.c_str();
  params.class_name = record->window_class.name.c_str();
  ::Window window;
  {
    ScopedErrorTrap trap(connection->display());
    window = CreateXWindow(connection, record.get(), params);
    if (trap.Failed() || !window) return 0;
  }
  record->handle = window;
  // Right and bottom are exclusive: x = 100 with width 300 gives right = 400. A width of 0 was
  // raised to 1 above, since X has no empty windows.
  record->rect = Rect{x, y, x + params.width, y + params.height};
  record->normal_rect = record->rect;
  WindowRecord* raw = record.get();
  x11::ThreadWindows& windows = CurrentThreadWindows();
  // The record is filed and registered before the first message, because the procedure will use
  // the handle in calls that go through FindRecord.
  windows.windows[window] = std::move(record);
  windows.order.push_back(window);
  x11::RegisterLocalWindow(window, raw);
  x11::SetXEventSink(window, raw);

  // Even if the procedure destroyed the window and then returned 0, |raw| still points to the
  // record in the graveyard; DestroyWindow then finds nothing and returns false.
  if (raw->Call(WM_NCCREATE, 0, reinterpret_cast<LParam>(&params)) == 0) {
    // Refused before it was created: only WM_NCDESTROY follows.
    raw->refused = true;
    DestroyWindow(window);
    return 0;
  }
  if (!FindRecord(window)) return 0;
  // Only -1 refuses here. By now the window counts as created, so it goes through the full
  // teardown with WM_DESTROY and WM_NCDESTROY.
  if (raw->Call(WM_CREATE, 0, reinterpret_cast<LParam>(&params)) == -1) {
    DestroyWindow(window);
    return 0;
  }
  if (!(raw = FindRecord(window))) return 0;
  raw->Call(WM_SIZE, SIZE_RESTORED, MakePointParam(raw->rect.width(), raw->rect.height()));
  if (!(raw = FindRecord(window))) return 0;
  raw->Call(WM_MOVE, 0, MakePointParam(raw->rect.left, raw->rect.top));
  if (!(raw = FindRecord(window))) return 0;
  // The bit was in the style from the start; it is set again in case the procedure cleared it
  // during the creation messages.
  if (style & WS_DISABLED) raw->style |= WS_DISABLED;
  if (style & WS_VISIBLE) ShowWindow(window, SW_SHOW);
  return FindRecord(window) ? window : 0;
}

// Teardown runs from the outside in: owned windows, capture, focus, WM_DESTROY, the X window,
// WM_NCDESTROY, then the record. After the calls that can run handlers before the X window goes,
// the record is looked up again; if it is gone, a nested call has finished the job and the result
// is true.
bool DestroyWindow(WindowHandle window) {
  WindowRecord* record = FindRecord(window);
  if (!record) return false;
  x11::ThreadWindows& windows = CurrentThreadWindows();
  // WM_NCCREATE refused: the window never came to be, so it hears only its WM_NCDESTROY.
  const bool never_created = record->refused;
  if (!never_created) {
    // A handler that destroys its window again during the teardown lands here, and the outer call
    // carries on.
    if (record->destroying) return true;
    record->destroying = true;
    // Owned windows go first, newest first.
    std::vector<WindowHandle> owned;
    // Handles are collected first, since each destruction changes the list. If B and then C were
    // created with this owner, C goes before B.
    for (WindowHandle handle : windows.order) {
      WindowRecord* other = FindRecord(handle);
      if (other && other->owner == window && !other->destroying) owned.push_back(handle);
    }
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) DestroyWindow(*it);
    if (!(record = FindRecord(window))) return true;
    if (windows.capture == window) ReleaseCapture();
    if (windows.focus == window) {
      // Cleared before the message, so the handler already sees the window without focus, and so
      // the check at the end can pass the focus to the owner.
      windows.focus = 0;
      record->Call(WM_KILLFOCUS, 0, 0);
      if (!(record = FindRecord(window))) return true;
    }
    record->Call(WM_DESTROY, 0, 0);
    if (!(record = FindRecord(window))) return true;
  }
  if (XConnection* connection = x11::Connection()) {
    ScopedErrorTrap trap(connection->display());
    x11::ForgetInputContext(window);
    XDestroyWindow(connection->display(), window);
    if (record->colormap) XFreeColormap(connection->display(), record->colormap);
    // The result is not used: an X window that has already gone does not stop the rest of the
    // teardown.
    trap.Failed();
  }
  record->colormap = 0;
  const WindowHandle owner = record->owner;
  // The handle stays valid for the window's own WM_NCDESTROY; posts to it are dropped from here.
  x11::UnregisterLocalWindow(window);
  record->Call(WM_NCDESTROY, 0, 0);
  auto it = windows.windows.find(window);
  if (it != windows.windows.end()) {
    // Moved aside rather than freed, because a procedure or a caller further up the stack may
    // still be using the record.
    windows.graveyard.push_back(std::move(it->second));
    windows.windows.erase(it);
  }
  windows.order.erase(std::remove(windows.order.begin(), windows.order.end(), window),
                      windows.order.end());
  // The present segment stays while a window of the thread may still present through it.
  if (windows.windows.empty()) x11::ReleasePresentBuffer(/*server_alive=*/true);
  // A previous focus owner still alive takes the focus back, as a desktop activates the owner of
  // a closed dialog.
  if (windows.focus == 0 && !never_created) {
    // The owner gets the focus only if it can use it: alive, shown, enabled and not minimised.
    WindowRecord* owner_record = FindRecord(owner);
    if (owner_record && (owner_record->style & WS_VISIBLE) &&
        !(owner_record->style & WS_DISABLED) && !owner_record->iconic) {
      SetFocus(owner);
    }
  }
  return true;
}

// Own means created by the calling thread; a window of another thread in the same process gives
// false.
bool IsOwnWindow(WindowHandle window) { return FindRecord(window) != nullptr; }

// An unknown index or window gives 0 too, so 0 alone does not prove that the stored value is 0.
std::intptr_t GetWindowLongPtr(WindowHandle window, int index) {
  WindowRecord* record = FindRecord(window);
  if (!record) return 0;
  switch (index) {
    case GWL_STYLE:
      return static_cast<std::intptr_t>(record->style);
    case GWL_EXSTYLE:
      return static_cast<std::intptr_t>(record->ex_style);
    case GWLP_USERDATA:
      return record->user_data;
    case GWLP_ID:
      return record->id;
    default:
      return 0;
  }
}

// Returns the value from before the change, or 0 for an unknown window or index. A style given
// without WS_VISIBLE does not hide a visible window, as that bit is carried over from the record.
std::intptr_t SetWindowLongPtr(WindowHandle window, int index, std::intptr_t value) {
  WindowRecord* record = FindRecord(window);
  if (!record) return 0;
  std::intptr_t previous = GetWindowLongPtr(window, index);
  switch (index) {
    case GWL_STYLE: {
      const auto style = static_cast<std::uint32_t>(value);
      const bool disable = (style & WS_DISABLED) != 0;
      // Visibility changes through ShowWindow only; the other bits are stored as given.
      record->style = (style & ~(WS_VISIBLE | WS_DISABLED)) | (record->style & WS_VISIBLE) |
                      (record->style & WS_DISABLED);
      // A changed WS_DISABLED bit goes through EnableWindow, so that the window gets its messages
      // and loses capture and focus. Its handlers may destroy the window; the record is not used
      // after this.
      if (disable != !IsWindowEnabled(window)) EnableWindow(window, !disable);
      break;
    }
    // Only stored: the visual and override_redirect were chosen at creation from the bits of that
    // time and stay.
    case GWL_EXSTYLE:
      record->ex_style = static_cast<std::uint32_t>(value);
      break;
    case GWLP_USERDATA:
      record->user_data = value;
      break;
    case GWLP_ID:
      record->id = value;
      break;
    default:
      return 0;
  }
  return previous;
}

WindowHandle GetWindow(WindowHandle window, int relation) {
  WindowRecord* record = FindRecord(window);
  if (!record || relation != GW_OWNER) return 0;
  return record->owner;
}

// Windows here are made directly under the root, so the owner is the only parent there is to
// report.
WindowHandle GetParent(WindowHandle window) { return GetWindow(window, GW_OWNER); }

// The text is kept in the record even if the server reports an error, and GetWindowText answers
// from there without asking the server.
bool SetWindowText(WindowHandle window, const std::string& text) {
  WindowRecord* record = FindRecord(window);
  XConnection* connection = x11::Connection();
  if (!record || !connection) return false;
  record->title = text;
  ScopedErrorTrap trap(connection->display());
  XStoreName(connection->display(), window, text.c_str());
  SetUtf8Property(connection, window, "_NET_WM_NAME", text);
  return !trap.Failed();
}

std::string GetWindowText(WindowHandle window) {
  WindowRecord* record = FindRecord(window);
  return record ? record->title : std::string();
}

// Returns whether the window was disabled before, not whether the call worked. If the state is
// already as asked, no message is sent.
bool EnableWindow(WindowHandle window, bool enable) {
  WindowRecord* record = FindRecord(window);
  if (!record) return false;
  const bool was_disabled = (record->style & WS_DISABLED) != 0;
  if (was_disabled == !enable) return was_disabled;
  x11::ThreadWindows& windows = CurrentThreadWindows();
  if (enable) {
    record->style &= ~WS_DISABLED;
  } else {
    // Whatever the window was in the middle of (a press, a drag) ends before it goes deaf.
    record->Call(WM_CANCELMODE, 0, 0);
    if (!(record = FindRecord(window))) return was_disabled;
    // Set before capture and focus are given up, so that handlers running then find the window
    // already disabled.
    record->style |= WS_DISABLED;
    if (windows.capture == window) ReleaseCapture();
    if (windows.focus == window) SetFocus(0);
    if (!(record = FindRecord(window))) return was_disabled;
  }
  record->Call(WM_ENABLE, enable ? 1 : 0, 0);
  return was_disabled;
}

bool IsWindowEnabled(WindowHandle window) {
  WindowRecord* record = FindRecord(window);
  return record && !(record->style & WS_DISABLED);
}

// Takes messages only for windows of the calling thread, which is why the queue needs no lock.
// They are delivered by a later DispatchPostedMessages.
bool PostLocalMessage(WindowHandle window, MessageId message, WParam wparam, LParam lparam) {
  x11::LocalWindow local;
  if (!window || !x11::FindLocalWindow(window, &local) ||
      local.owner != std::this_thread::get_id()) {
    return false;
  }
  CurrentThreadWindows().posted.push_back(x11::PostedMessage{window, message, wparam, lparam});
  return true;
}

// Paints nothing itself; it only grows the damage that PaintDamagedWindows looks at. Damage is a
// single bounding rectangle: (0,0,10,10) joined with (50,50,60,60) becomes (0,0,60,60). Null means
// the whole client area, and a rectangle outside it changes nothing yet returns true.
bool InvalidateRect(WindowHandle window, const Rect* rect) {
  WindowRecord* record = FindRecord(window);
  if (!record) return false;
  const Rect client{0, 0, record->rect.width(), record->rect.height()};
  const Rect added = rect ? rect->Intersect(client) : client;
  if (added.IsEmpty()) return true;
  record->damage = record->has_damage ? record->damage.Union(added) : added;
  record->has_damage = true;
  return true;
}

// With damage (10,10,50,50), validating (0,0,50,50) clears it, while (10,10,50,40) leaves all of
// it.
bool ValidateRect(WindowHandle window, const Rect* rect) {
  WindowRecord* record = FindRecord(window);
  if (!record) return false;
  // The damage is one rectangle: validating a part that covers it clears it, a smaller part
  // leaves it (painting a little more than needed is harmless).
  if (!rect || (rect->left <= record->damage.left && rect->top <= record->damage.top &&
                rect->right >= record->damage.right && rect->bottom >= record->damage.bottom)) {
    record->has_damage = false;
    record->damage = Rect{};
  }
  return true;
}

// Only looks: the damage stays pending until BeginPaint or ValidateRect takes it.
bool GetUpdateRect(WindowHandle window, Rect* rect) {
  WindowRecord* record = FindRecord(window);
  if (!record || !record->has_damage) {
    if (rect) *rect = Rect{};
    return false;
  }
  if (rect) *rect = record->damage;
  return true;
}

// Hands the damage to the caller and clears it at once, which leaves EndPaint nothing to do.
bool BeginPaint(WindowHandle window, PaintInfo* info) {
  WindowRecord* record = FindRecord(window);
  if (!record) return false;
  if (info) info->paint = record->has_damage ? record->damage : Rect{};
  record->has_damage = false;
  record->damage = Rect{};
  return true;
}

void EndPaint(WindowHandle, const PaintInfo&) {}

namespace {

// Gives 0 for a hit that is no edge or corner, which callers read as nothing to resize.
LResult SizeCodeToSystemCommandDetail(LResult hit) {
  // The WMSZ_* numbering: the low bits of SC_SIZE name the edge.
  switch (hit) {
    case HTLEFT:
      return 1;
    case HTRIGHT:
      return 2;
    case HTTOP:
      return 3;
    case HTTOPLEFT:
      return 4;
    case HTTOPRIGHT:
      return 5;
    case HTBOTTOM:
      return 6;
    case HTBOTTOMLEFT:
      return 7;
    case HTBOTTOMRIGHT:
      return 8;
    default:
      return 0;
  }
}

// The inverse of SizeCodeToSystemCommandDetail: the table's order must match the numbers there.
// HTBOTTOMRIGHT becomes 8 and entry 8 is HTBOTTOMRIGHT again; 0 and values above 8 give 0.
LResult HitFromSizeDetail(WParam detail) {
  static constexpr LResult kEdges[] = {0,          HTLEFT,   HTRIGHT,      HTTOP,        HTTOPLEFT,
                                       HTTOPRIGHT, HTBOTTOM, HTBOTTOMLEFT, HTBOTTOMRIGHT};
  return detail < 9 ? kEdges[detail] : 0;
}

CursorKind CursorForHit(LResult hit) {
  switch (hit) {
    case HTLEFT:
    case HTRIGHT:
      return CursorKind::kSizeWE;
    case HTTOP:
    case HTBOTTOM:
      return CursorKind::kSizeNS;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
      return CursorKind::kSizeNWSE;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
      return CursorKind::kSizeNESW;
    default:
      return CursorKind::kArrow;
  }
}

}  // namespace

// Turns raw input into commands step by step, sending each step back through the window's own
// procedure so that it can act first. Alt+F4, for example, becomes WM_SYSCOMMAND with SC_CLOSE,
// then WM_CLOSE, and only then DestroyWindow.
LResult DefWindowProc(WindowHandle window, MessageId message, WParam wparam, LParam lparam) {
  WindowRecord* record = FindRecord(window);
  if (!record) return 0;
  switch (message) {
    // Accepts the creation; 0 would make CreateWindowEx give up. WM_CREATE falls through to the
    // default 0, which accepts as well.
    case WM_NCCREATE:
      return 1;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_PAINT: {
      PaintInfo info;
      BeginPaint(window, &info);
      EndPaint(window, info);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    // The point is in screen coordinates, like the record's rectangle. With no frame, every point
    // inside is client area; a caption or sizing edge exists only where a window's procedure
    // reports one.
    case WM_NCHITTEST: {
      Point point{PointParamX(lparam), PointParamY(lparam)};
      return record->rect.Contains(point) ? HTCLIENT : HTNOWHERE;
    }
    case WM_SETCURSOR: {
      // The hit code is the low word, sign-extended because some hit codes are negative.
      const LResult hit = static_cast<std::int16_t>(lparam & 0xFFFF);
      if (hit == HTCLIENT) {
        SetWindowCursor(window, record->window_class.cursor);
      } else {
        SetWindowCursor(window, CursorForHit(hit));
      }
      return 1;
    }
    // The button message carries client coordinates but WM_CONTEXTMENU carries screen ones, hence
    // the conversion.
    case WM_RBUTTONUP: {
      Point point{PointParamX(lparam), PointParamY(lparam)};
      ClientToScreen(window, &point);
      SendWindowMessage(window, WM_CONTEXTMENU, window, MakePointParam(point.x, point.y));
      return 0;
    }
    // A press on HTBOTTOMRIGHT becomes SC_SIZE with detail 8, which the WM_SYSCOMMAND case below
    // turns back into HTBOTTOMRIGHT for StartMoveResize.
    case WM_NCLBUTTONDOWN: {
      const auto hit = static_cast<LResult>(wparam);
      if (hit == HTCAPTION) {
        SendWindowMessage(window, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lparam);
      } else if (LResult detail = SizeCodeToSystemCommandDetail(hit)) {
        SendWindowMessage(window, WM_SYSCOMMAND, SC_SIZE | static_cast<WParam>(detail), lparam);
      }
      return 0;
    }
    case WM_NCLBUTTONDBLCLK:
      if (static_cast<LResult>(wparam) == HTCAPTION) {
        SendWindowMessage(window, WM_SYSCOMMAND, IsZoomed(window) ? SC_RESTORE : SC_MAXIMIZE,
                          lparam);
      }
      return 0;
    case WM_SYSKEYDOWN:
      // Bit 29 of lParam is set while Alt is held; F4 without it does nothing here.
      if (wparam == static_cast<WParam>(VK_F4) && (lparam & (1LL << 29))) {
        SendWindowMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_SYSCOMMAND:
      // The low bits carry a detail such as the sizing edge, so they are masked off before the
      // command is compared.
      switch (wparam & kSysCommandMask) {
        case SC_CLOSE:
          SendWindowMessage(window, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          ShowWindow(window, SW_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          ShowWindow(window, SW_MAXIMIZE);
          break;
        case SC_RESTORE:
          ShowWindow(window, SW_RESTORE);
          break;
        case SC_MOVE:
          // A maximised window is neither moved nor resized by dragging; it has to be restored
          // first.
          if (!IsZoomed(window)) x11::StartMoveResize(record, HTCAPTION);
          break;
        case SC_SIZE:
          if (!IsZoomed(window)) {
            // SC_SIZE without a valid edge in its low bits starts nothing.
            if (LResult hit = HitFromSizeDetail(wparam & ~kSysCommandMask)) {
              x11::StartMoveResize(record, hit);
            }
          }
          break;
        default:
          break;
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace platform
