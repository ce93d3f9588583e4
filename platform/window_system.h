#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/native_window_seam.h"
#include "platform/window_constants.h"
#include "platform/window_types.h"

// A small window system over X11: window classes, windows with a window procedure, the message
// order of one UI thread, painting, geometry, input, focus and capture, shaped after what the UI
// framework's window code expects of a desktop. Every window belongs to the thread that created it
// and every function here that takes one of its handles is called on that thread; handles of other
// windows (other threads or processes) are refused or answered through the X server as the
// function says.
//
// Without a window manager the layer itself behaves like one: raising, focus, minimise (unmap),
// maximise (to the work area), owned windows above their owner. With an EWMH manager activation,
// minimise and maximise go through the manager, and the layer follows the states the manager sets
// on its own. Caption moves and edge resizes (from WM_NCHITTEST on a press) are the layer's own
// pointer grab either way.
namespace platform {

using WindowProc = LResult (*)(WindowHandle window, MessageId message, WParam wparam,
                               LParam lparam);

// Rectangles, points, pixel views and cursor kinds are those of the native-window seam. A cursor
// kind is shown by its Xcursor theme name, with the core cursor font's name as the fallback on a
// server without a theme.
struct WindowClass {
  std::string name;
  std::uint32_t style = 0;  // CS_*
  WindowProc procedure = nullptr;
  CursorKind cursor = CursorKind::kArrow;  // shown in the client area by WM_SETCURSOR's default
};

// Registers a class for this process. A second registration of a name already taken succeeds
// and keeps the first (the class is shared); an empty name or no procedure fails.
bool RegisterWindowClass(const WindowClass& window_class);
bool GetWindowClassInfo(const std::string& name, WindowClass* window_class);

// What WM_NCCREATE and WM_CREATE carry in lParam (a pointer to it, valid during the call).
struct CreateParams {
  void* create_param = nullptr;
  WindowHandle owner = 0;
  std::uint32_t style = 0;
  std::uint32_t ex_style = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  const char* title = "";
  const char* class_name = "";
};

// Creates a top-level window of the calling thread: WM_NCCREATE (0 refuses), WM_CREATE (-1
// refuses: WM_DESTROY and WM_NCDESTROY follow), then WM_SIZE and WM_MOVE, and it is shown when
// |style| has WS_VISIBLE. |owner| keeps the new window above it (WM_TRANSIENT_FOR) and is destroyed
// with it. WS_EX_LAYERED windows get a 32-bit visual when the server has one. Returns 0 on failure
// (no display, unknown class, refused). The window has no frame: its window rectangle is its
// client area.
WindowHandle CreateWindowEx(std::uint32_t ex_style, const std::string& class_name,
                            const std::string& title, std::uint32_t style, int x, int y, int width,
                            int height, WindowHandle owner, void* create_param);

// Destroys owned windows first, then sends WM_DESTROY, removes the X window and sends
// WM_NCDESTROY; messages still queued for it are dropped. False for a handle this thread does not
// own.
bool DestroyWindow(WindowHandle window);

// The default handling of a message (closing, system commands, cursors, painting, context menus).
LResult DefWindowProc(WindowHandle window, MessageId message, WParam wparam, LParam lparam);

// GWL_STYLE, GWL_EXSTYLE, GWLP_USERDATA and GWLP_ID; 0 for other indexes or windows. The setter
// returns the previous value. WS_DISABLED in a new style takes effect like EnableWindow.
std::intptr_t GetWindowLongPtr(WindowHandle window, int index);
std::intptr_t SetWindowLongPtr(WindowHandle window, int index, std::intptr_t value);
// GW_OWNER: the owner; 0 otherwise.
WindowHandle GetWindow(WindowHandle window, int relation);
// A top-level window's parent is its owner.
WindowHandle GetParent(WindowHandle window);
// Whether |window| is a window of the calling thread made by CreateWindowEx.
bool IsOwnWindow(WindowHandle window);

// The title, also as _NET_WM_NAME (UTF-8).
bool SetWindowText(WindowHandle window, const std::string& text);
std::string GetWindowText(WindowHandle window);

// A disabled window gets no mouse or keyboard input and loses focus and capture.
bool EnableWindow(WindowHandle window, bool enable);
bool IsWindowEnabled(WindowHandle window);

// Queues a message for a window of this thread behind the messages already posted; false for a
// window of another thread or process (PostWindowMessage covers those).
bool PostLocalMessage(WindowHandle window, MessageId message, WParam wparam, LParam lparam);

// -- Showing, geometry and monitors --

// SW_* commands; returns whether the window was visible before. Showing without a NOACTIVATE
// variant raises the window and gives it the focus.
bool ShowWindow(WindowHandle window, int command);
bool IsIconic(WindowHandle window);
bool IsZoomed(WindowHandle window);

// Rectangles in root (screen) coordinates; the client rectangle starts at (0, 0).
bool GetWindowRect(WindowHandle window, Rect* rect);
bool GetClientRect(WindowHandle window, Rect* rect);
bool ClientToScreen(WindowHandle window, Point* point);
bool ScreenToClient(WindowHandle window, Point* point);

// What WM_WINDOWPOSCHANGING carries (its handler may change position, size and flags).
struct WindowPos {
  WindowHandle window = 0;
  WindowHandle insert_after = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::uint32_t flags = 0;
};

// Moves and sizes the window (SWP_* flags); WM_MOVE and WM_SIZE follow when they changed. Under a
// window manager the manager may still adjust the result, reported by later WM_MOVE / WM_SIZE.
bool SetWindowPos(WindowHandle window, WindowHandle insert_after, int x, int y, int width,
                  int height, std::uint32_t flags);
bool MoveWindow(WindowHandle window, int x, int y, int width, int height, bool repaint);

// What WM_GETMINMAXINFO carries. The maximised position is relative to the monitor's top-left.
// The minimum and maximum tracking sizes also go to the window manager as WM_NORMAL_HINTS.
struct MinMaxInfo {
  Point reserved;
  Point max_size;
  Point max_position;
  Point min_track_size;
  Point max_track_size;
};

struct MonitorInfo {
  Rect monitor;
  Rect work;  // the monitor less the window manager's panels (_NET_WORKAREA)
  bool primary = false;
};

// The monitors of the display (XRandR; the whole screen without it), the primary one first.
std::vector<MonitorInfo> GetMonitors();
// The monitor nearest to the window or point (largest overlap, then shortest distance).
bool GetMonitorInfoForWindow(WindowHandle window, MonitorInfo* info);
bool GetMonitorInfoForPoint(Point point, MonitorInfo* info);

// Whether a compositing manager blends windows: _NET_WM_CM_S<n> of the default screen (where
// windows are made) has an owner. Without one, the alpha of a 32-bit window is not blended with
// what lies below it. One round trip to the server; false without a display.
bool HasCompositor();
// Whether an EWMH window manager runs.
bool HasWindowManager();

// -- Painting --

// Adds |rect| (client coordinates; null: the whole client area) to the window's damage. Once the
// thread's queue has nothing else to do the window gets one WM_PAINT for all damage so far.
bool InvalidateRect(WindowHandle window, const Rect* rect);
bool ValidateRect(WindowHandle window, const Rect* rect);
// The damage so far; false when there is none.
bool GetUpdateRect(WindowHandle window, Rect* rect);

struct PaintInfo {
  Rect paint;  // the damage being painted
};

// Takes the window's damage (the window is then valid); EndPaint closes the paint.
bool BeginPaint(WindowHandle window, PaintInfo* info);
void EndPaint(WindowHandle window, const PaintInfo& info);

// Copies |rect| of |image| (premultiplied ARGB32, native byte order) to the same place in the
// window, each pixel multiplied by |constant_alpha| / 255 while copying (no compositor needed).
// Uses shared memory when the server offers it. Returns once the pixels are on their way to the
// server (see FinishPresents). False when the window is not this thread's or the copy failed.
bool PresentPixels(WindowHandle window, const PixelView& image, const Rect& rect,
                   std::uint8_t constant_alpha);

// Waits until the server has carried out this thread's presents so far. PresentPixels returns
// once the pixels are sent: what is read of a window through this thread's connection shows them
// anyway (the server takes a connection's requests in order), but another connection (another
// thread, another process) may read the window before the server has them on the screen.
void FinishPresents();

// Hands the pages of this thread's shared present segment back to the system, once the server
// has read the last put through it; the segment stays attached, and the next present faults in
// the pages it writes. For a thread whose windows rest. Nothing without a segment.
void ReleasePresentPages();

// Presenting statistics of this thread, for benchmarks: bytes written to the X connection by
// presents and how many presents went through shared memory.
struct PresentStats {
  std::uint64_t bytes_sent = 0;
  std::uint64_t presents = 0;
  std::uint64_t shared_memory_presents = 0;
  // Shared memory segments attached to the server: the thread's windows present through one,
  // made anew only when a larger damage needs it or after the thread's last window is gone.
  std::uint64_t shared_memory_segments = 0;
  // Presents that found the server still reading the segment for the put before and waited.
  std::uint64_t shared_memory_waits = 0;
  // Times the segment's pages went back to the system (ReleasePresentPages).
  std::uint64_t shared_memory_releases = 0;
};
PresentStats GetPresentStats();
// Turns shared memory off (or back on when offered) for this thread's later presents.
void SetSharedMemoryPresentAllowed(bool allowed);

// Clips the window to the union of |rects| (client coordinates) as an X shape; an empty list
// removes the shape.
bool SetWindowRegion(WindowHandle window, const std::vector<Rect>& rects);
// The rectangles of a rounded rectangle whose corners are ellipses of |ellipse_width| x
// |ellipse_height|, as the window region of a window with round corners.
std::vector<Rect> MakeRoundRectRegion(const Rect& bounds, int ellipse_width, int ellipse_height);

// -- Input, focus, capture, cursors --

// Keyboard focus among this thread's windows: WM_KILLFOCUS to the old one and WM_SETFOCUS to the
// new one, each with the other as wParam. Returns the previous focus window.
WindowHandle SetFocus(WindowHandle window);
WindowHandle GetFocus();
// Raises the window (and its owned windows above it) and gives it the focus: _NET_ACTIVE_WINDOW
// under a window manager.
bool SetForegroundWindow(WindowHandle window);

// All mouse input goes to |window| until ReleaseCapture; the previous holder gets
// WM_CAPTURECHANGED. Returns the previous holder.
WindowHandle SetCapture(WindowHandle window);
bool ReleaseCapture();
WindowHandle GetCapture();

// TME_HOVER (WM_MOUSEHOVER once the mouse rests |hover_ms| within a few pixels), TME_LEAVE
// (WM_MOUSELEAVE when it leaves the window), TME_CANCEL with either to stop. Each report ends the
// tracking it answers; WM_MOUSELEAVE ends both.
bool TrackMouseEvent(WindowHandle window, std::uint32_t flags, std::uint32_t hover_ms);

// The state of a virtual key as this thread's windows saw it: bit 15 down, bit 0 toggled.
std::int16_t GetKeyState(int virtual_key);
// The state of a key or mouse button now, asked of the server (bit 15 down).
std::int16_t GetAsyncKeyState(int virtual_key);
// The pointer position in screen coordinates.
bool GetCursorPos(Point* point);

// The cursor shown over the window (the class cursor until changed). SetWindowCursorByName takes
// any Xcursor name ("pointer", "text", ...) for callers that already speak those names.
bool SetWindowCursor(WindowHandle window, CursorKind kind);
bool SetWindowCursorByName(WindowHandle window, const std::string& name);
// The name last set on the window, for tests.
std::string GetWindowCursorName(WindowHandle window);

// The virtual key of an X keysym; 0 when it has none.
int VirtualKeyFromKeysym(unsigned long keysym);

}  // namespace platform
