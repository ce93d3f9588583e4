#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/native_window.h"
#include "platform/window_types.h"

// The narrow native side of a UI window: what the control tree of a `ui::Window` needs from the
// window system and nothing more. It has no X11 in it, so the UI framework can run on it without
// a display (the headless implementation) and the window system implements it directly.
namespace platform {

// Messages the window system delivers to a window's delegate.
inline constexpr MessageId kMsgPaint = 0x000F;

struct Point {
  int x = 0;
  int y = 0;
};

// Half-open: [left, right) x [top, bottom).
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  // The smallest rectangle holding both; an empty operand adds nothing.
  Rect Union(const Rect& other) const;
  // The common part; empty (all zero) when they do not overlap.
  Rect Intersect(const Rect& other) const;
  bool operator==(const Rect& other) const = default;
};

// Pointer shapes a control asks for; the window system maps them to its own cursors.
enum class CursorKind {
  kArrow,
  kHand,
  kIBeam,
  kWait,
  kSizeAll,
  kSizeWE,
  kSizeNS,
  kSizeNWSE,
  kSizeNESW,
  kNo,
};

// A frame to put on screen: premultiplied ARGB32 rows, the layout of Cairo's image surfaces.
struct PixelView {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row
};

// One top-level window as the UI framework sees it. Every call belongs to the thread that made
// the window; the delegate given at creation receives the window's messages on that thread.
// Client coordinates start at the window's top-left corner (there is no non-client area).
class NativeWindowSeam {
 public:
  virtual ~NativeWindowSeam() = default;

  // The window's handle; other code and processes name the window by it. 0 for a window that no
  // other code can address (headless).
  virtual WindowHandle handle() const = 0;

  // Queues a message to the window itself. Posted messages reach the delegate in order, on this
  // thread's loop, after the handler that posted them has returned; a message for a window
  // destroyed meanwhile is dropped. False when it cannot be queued.
  virtual bool PostToSelf(MessageId message, WParam wparam, LParam lparam) = 0;

  // Adds |rect| (client coordinates) to the damage. The window system delivers kMsgPaint once
  // when its queue is idle; the headless window only collects the damage.
  virtual void Invalidate(const Rect& rect) = 0;
  // The damage collected since the last Validate, clipped to the client area.
  virtual Rect GetUpdateRect() const = 0;
  // Forgets the damage (the end of a paint).
  virtual void Validate() = 0;
  // Puts |frame| (the whole client area) on screen; only |damage| needs to be copied. |alpha| is
  // the window's constant alpha, multiplied into every pixel.
  virtual void Present(const PixelView& frame, const Rect& damage, std::uint8_t alpha) = 0;
  // Whether the desktop blends what the window presents with what lies below it (a compositing
  // manager runs on the window's screen). Without blending a translucent pixel shows its
  // premultiplied colour as it stands, so it looks dark instead of see-through. Asked anew on
  // every call. The headless window answers true: nothing is shown, so the skin keeps its layout.
  virtual bool IsAlphaBlended() const = 0;

  virtual void SetTitle(const std::string& utf8) = 0;
  // Outer rectangle in screen coordinates.
  virtual Rect GetWindowRect() const = 0;
  // (0, 0, width, height).
  virtual Rect GetClientRect() const = 0;
  // Moves and sizes the window (screen coordinates); the client area follows.
  virtual void SetWindowRect(const Rect& rect) = 0;
  // The usable part of the screen that holds the window (without panels and docks).
  virtual Rect GetWorkArea() const = 0;
  virtual bool IsMinimized() const = 0;
  // The window this one is kept above (a dialog's owner), 0 when none.
  virtual WindowHandle GetOwner() const = 0;
  virtual void SetCursor(CursorKind cursor) = 0;
  // What the desktop does with a message the delegate leaves alone (full_procedure windows):
  // WM_CLOSE destroys the window, system commands minimise, maximise, restore or close, caption
  // presses move, WM_SETCURSOR picks the cursor. The headless window only knows WM_CLOSE, which
  // delivers WM_DESTROY and WM_NCDESTROY to the delegate.
  virtual LResult DefaultProcedure(MessageId message, WParam wparam, LParam lparam) = 0;
};

// A window without any display: posted messages run as tasks of this thread's message loop,
// damage is only collected, Present keeps nothing, the work area is fixed (|work_area|).
std::unique_ptr<NativeWindowSeam> CreateHeadlessWindow(const NativeWindowOptions& options,
                                                       WindowDelegate* delegate,
                                                       const Rect& work_area = {0, 0, 1920, 1040});

// A window on the X display of this thread (WM_CLASS from |options|), hidden at first; null when
// there is no display or it cannot be created.
std::unique_ptr<NativeWindowSeam> CreateX11Window(const NativeWindowOptions& options,
                                                  WindowDelegate* delegate, WindowHandle owner);

}  // namespace platform
