#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/thread_checker.h"
#include "base/weak_callback.h"
#include "platform/native_window_seam.h"
#include "platform/window_types.h"
#include "ui/core/event_args.h"
#include "ui/render/render_context.h"

namespace ui {

class Control;

struct WindowRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Posted to a window whose boxes queued removed children (or whose replaced root) for deletion.
inline constexpr platform::MessageId UIMSG_DELETE_PENDING_CONTROLS = 0x8001;

using OptionGroup = std::map<std::wstring, std::vector<Control*>>;

// A top-level window of the UI thread and the control tree inside it: the root control, the
// state input handling needs (focus, hover, capture holders, last mouse position), the name
// map, option groups, class map and pending deletions, and the arrange-and-paint of the tree
// into an off-screen render context. Its native side is a platform::NativeWindowSeam: an X
// window (Create) or a headless one (CreateHeadless, for tools and tests).
//
// A window made with new and created owns itself: it deletes itself once its native window is
// gone, so the creator keeps no pointer. A window that failed to create stays with its caller.
// Thread: the UI thread (thread 0) only.
class Window : public platform::WindowDelegate, public virtual base::SupportWeakCallback {
 public:
  // Closing is a message to the window itself, so a window never disappears under the handler
  // that asked for it.
  static constexpr platform::MessageId kMsgClose = 0x0010;
  // Default shadow padding around the root, in pixels at 100 %.
  static constexpr int kShadowPadding = 14;

  Window();
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Creates the native X window (hidden) and runs OnInitWindow. 0 when it cannot be created;
  // the object then stays with the caller.
  platform::WindowHandle Create(platform::WindowHandle parent, const std::wstring& title,
                                std::uint32_t style, std::uint32_t exStyle, bool layered,
                                const WindowRect& rect);
  // A window without display of that client size (tools, tests, benchmarks); the caller keeps
  // ownership. False when it exists already.
  bool CreateHeadless(int width, int height);
  void CenterWindow();
  void ShowWindow(bool show, bool takeFocus);
  // Asks the window to close; it goes at the next turn of the UI loop. |result| is the answer of
  // a dialog.
  virtual void Close(int result);

  platform::WindowHandle GetHWND() const { return native_ ? native_->handle() : 0; }
  platform::NativeWindowSeam* native() const { return native_.get(); }

  // --- the control tree ---
  // Replaces the root (the old one is deleted at the pending-delete message); false for null.
  bool SetRoot(Control* root);
  Control* GetRoot() const { return root_.get(); }
  Control* FindControlAt(const UiPoint& point);
  Control* FindControlByName(const std::wstring& name) const;
  // The name-equality visitor of Control::FindControl (data: a const std::wstring*).
  static Control* FindSubControl(Control* control, void* data);
  // Enters every named control below |root| into the name map (later ones win).
  void RegisterControlNames(Control* root);
  // Called by every control's destructor.
  void ForgetControl(Control* control);
  bool AddToOptionGroup(const std::wstring& group, Control* control);
  const std::vector<Control*>* GetOptionGroup(const std::wstring& group) const;
  void RemoveFromOptionGroup(const std::wstring& group, Control* control);
  // The window's own classes ("Class" of a "Window" skin root).
  std::map<std::wstring, std::wstring>& classMap() { return classMap_; }
  // Deleted when UIMSG_DELETE_PENDING_CONTROLS arrives (the caller posts it).
  void AddPendingDelete(Control* control);
  void DeletePendingControls();
  size_t pendingDeleteCount() const { return pendingDelete_.size(); }

  // --- input state ---
  void SetFocusedControl(Control* control);
  Control* GetFocusedControl() const { return focused_; }
  Control* GetHoverControl() const { return hover_; }
  void SetHoverControlForTest(Control* control) { hover_ = control; }
  Control* GetPressedControl() const { return pressed_; }
  UiPoint GetLastMousePos() const { return lastMousePos_; }
  void SetLastMousePos(const UiPoint& point) { lastMousePos_ = point; }

  // --- painting and geometry ---
  void MarkNeedsArrange() { needsArrange_ = true; }
  bool NeedsArrange() const { return needsArrange_; }
  // Repaint |rect| (client coordinates) at the next paint; a layered window posts the paint.
  void InvalidateRect(const UiRect& rect);
  bool PostMessage(platform::MessageId message, platform::WParam wparam = 0,
                   platform::LParam lparam = 0);
  // The paint: arrange when pending, paint the damage into the render context, present it.
  void OnPaint();
  // Damage everything and paint (tools and tests).
  void PaintAll();
  IRenderContext* GetRenderContext() const { return renderContext_.get(); }
  bool IsLayered() const { return layered_; }
  std::uint8_t GetWindowAlpha() const { return windowAlpha_; }
  void SetResourcePath(const std::wstring& path);
  const std::wstring& GetResourcePath() const { return resourcePath_; }
  void SetInitialSize(int cx, int cy, bool scale);
  UiSize GetInitialSize() const { return initialSize_; }
  UiSize GetPreviousInitialSize() const { return previousInitialSize_; }
  UiRect GetShadowCorner() const { return shadowAttached_ ? shadowPadding_ : UiRect{}; }
  bool IsShadowAttached() const { return shadowAttached_; }
  UiRect GetClientRect() const;

  // The "Window" skin root's attributes, in document order.
  void SetWindowAttribute(const std::wstring& name, const std::wstring& value);
  const std::wstring& GetTitle() const { return title_; }

 protected:
  // The window class other programs find this window by.
  virtual std::string GetWindowClassName() const { return "QuellmarchWindow"; }
  virtual void OnInitWindow() {}
  // The window is about to be destroyed.
  virtual void OnClose() {}
  // Every message the window itself does not consume; the result goes back to a sender on this
  // thread.
  virtual platform::LResult HandleMessage(platform::MessageId message, platform::WParam wparam,
                                          platform::LParam lparam);

  int closeResult() const { return closeResult_; }

 private:
  platform::LResult OnWindowMessage(platform::MessageId message, platform::WParam wparam,
                                    platform::LParam lparam) final;
  // Render context and window list, once the native window exists.
  void Init();
  void ArrangeIfNeeded();
  void SetTitle(const std::wstring& title);

  QM_THREAD_CHECKER(threadChecker_);
  std::unique_ptr<platform::NativeWindowSeam> native_;
  std::unique_ptr<IRenderContext> renderContext_;
  bool layered_ = true;
  std::uint8_t windowAlpha_ = 255;
  std::wstring resourcePath_;
  std::wstring title_;
  std::unique_ptr<Control> root_;
  bool needsArrange_ = false;
  bool fadeInPending_ = true;
  bool inWindowList_ = false;

  UiSize minSize_;
  UiSize maxSize_;
  UiSize initialSize_;
  UiSize previousInitialSize_;
  UiRect edging_;
  UiRect sizeBox_;
  UiRect caption_;
  UiSize roundCorner_;
  UiRect alphaFixCorner_;
  double heightPercent_ = 0;

  bool shadowAttached_ = true;
  bool defaultShadowImage_ = true;
  std::wstring shadowImage_ = L"file='../public/bk_shadow.png' corner='30,30,30,30'";
  UiRect shadowPadding_;
  UiRect unscaledPadding_{kShadowPadding, kShadowPadding, kShadowPadding, kShadowPadding};
  UiRect savedPadding_;

  Control* focused_ = nullptr;
  Control* keyDown_ = nullptr;
  Control* underMouse_ = nullptr;
  Control* hover_ = nullptr;
  Control* pressed_ = nullptr;
  Control* touch_ = nullptr;
  Control* pointer_ = nullptr;
  UiPoint lastMousePos_{-1, -1};

  std::map<std::wstring, Control*> nameMap_;
  OptionGroup optionGroups_;
  std::map<std::wstring, std::wstring> classMap_;
  std::vector<Control*> pendingDelete_;

  int closeResult_ = 0;
  bool closing_ = false;
  bool ownsItself_ = false;
};

// The skin-driven window base the launcher's windows derive from.
class WindowImplBase : public Window {};

}  // namespace ui
