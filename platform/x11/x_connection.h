#pragma once

// Internal to platform/: the only header that hands out Xlib types.

#include <X11/Xlib.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace platform::x11 {

// One X connection per thread. Xlib connections are not shared between threads here: the UI
// thread pumps its own, and the worker talks to the game's windows through a connection of its
// own, so neither ever waits on the other's requests.
class XConnection {
 public:
  // The calling thread's connection, opened from $DISPLAY on first use; null when no display can
  // be opened (the caller then behaves as if no window exists).
  static XConnection* ForCurrentThread();
  // Closes the calling thread's connection; the next ForCurrentThread opens a new one from the
  // current $DISPLAY. Its windows go with it.
  static void CloseForCurrentThread();

  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  ~XConnection();

  Display* display() const { return display_; }
  ::Window root() const { return root_; }
  int fd() const { return ConnectionNumber(display_); }

  // Interned atom for |name|, cached per connection.
  Atom GetAtom(const std::string& name);

  // The message type of the launcher's window messages in ClientMessage events.
  Atom message_atom() const { return message_atom_; }

 private:
  explicit XConnection(Display* display);

  Display* display_;
  ::Window root_;
  Atom message_atom_;
  std::unordered_map<std::string, Atom> atoms_;
};

// While alive, X protocol errors of this thread's requests are recorded here instead of reaching
// Xlib's default handler, which would end the process (a window that vanished between a lookup
// and a request is normal, not fatal).
class ScopedErrorTrap {
 public:
  explicit ScopedErrorTrap(Display* display);
  ~ScopedErrorTrap();
  ScopedErrorTrap(const ScopedErrorTrap&) = delete;
  ScopedErrorTrap& operator=(const ScopedErrorTrap&) = delete;

  // Waits for the server to answer every request made so far, then reports whether one failed.
  bool Failed();

 private:
  Display* display_;
  ScopedErrorTrap* previous_;
  int error_code_ = 0;
  friend int TrapHandler(Display*, XErrorEvent*);
};

}  // namespace platform::x11
