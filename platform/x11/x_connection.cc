#include "platform/x11/x_connection.h"
#include "base/logging.h"

#include <X11/Xutil.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <memory>

#include "platform/display_loss.h"

#include "platform/x11/clipboard_owner.h"
#include "platform/x11/input_method.h"
#include "platform/x11/window_record.h"

namespace platform::x11 {

namespace {

thread_local ScopedErrorTrap* current_trap = nullptr;
thread_local std::unique_ptr<XConnection> thread_connection;
thread_local bool thread_connection_tried = false;

std::atomic<platform::DisplayLostHandler> display_lost_handler{nullptr};
std::atomic<bool> display_lost{false};

// Xlib calls this when a connection breaks and ends the process itself if it returns (with exit(),
// which would run static destructors beside threads that still work), so it never returns. The UI
// thread and the worker hold connections of their own and may both find them broken at once:
// the first ends the process, any other waits for that.
[[noreturn]] int IoErrorHandler(Display*) {
  if (display_lost.exchange(true)) {
    for (;;) pause();
  }
  if (platform::DisplayLostHandler handler = display_lost_handler.load()) handler();
  QM_LOG(kError, "X: the connection to the display is lost");
  _exit(platform::kDisplayLostDefaultExit);
}

}  // namespace

int TrapHandler(Display*, XErrorEvent* event) {
  if (current_trap) {
    if (!current_trap->error_code_) current_trap->error_code_ = event->error_code;
    return 0;
  }
  // Outside a trap an error is a fault of ours, but never a reason to end the process.
  QM_LOG(kWarning, "X error %d on request %d", event->error_code, event->request_code);
  return 0;
}

namespace {

void InstallHandlerOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(&TrapHandler);
    XSetIOErrorHandler(&IoErrorHandler);
  });
}

}  // namespace

XConnection* XConnection::ForCurrentThread() {
  if (!thread_connection_tried) {
    thread_connection_tried = true;
    InstallHandlerOnce();
    if (Display* display = XOpenDisplay(nullptr)) {
      thread_connection.reset(new XConnection(display));
    }
  }
  return thread_connection.get();
}

void XConnection::CloseForCurrentThread() {
  // The windows of this thread go with the connection; their records must not outlive it.
  if (thread_connection) {
    // What was opened on the connection goes before it: the input method, the clipboard's window.
    CloseInputMethod();
    DropClipboard(thread_connection.get());
    ForgetThreadWindows();
  }
  thread_connection.reset();
  thread_connection_tried = false;
}

namespace {

// The atoms a window needs from its creation to its first frame, interned in one round trip when
// the connection opens. One at a time, each would wait for the server; and the first one asked
// after a window's map (WM_STATE, on the first PropertyNotify) waited until the server had mapped
// the window, which held up the first frame by the whole cost of the map.
constexpr const char* kEarlyAtoms[] = {
    "_QLM_WINDOW_MESSAGE", "WM_STATE",        "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",    "UTF8_STRING",     "_NET_WM_NAME",
    "_NET_WM_PID",         "_NET_WM_ICON",    "_NET_WM_STATE",
    "_NET_WM_WINDOW_TYPE", "_NET_SUPPORTED",  "_NET_SUPPORTING_WM_CHECK",
    "_NET_ACTIVE_WINDOW",  "_MOTIF_WM_HINTS", "_NET_WM_WINDOW_TYPE_NORMAL",
};

}  // namespace

XConnection::XConnection(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
  constexpr int kCount = static_cast<int>(std::size(kEarlyAtoms));
  Atom atoms[kCount] = {};
  // Xlib's prototype takes the names as char**; it only reads them.
  XInternAtoms(display_, const_cast<char**>(kEarlyAtoms), kCount, False, atoms);
  // A name the server refused stays out of the cache; GetAtom asks for it again.
  for (int i = 0; i < kCount; ++i) {
    if (atoms[i] != None) atoms_.emplace(kEarlyAtoms[i], atoms[i]);
  }
  message_atom_ = GetAtom("_QLM_WINDOW_MESSAGE");
}

XConnection::~XConnection() { XCloseDisplay(display_); }

Atom XConnection::GetAtom(const std::string& name) {
  auto it = atoms_.find(name);
  if (it != atoms_.end()) return it->second;
  Atom atom = XInternAtom(display_, name.c_str(), False);
  atoms_.emplace(name, atom);
  return atom;
}

ScopedErrorTrap::ScopedErrorTrap(Display* display) : display_(display), previous_(current_trap) {
  XSync(display_, False);  // errors of earlier requests belong to whoever made them
  current_trap = this;
}

ScopedErrorTrap::~ScopedErrorTrap() {
  XSync(display_, False);
  current_trap = previous_;
}

bool ScopedErrorTrap::Failed() {
  XSync(display_, False);
  return error_code_ != 0;
}

}  // namespace platform::x11

namespace platform {

void SetDisplayLostHandler(DisplayLostHandler handler) {
  platform::x11::display_lost_handler.store(handler);
}

}  // namespace platform
