/*
 * Provides the rectangle arithmetic for window damage and a window that exists only in memory.
 * Posted messages travel through the current thread's message loop to the delegate, while
 * invalidated areas grow one bounding rectangle until Validate clears it. WM_CLOSE passed to
 * DefaultProcedure ends the window's life: posting then fails and messages still queued are
 * dropped.
 */
#include "platform/native_window_seam.h"

#include <algorithm>

#include "base/message_loop.h"
#include "base/weak_callback.h"
#include "platform/window_constants.h"

namespace platform {

// The result is a bounding box and may cover area in neither operand: {0,0,10,10} and
// {20,20,30,30} give {0,0,30,30}. Without the empty checks, an all-zero rectangle would drag the
// corner to the origin.
Rect Rect::Union(const Rect& other) const {
  if (other.IsEmpty()) return *this;
  if (IsEmpty()) return other;
  return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
          std::max(bottom, other.bottom)};
}

Rect Rect::Intersect(const Rect& other) const {
  Rect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
         std::min(bottom, other.bottom)};
  // Disjoint inputs leave inverted edges, such as left 20 and right 10; returning zeros makes
  // every empty result compare equal.
  return r.IsEmpty() ? Rect{} : r;
}

namespace {

// Headless: the whole window lives in this object. Posted messages are tasks of the thread's
// loop bound to the window's liveness, so they run in order and never after the window is gone.
class HeadlessWindow : public NativeWindowSeam, public base::SupportWeakCallback {
 public:
  HeadlessWindow(const NativeWindowOptions& options, WindowDelegate* delegate,
                 const Rect& work_area)
      : delegate_(delegate),
        title_(options.title),
        rect_{options.x, options.y, options.x + std::max(options.width, 0),
              options.y + std::max(options.height, 0)},
        work_area_(work_area) {}

  WindowHandle handle() const override { return 0; }

  bool PostToSelf(MessageId message, WParam wparam, LParam lparam) override {
    // This is the calling thread's loop, so the call has to come from the window's own thread.
    base::MessageLoop* loop = base::MessageLoop::Current();
    if (!loop) return false;
    if (destroyed_) return false;
    // The weak binding covers a deleted object; the flag test inside covers a window that was
    // closed while its object still exists.
    loop->PostTask(BindWeak([this, message, wparam, lparam] {
      if (!destroyed_) delegate_->OnWindowMessage(message, wparam, lparam);
    }));
    return true;
  }

  void Invalidate(const Rect& rect) override { damage_ = damage_.Union(rect); }
  // Damage is stored unclipped and cut on reading, so the current size decides: {0,0,500,500} in a
  // 300x200 window reads as {0,0,300,200}.
  Rect GetUpdateRect() const override { return damage_.Intersect(GetClientRect()); }
  void Validate() override { damage_ = {}; }
  void Present(const PixelView&, const Rect&, std::uint8_t) override {}
  bool IsAlphaBlended() const override { return true; }

  void SetTitle(const std::string& utf8) override { title_ = utf8; }
  Rect GetWindowRect() const override { return rect_; }
  Rect GetClientRect() const override { return {0, 0, rect_.width(), rect_.height()}; }
  void SetWindowRect(const Rect& rect) override {
    // Reversed edges collapse to zero size at the left or top: {50,0,20,10} becomes {50,0,50,10}.
    rect_ = {rect.left, rect.top, std::max(rect.right, rect.left), std::max(rect.bottom, rect.top)};
  }
  Rect GetWorkArea() const override { return work_area_; }
  bool IsMinimized() const override { return false; }
  WindowHandle GetOwner() const override { return 0; }
  void SetCursor(CursorKind) override {}

  LResult DefaultProcedure(MessageId message, WParam, LParam) override {
    if (message != WM_CLOSE || destroyed_) return 0;
    // Set before the callbacks, so a WM_CLOSE arriving from inside them does nothing and a post
    // from them returns false.
    destroyed_ = true;
    // The delegate may delete this seam while it handles WM_NCDESTROY: nothing here touches
    // the object after that call.
    WindowDelegate* delegate = delegate_;
    delegate->OnWindowMessage(WM_DESTROY, 0, 0);
    delegate->OnWindowMessage(WM_NCDESTROY, 0, 0);
    return 0;
  }

 private:
  bool destroyed_ = false;
  // Borrowed, not owned: it must stay valid for as long as messages can be delivered.
  WindowDelegate* delegate_;
  std::string title_;
  Rect rect_;
  Rect work_area_;
  Rect damage_;
};

}  // namespace

std::unique_ptr<NativeWindowSeam> CreateHeadlessWindow(const NativeWindowOptions& options,
                                                       WindowDelegate* delegate,
                                                       const Rect& work_area) {
  // Refusing null here is what lets the window call its delegate unchecked.
  if (!delegate) return nullptr;
  return std::make_unique<HeadlessWindow>(options, delegate, work_area);
}

}  // namespace platform
