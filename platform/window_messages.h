#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window_types.h"

// Windows, properties and messages as the launcher's windows and the game client use them.
// Every function is safe to call on any thread and with handles of windows that have gone away.
namespace platform {

// A window of the calling thread gets the message by a direct call of its delegate and the
// delegate's result comes back. Any other window (another thread, another process) gets it queued
// and the result is 0: a window that does not respond never blocks the sender.
LResult SendWindowMessage(WindowHandle window, MessageId message, WParam wparam, LParam lparam);

// A block of bytes sent to a window (WM_COPYDATA): wParam is the sender's window and lParam
// points to this record, valid during the call only.
struct CopyDataRecord {
  std::uint64_t tag = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Sends |size| bytes to |target| as WM_COPYDATA. A window of the calling thread gets a direct
// call; any other window gets the bytes through a property of |sender| (a window of the calling
// thread's connection) named in a queued event. Blocks rotate over 16 property names; a send waits
// while its name still holds an unread block, at most 5 s (then that block is withdrawn). False
// when the bytes could not be handed over.
bool SendWindowData(WindowHandle target, WindowHandle sender, std::uint64_t tag, const void* data,
                    std::size_t size);

// Asks the window manager to mark |window| as wanting the user's attention (the taskbar entry
// flashes until the window is activated). False without a window manager or for a dead window.
// A window behind the game bridge is flashed on the wine side and its X window marked.
bool RequestWindowAttention(WindowHandle window);

// Queues the message behind the window's pending events; false when it could not be sent.
bool PostWindowMessage(WindowHandle window, MessageId message, WParam wparam, LParam lparam);

// Posts the message to each of |windows| that still exists; how many got it. The windows behind
// the game bridge are reached all at once (one round trip for the lot), so a long list costs no
// more waiting than one window.
int PostWindowMessageToEach(const std::vector<WindowHandle>& windows, MessageId message,
                            WParam wparam, LParam lparam);

// Whether |window| names an existing window.
bool IsWindow(WindowHandle window);
// IsWindow of each of |windows|, in order; the windows behind the game bridge asked all at once.
std::vector<bool> AreWindows(const std::vector<WindowHandle>& windows);
// Whether the window is shown (mapped, or minimised by a window manager).
bool IsWindowVisible(WindowHandle window);

// Window properties whose value is a window handle, named by any string.
bool SetWindowProp(WindowHandle window, const std::string& name, WindowHandle value);
// 0 when the window has no such property or is gone.
WindowHandle GetWindowProp(WindowHandle window, const std::string& name);
bool RemoveWindowProp(WindowHandle window, const std::string& name);

// The top-level windows of the display, topmost first. Works with and without a window manager:
// the windows under the root, the managed client windows inside their frames and the window
// manager's client list are all taken into account.
std::vector<WindowHandle> ListTopLevelWindows();

// Top-level windows whose property |name| holds their own handle, topmost first.
std::vector<WindowHandle> FindWindowsWithOwnProp(const std::string& name);

// The first top-level window (topmost first) whose WM_CLASS class name is |window_class|; 0 if
// none.
WindowHandle FindWindowByClass(const std::string& window_class);

// Shows the window (restoring it when minimised). For windows of the window system these are its
// ShowWindow commands and SetForegroundWindow.
bool ShowWindow(WindowHandle window);
bool HideWindow(WindowHandle window);
// Shows, raises and focuses the window: through the window manager when one runs, directly
// otherwise.
bool BringWindowToFront(WindowHandle window);

}  // namespace platform
