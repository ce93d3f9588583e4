#pragma once

#include <X11/Xlib.h>

namespace platform::x11 {

class XConnection;

// The type of the ClientMessage that names a block of bytes sent with SendWindowData, and of the
// property holding the block.
inline constexpr char kWindowDataAtom[] = "_QLM_WINDOW_DATA";

// Reads the block a window-data ClientMessage names from its sender's window, deletes it there
// and gives it to the addressed window of this thread as WM_COPYDATA; true in every case (the
// event is used up).
bool DeliverWindowData(XConnection* connection, const XClientMessageEvent& event);

// Receives the X events of one window other than window messages (exposure, input, focus,
// configuration). The painting and input parts of this layer install one per window and turn
// the events into what the UI framework understands; without one such events are dropped.
class XEventSink {
 public:
  virtual void OnXEvent(const XEvent& event) = 0;

 protected:
  ~XEventSink() = default;
};

// Installs (or with null removes) the sink of a window of the calling thread.
void SetXEventSink(unsigned long window, XEventSink* sink);

// Hands one event of the calling thread's connection to the window it belongs to: a window
// message to the window's delegate, anything else to the window's sink. Returns true when the
// event was a window message (delivered or dropped because its window is gone).
bool DispatchXEvent(const XEvent& event);

}  // namespace platform::x11
