#pragma once

// Test-only: a second X client that owns the compositing manager's selection of the default
// screen, so the window layer believes a compositor blends its windows. Nothing is blended (Xvfb
// draws what it is given); the tests use it for the layout and fades a compositing desktop gets.

#include <X11/Xlib.h>

#include <string>

namespace platform_testing {

class CompositorSelection {
 public:
  CompositorSelection() = default;
  ~CompositorSelection() { Release(); }
  CompositorSelection(const CompositorSelection&) = delete;
  CompositorSelection& operator=(const CompositorSelection&) = delete;

  // Takes _NET_WM_CM_S<screen> on the display DISPLAY names; false when that fails. Must end
  // (Release or destruction) before the X server stops: Xlib ends the process when the server of
  // an open connection goes away.
  bool Own() {
    if (display_) return true;
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    const int screen = DefaultScreen(display_);
    selection_ = XInternAtom(display_, ("_NET_WM_CM_S" + std::to_string(screen)).c_str(), False);
    owner_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, selection_, owner_, CurrentTime);
    XSync(display_, False);
    if (XGetSelectionOwner(display_, selection_) == owner_) return true;
    Release();
    return false;
  }

  // Gives the selection up; the server has done so when this returns (a closing connection
  // would give it up only once the server notices).
  void Release() {
    if (!display_) return;
    XSetSelectionOwner(display_, selection_, None, CurrentTime);
    XDestroyWindow(display_, owner_);
    XSync(display_, False);
    XCloseDisplay(display_);
    display_ = nullptr;
    owner_ = 0;
  }

 private:
  Display* display_ = nullptr;
  Atom selection_ = 0;
  ::Window owner_ = 0;
};

}  // namespace platform_testing
