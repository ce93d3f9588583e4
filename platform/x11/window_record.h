#pragma once

// Internal to platform/: the per-window and per-thread state of the window system.

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/native_window.h"
#include "platform/window_system.h"
#include "platform/x11/event_dispatch.h"

namespace platform::x11 {

class XConnection;

// One window made by CreateWindowEx. It is the window's delegate (messages from SendWindowMessage
// and the X queue) and its X event sink (input, exposure, configuration). Lives on the thread that
// created the window; after DestroyWindow it waits in the thread's graveyard until the pump's next
// pass, so code still running for it up the stack never touches freed memory.
class WindowRecord final : public WindowDelegate, public XEventSink {
 public:
  WindowRecord() = default;
  ~WindowRecord();
  WindowRecord(const WindowRecord&) = delete;
  WindowRecord& operator=(const WindowRecord&) = delete;

  LResult OnWindowMessage(MessageId message, WParam wparam, LParam lparam) override;
  void OnXEvent(const XEvent& event) override;

  // Calls the class's window procedure.
  LResult Call(MessageId message, WParam wparam, LParam lparam);

  WindowHandle handle = 0;
  WindowClass window_class;
  std::uint32_t style = 0;
  std::uint32_t ex_style = 0;
  std::intptr_t user_data = 0;
  std::intptr_t id = 0;
  WindowHandle owner = 0;
  std::string title;
  bool destroying = false;
  // WM_NCCREATE answered 0: the window hears only its WM_NCDESTROY.
  bool refused = false;
  // Set once a window manager put the window into a frame of its own.
  bool reparented = false;
  // Configuration events older than our last own configure request are stale.
  unsigned long configure_serial = 0;
  // Places asked of the window manager for a framed window and not yet seen taken, oldest first.
  // The manager takes them in turn and reports each; a report sent after our newest request left
  // (so not stale by its serial) may still show an older place, which must not move us back.
  struct AskedPlace {
    Rect rect;
    std::int64_t at_us = 0;
  };
  std::deque<AskedPlace> asked_places;
  bool override_redirect = false;

  // Geometry in root coordinates, as last set by us or reported by the server.
  Rect rect;
  // The rectangle to go back to when leaving the maximised state.
  Rect normal_rect;
  bool iconic = false;
  bool zoomed = false;
  bool mapped = false;

  int depth = 24;
  Visual* visual = nullptr;
  Colormap colormap = 0;

  bool has_damage = false;
  Rect damage;

  // Double clicks: the last press that could start one.
  unsigned long last_press_time = 0;
  Point last_press_point;
  unsigned int last_press_button = 0;
  bool last_press_was_double = false;

  // TrackMouseEvent.
  std::uint32_t tracking = 0;
  std::uint32_t hover_ms = 0;
  Point hover_anchor;
  std::int64_t hover_deadline_us = 0;
  bool hover_task_pending = false;
  bool pointer_inside = false;
  // A leave seen while a button or the capture held the mouse, reported at the release.
  bool leave_pending = false;

  std::string cursor_name;
  unsigned long cursor = 0;

  // A caption move or edge resize this layer runs itself (no window manager).
  struct Drag {
    bool active = false;
    LResult hit = 0;  // HTCAPTION for a move, an edge or corner code for a resize
    Point start_pointer;
    Rect start_rect;
    MinMaxInfo limits;
  } drag;

  // Presenting without shared memory: the damage scaled by a constant alpha.
  std::vector<std::uint32_t> scratch;
};

// The one shared memory segment a thread's windows present through, attached to the server once
// and as large as the largest damage presented so far. A present returns once its put is sent;
// the next one (of any window of the thread) waits, when it has to, until the server has read the
// segment, so the windows can take turns in it. A window opened later (a dialog) then finds its
// pages already touched by both processes; a segment of its own would first fault in every page
// of its first frame on both sides, which was most of a dialog's time to its first frame.
struct SharedPresentBuffer {
  SharedPresentBuffer() = default;
  SharedPresentBuffer(const SharedPresentBuffer&) = delete;
  SharedPresentBuffer& operator=(const SharedPresentBuffer&) = delete;
  // Detaches this process only: the server's attachment ends with its connection.
  ~SharedPresentBuffer();

  XShmSegmentInfo segment{};
  size_t bytes = 0;  // 0 while none is attached
  // The request number of the last put through the segment while the server may not have read
  // it yet; 0 once it has.
  unsigned long unread_serial = 0;
  // Whether a put wrote the segment since its pages last went back (ReleasePresentPages).
  bool resident = false;
};

struct PostedMessage {
  WindowHandle window;
  MessageId message;
  WParam wparam;
  LParam lparam;
};

// The windows of one thread and the state the thread's windows share.
struct ThreadWindows {
  std::map<WindowHandle, std::unique_ptr<WindowRecord>> windows;
  // Creation order: paints and owned-window walks go by it.
  std::vector<WindowHandle> order;
  std::deque<PostedMessage> posted;
  std::vector<std::unique_ptr<WindowRecord>> graveyard;
  WindowHandle focus = 0;
  // Focus events older than our last own focus request are stale.
  unsigned long focus_request_serial = 0;
  WindowHandle capture = 0;
  // Buttons held (X button numbers 1 to 3) as our windows saw them.
  unsigned int buttons_down = 0;
  std::array<std::uint8_t, 256> key_down{};
  std::array<std::uint8_t, 256> key_toggled{};
  PresentStats present_stats;
  SharedPresentBuffer present_buffer;
  bool shm_allowed = true;
  int shm_available = -1;  // unknown until the first present
  int shape_available = -1;
};

ThreadWindows& CurrentThreadWindows();
WindowRecord* FindRecord(WindowHandle window);
XConnection* Connection();

// The pump's steps (x11_ui_message_pump.cc): each returns whether it did anything.
// Dispatches the messages posted to this thread's windows before the call (not those they post).
bool DispatchPostedMessages();
// Sends WM_PAINT to every visible window of this thread with damage.
bool PaintDamagedWindows();
// Frees the records of windows destroyed since the last call.
void ReleaseDestroyedWindows();
// Drops every window record of this thread without talking to the server (its connection is
// closing).
void ForgetThreadWindows();

// Geometry helpers shared by the input and geometry parts.
void ApplyWindowRect(WindowRecord* record, const Rect& rect, bool send_messages);
// A place asked of the window manager (a framed window's move or resize request).
void RememberAskedPlace(WindowRecord* record, const Rect& rect);
// Whether the manager's report of |shown| is one of our older asked places while a newer one is
// still on its way (so it must not be applied); forgets the asked places it answers.
bool IsStaleReport(WindowRecord* record, const Rect& shown);
MinMaxInfo QueryMinMaxInfo(WindowRecord* record);
void UpdateNormalHints(WindowRecord* record);
// What task bars and pagers read, set while the window is withdrawn (before each map): a tool
// window stays out of both, and a window owned by one the task bar lists stays out of the task
// bar (its owner stands for it there).
void UpdateWindowListState(WindowRecord* record);
// The application's icon (SetApplicationIcon) on a new window, when there is one.
void ApplyApplicationIcon(XConnection* connection, ::Window window);
void RaiseWithOwnedWindows(WindowRecord* record);
// Starts a caption move (HTCAPTION) or edge resize (an edge code) from the pointer's position.
void StartMoveResize(WindowRecord* record, LResult hit);
// The X side of the state changes: maximise, minimise, restore.
void SetZoomed(WindowRecord* record, bool zoomed);
void SetIconic(WindowRecord* record, bool iconic);
void ApplyCursor(WindowRecord* record, const std::string& name);
bool WindowManagerRunning(XConnection* connection);
void SendNetWmState(XConnection* connection, WindowRecord* record, bool add, const char* first,
                    const char* second);
// Lets go of the thread's shared present segment; with |server_alive| the server detaches too.
void ReleasePresentBuffer(bool server_alive);
// Makes the thread's shared present segment ready for a whole frame of |record| (the extension's
// query and the attachment each wait for the server). Called before a map: after it, the server
// is busy mapping, and the first present would wait for that too.
void PreparePresentBuffer(WindowRecord* record);

}  // namespace platform::x11
