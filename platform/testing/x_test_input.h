#pragma once

// Test-only: input injected through the XTest extension, as if a player used mouse and keyboard.
// Each call goes to the server at once (flushed); the events then arrive like real input.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <initializer_list>

#include "platform/x11/x_connection.h"

namespace platform_testing {

class XTestInput {
 public:
  // Whether the server offers XTest.
  static bool Available() {
    Display* display = GetDisplay();
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    return display && XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
  }

  // Moves the pointer to a root (screen) position.
  static void MoveTo(int x, int y) {
    Display* display = GetDisplay();
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XFlush(display);
  }

  // Button 1 left, 2 middle, 3 right, 4/5 wheel up/down.
  static void Press(unsigned int button) { Button(button, true); }
  static void Release(unsigned int button) { Button(button, false); }
  static void Click(unsigned int button) {
    Press(button);
    Release(button);
  }
  static void ClickAt(int x, int y, unsigned int button = 1) {
    MoveTo(x, y);
    Click(button);
  }

  // Presses the keys in order and releases them in reverse, like a chord (e.g. Alt_L, F4).
  static void Chord(std::initializer_list<KeySym> keys) {
    Display* display = GetDisplay();
    for (KeySym key : keys) {
      XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
    }
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
      XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, CurrentTime);
    }
    XFlush(display);
  }
  static void Key(KeySym key) { Chord({key}); }

  // Where a window of any client lies on the screen (its root position and size), to point at
  // its parts; false when it is gone.
  struct Area {
    int x, y, width, height;
  };
  static bool WindowArea(unsigned long window, Area* area) {
    Display* display = GetDisplay();
    XWindowAttributes attributes;
    if (!display || !XGetWindowAttributes(display, window, &attributes)) return false;
    Window child = 0;
    if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &area->x, &area->y,
                               &child)) {
      return false;
    }
    area->width = attributes.width;
    area->height = attributes.height;
    return true;
  }

  // Clicks at each root position in turn, all sent in one flush: the server stamps them back to
  // back, so a double click stays one even when a busy machine would have delayed the second.
  struct At {
    int x, y;
  };
  static void ClicksAt(std::initializer_list<At> points, unsigned int button = 1) {
    Display* display = GetDisplay();
    for (const At& point : points) {
      XTestFakeMotionEvent(display, DefaultScreen(display), point.x, point.y, CurrentTime);
      XTestFakeButtonEvent(display, button, True, CurrentTime);
      XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
    XFlush(display);
  }

 private:
  static Display* GetDisplay() {
    auto* connection = platform::x11::XConnection::ForCurrentThread();
    return connection ? connection->display() : nullptr;
  }
  static void Button(unsigned int button, bool down) {
    Display* display = GetDisplay();
    XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
    XFlush(display);
  }
};

}  // namespace platform_testing
