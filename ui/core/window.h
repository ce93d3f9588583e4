#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/thread_checker.h"
#include "base/weak_callback.h"
#include "platform/native_window_seam.h"
#include "platform/window_types.h"
#include "ui/core/event_args.h"
#include "ui/core/paint_rest.h"
#include "ui/render/render_context.h"
#include "ui/resource/ui_messages.h"

namespace ui {

class Control;
class ShadowBox;
class TimerManager;
class TooltipWindow;

struct WindowRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Posted to a window whose boxes queued removed children (or whose replaced root) for deletion.
inline constexpr platform::MessageId UIMSG_DELETE_PENDING_CONTROLS = 0x8001;

using OptionGroup = std::map<std::wstring, std::vector<Control*>>;

// Sees a window's messages before the window translates them (the browser control registers one
// while it belongs to a window). Setting |handled| ends the translation with the filter's result,
// except for WM_MOUSEMOVE, which the window always tracks.
class IUIMessageFilter {
 public:
  virtual platform::LResult FilterMessage(platform::MessageId message, platform::WParam wparam,
                                          platform::LParam lparam, bool& handled) = 0;

 protected:
  ~IUIMessageFilter() = default;
};

// A top-level window of the UI thread and the control tree inside it: the root control, the
// state input handling needs (focus, hover, capture holders, last mouse position), the name
// map, option groups, class map and pending deletions, and the arrange-and-paint of the tree
// into an off-screen render context presented with the window's constant alpha. Its native
// side is a platform::NativeWindowSeam: an X window (Create) or a headless one (CreateHeadless,
// for tools and tests).
//
// Ownership: a plain Window stays with whoever made it; destroying the object destroys its
// native window. A WindowImplBase owns itself from Create on (see there).
// Thread: the UI thread (thread 0) only.
class Window : public platform::WindowDelegate, public virtual base::SupportWeakCallback {
 public:
  // Default shadow padding around the root, in pixels at 100 %.
  static constexpr int kShadowPadding = 14;
  // The fade-out of Close runs this long before WM_CLOSE is posted.
  static constexpr unsigned kCloseDelayMs = 300;
  // The hover report (and so the tooltip) comes after the mouse rests this long.
  static constexpr unsigned kHoverDelayMs = 200;

  Window();
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Creates the native window (hidden; WS_CAPTION is dropped, there is no frame). Its messages
  // from WM_NCCREATE on reach HandleMessage, so a subclass builds its tree in WM_CREATE. Returns
  // the handle, or 0 when there is no display, the class cannot be used (a base class name is
  // given: this system has no classes to superclass) or WM_CREATE refused; in the last case a
  // window that deletes itself is gone already, and Create touched nothing of it afterwards.
  platform::WindowHandle Create(platform::WindowHandle parent, const std::wstring& title,
                                std::uint32_t style, std::uint32_t exStyle, bool layered,
                                const WindowRect& rect);
  // A window without display of that client size (tools, tests, benchmarks); the caller keeps
  // ownership. Init and OnInitWindow run at once. False when it exists already.
  bool CreateHeadless(int width, int height);
  // Centres on the owner (when it has one that is not minimised), else on the work area and
  // kept inside it.
  void CenterWindow();
  // Hide; show with focus (raised); or show without taking the focus. Returns whether it was
  // visible before (false without a window).
  bool ShowWindow(bool show, bool takeFocus);
  // Fades out, then posts WM_CLOSE(result) after kCloseDelayMs; without a root at once. A
  // second call while the first runs changes nothing. Where the desktop does not blend the
  // window, it keeps its picture until WM_CLOSE instead of fading (a fade would go through
  // black).
  virtual void Close(int result);
  // Whether Close has begun: the window may still show while it fades, but it is on its way out.
  bool IsClosing() const { return closing_; }

  platform::WindowHandle GetHWND() const { return native_ ? native_->handle() : 0; }
  platform::NativeWindowSeam* native() const { return native_; }

  // Binds the render context and joins the window list (kMsgBecameTopWindow follows at once).
  void Init();

  // --- the control tree ---
  // Replaces the root (the old one is deleted at the pending-delete message); false for null.
  bool SetRoot(Control* root);
  Control* GetRoot() const { return root_.get(); }
  // Starts decoding the background images of the visible controls off this thread, so that
  // the first paint finds them decoded while the window is still being set up.
  void PrefetchVisibleImages();
  // The root wrapped in a ShadowBox when the shadow is attached (the box becomes the root the
  // caller installs), else the root itself. See IsShadowAttached.
  Control* AttachShadow(Control* root);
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
  // Moves the focus to the next (or previous) control that accepts Tab, wrapping around; while
  // an arrange is pending a forward move only repaints. Always true.
  bool FocusNextTabStop(bool forward);
  // Makes the control under |point| the hover control (leave and enter events); false when that
  // control belongs to another window.
  bool SetHoverControl(const UiPoint& point, platform::WParam wparam, platform::LParam lparam);
  Control* GetHoverControl() const { return hover_; }
  void SetHoverControlForTest(Control* control) { hover_ = control; }
  Control* GetPressedControl() const { return pressed_; }
  UiPoint GetLastMousePos() const { return lastMousePos_; }
  void SetLastMousePos(const UiPoint& point) { lastMousePos_ = point; }
  void AddMessageFilter(IUIMessageFilter* filter);
  void RemoveMessageFilter(IUIMessageFilter* filter);
  // The tooltip popup, once one was shown (tests).
  TooltipWindow* tooltip() const { return tooltip_.get(); }

  // --- window events ---
  // |type| WindowClose or All; the handlers run at WM_NCDESTROY.
  void AttachWindowCloseHandler(EventType type, EventHandler handler);
  void RaiseWindowClose();

  // --- painting and geometry ---
  void MarkNeedsArrange() { needsArrange_ = true; }
  bool NeedsArrange() const { return needsArrange_; }
  // Repaint |rect| (client coordinates) at the next paint.
  void InvalidateRect(const UiRect& rect);
  bool PostMessage(platform::MessageId message, platform::WParam wparam = 0,
                   platform::LParam lparam = 0);
  // The paint: auto size, arrange when pending, start the fade-in, paint the damage into the
  // render context, present it with the window alpha.
  void OnPaint();
  // Damage everything and paint (tools and tests).
  void PaintAll();
  // The window alpha follows the root's fade animation from 0; where the desktop does not blend
  // the window (no compositor), it is 255 at once, since a fade would go through black.
  virtual void FadeIn();
  void OnFadeStep(int alpha);
  IRenderContext* GetRenderContext() const { return renderContext_.get(); }
  bool IsLayered() const { return layered_; }
  std::uint8_t GetWindowAlpha() const { return windowAlpha_; }
  void SetResourcePath(const std::wstring& path);
  const std::wstring& GetResourcePath() const { return resourcePath_; }
  void SetInitialSize(int cx, int cy, bool scale);
  UiSize GetInitialSize() const { return initialSize_; }
  UiSize GetPreviousInitialSize() const { return previousInitialSize_; }
  UiRect GetShadowCorner() const { return IsShadowAttached() ? shadowPadding_ : UiRect{}; }
  // Whether the root sits in a shadow margin: the skin asks for one ("shadowattached", true by
  // default) and the desktop blends the window. Without blending (no compositor when the native
  // window was made) the translucent margin would show as a dark frame, so the root fills the
  // window instead, as with "shadowattached" false.
  bool IsShadowAttached() const { return shadowAttached_ && alphaBlended_; }
  ShadowBox* GetShadowBox() const { return shadowBox_; }
  UiRect GetClientRect() const;
  // The timers of the close delay (tests drive them by hand); null: the UI thread's.
  void SetTimerManagerForTesting(TimerManager* timers) { timers_ = timers; }

  // The "Window" skin root's attributes, in document order.
  void SetWindowAttribute(const std::wstring& name, const std::wstring& value);
  const std::wstring& GetTitle() const { return title_; }

  // WindowDelegate: every native message of the window.
  platform::LResult OnWindowMessage(platform::MessageId message, platform::WParam wparam,
                                    platform::LParam lparam) final;

 protected:
  // The window class other programs find this window by.
  virtual std::string GetWindowClassName() const { return "QuellmarchWindow"; }
  // Superclassing a system class; this system has none, so a non-empty name fails Create.
  virtual std::string GetBaseClassName() const { return {}; }
  virtual std::uint32_t GetClassStyle() const { return 0; }
  // Headless windows call it once they exist; WindowImplBase once its root is attached.
  virtual void OnInitWindow() {}
  // The last call of the native window's life (WM_NCDESTROY): the window-close handlers run.
  // Also called, with 0, when Create found no display to make the window on.
  virtual void OnWindowDestroyed(platform::WindowHandle handle);
  // Every message: the input translation, then the desktop's default handling.
  virtual platform::LResult HandleMessage(platform::MessageId message, platform::WParam wparam,
                                          platform::LParam lparam);
  // Turns window messages into control events (focus, hover, capture, keys, tooltip).
  platform::LResult TranslateMessageToEvents(platform::MessageId message, platform::WParam wparam,
                                             platform::LParam lparam, bool& handled);
  // The desktop's handling of a message (0 without a native window).
  platform::LResult DefaultProcedure(platform::MessageId message, platform::WParam wparam,
                                     platform::LParam lparam);

  UiSize GetMinSize() const { return minSize_; }
  UiSize GetMaxSize() const { return maxSize_; }
  UiRect GetSizeBox() const { return sizeBox_; }
  UiRect GetCaptionRect() const { return caption_; }
  UiSize GetRoundCorner() const { return roundCorner_; }
  // A DPI change: the shadow padding follows the new scale.
  void RescaleShadow();

 private:
  void OnNativeWindowAttached(platform::NativeWindowSeam* seam) override;
  void ArrangeIfNeeded();
  void SetTitle(const std::wstring& title);
  void SendBecameTopWindow();
  TimerManager& timers();
  // The mouse rows of TranslateMessageToEvents.
  bool OnButtonDown(platform::MessageId message, platform::WParam wparam, platform::LParam lparam);
  void OnButtonUp(platform::MessageId message, platform::WParam wparam, platform::LParam lparam);
  void DispatchTo(Control* target, EventType type, platform::WParam wparam, platform::LParam lparam,
                  const UiPoint& point, char16_t keyChar = 0);
  void ShowTooltip(Control* control);
  void HideTooltip();
  void ApplyShadowPadding(bool maximized);
  // A paint presented: the window's rest starts again (paint_rest.h).
  void NotePainted();
  // At rest: the back buffer's and the present segment's pages go back.
  void GiveBackPixels();

  QM_THREAD_CHECKER(threadChecker_);
  // The native side: |native_| is valid from the seam's attachment (or CreateHeadless) until
  // WM_NCDESTROY; |ownedNative_| holds it once Create has returned it.
  platform::NativeWindowSeam* native_ = nullptr;
  std::unique_ptr<platform::NativeWindowSeam> ownedNative_;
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

  bool shadowAttached_ = true;  // the skin's "shadowattached"
  // Whether the desktop blended the window when its native side came (the shadow's layout
  // follows it for the window's life); true for a window without one.
  bool alphaBlended_ = true;
  bool defaultShadowImage_ = true;
  std::wstring shadowImage_ = L"file='../public/bk_shadow.png' corner='30,30,30,30'";
  UiRect shadowPadding_;
  UiRect unscaledPadding_{kShadowPadding, kShadowPadding, kShadowPadding, kShadowPadding};
  UiRect savedPadding_;
  ShadowBox* shadowBox_ = nullptr;  // the root while the shadow is attached

  Control* focused_ = nullptr;
  Control* keyDown_ = nullptr;
  Control* underMouse_ = nullptr;
  Control* hover_ = nullptr;
  Control* pressed_ = nullptr;
  Control* touch_ = nullptr;
  Control* pointer_ = nullptr;
  UiPoint lastMousePos_{-1, -1};
  bool mouseTracking_ = false;
  bool capturing_ = false;
  std::unique_ptr<TooltipWindow> tooltip_;

  std::map<std::wstring, Control*> nameMap_;
  OptionGroup optionGroups_;
  std::map<std::wstring, std::wstring> classMap_;
  std::vector<IUIMessageFilter*> filters_;
  std::vector<Control*> pendingDelete_;
  EventHandlerMap windowHandlers_;

  TimerManager* timers_ = nullptr;
  // Binds the close timer to the window: a timer that fires after the window is gone does
  // nothing.
  base::WeakCallbackFlag closeTimer_;
  PaintRest paintRest_;
  // During Create: tells it whether the native window ever reached this object.
  bool* attachedFlag_ = nullptr;
  bool closing_ = false;
};

}  // namespace ui
