/*
 * Ties a native window to a tree of controls: it creates the window, turns its messages into
 * events, lays out and paints the tree, and applies the skin's window attributes. Messages enter
 * through OnWindowMessage, and those no event handler takes go to the default procedure. A change
 * marks an area invalid, and OnPaint later arranges what asked for it, draws the damage and
 * presents it. native_ is a borrowed pointer that is null before attaching and again after
 * WM_NCDESTROY, which is why the methods test it, while ownedNative_ holds the object itself.
 */
#include "ui/core/window.h"

#include <algorithm>

#include "base/logging.h"
#include "base/resident_pages.h"
#include "base/strings/dpi_manager.h"
#include "base/strings/string_util.h"
#include "platform/window_messages.h"
#include "platform/window_system.h"
#include "ui/core/control.h"
#include "ui/core/global_manager.h"
#include "ui/core/layout.h"
#include "ui/core/shadow_box.h"
#include "ui/core/tooltip_window.h"
#include "ui/render/timer_manager.h"
#include "ui/resource/language_table.h"

namespace ui {

namespace {

platform::Rect ToPlatform(const UiRect& r) { return {r.left, r.top, r.right, r.bottom}; }
UiRect FromPlatform(const platform::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Measuring an auto-sized root: no limit worth the name.
constexpr int kUnlimitedSize = 99999;
// The round corner the skin's root gets beside the default shadow image.
constexpr int kShadowRootCorner = 3;

// Of several controls with one name, the last one visited stays in the map.
Control* RegisterName(Control* control, void* data) {
  auto* names = static_cast<std::map<std::wstring, Control*>*>(data);
  if (!control->GetName().empty()) (*names)[control->GetName()] = control;
  return nullptr;  // visit everything
}

Control* FirstNeedingArrange(Control* control, void*) {
  return control->NeedsArrange() ? control : nullptr;
}

// The left and top edges belong to the control, the right and bottom ones do not: a control from
// 10 to 20 contains 10 but not 20, so a point on the border of two neighbours hits just one of
// them.
Control* ContainsPointVisitor(Control* control, void* data) {
  const UiPoint* point = static_cast<const UiPoint*>(data);
  const UiRect pos = control->GetPos(true);
  return point->x >= pos.left && point->x < pos.right && point->y >= pos.top &&
                 point->y < pos.bottom
             ? control
             : nullptr;
}

// The measured size of an auto-sized root, within its minimum and maximum.
UiSize MeasureAutoRoot(Control* root) {
  UiSize size = root->MeasureSize({kUnlimitedSize, kUnlimitedSize});
  // The lower bound of 0 keeps a negative size from giving the window a right edge left of its
  // left one.
  size.cx = std::max(root->ClampWidth(size.cx), 0);
  size.cy = std::max(root->ClampHeight(size.cy), 0);
  return size;
}

}  // namespace

Window::Window()
    : paintRest_([this]() -> TimerManager& { return timers(); }, [this] { GiveBackPixels(); },
                 [] { GlobalManager::imageCache().ReleaseIdlePixels(); }) {
  // The padding is kept three times: unscaled as the source for a new scale, current as the layout
  // uses it, and saved to restore the current one after maximizing has set it to zero.
  shadowPadding_ = unscaledPadding_;
  DpiManager::Instance().ScaleRect(shadowPadding_);
  savedPadding_ = shadowPadding_;
}

Window::~Window() {
  QM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  // Nothing may call back into a window on its way out.
  DropWeakFlag();
  closeTimer_.Cancel();
  paintRest_.Stop();
  // Queued controls and the root are deleted while the name map and the option groups still exist,
  // so that a control on its way out can still be taken out of them.
  DeletePendingControls();
  shadowBox_ = nullptr;
  root_.reset();
  classMap_.clear();
  optionGroups_.clear();
  tooltip_.reset();
  // The window leaves the list before the new top window is told. In the other order the message
  // could go to this window, which is being destroyed.
  if (inWindowList_) {
    inWindowList_ = false;
    GlobalManager::RemoveWindow(this);
    SendBecameTopWindow();
  }
  // A window still on screen goes with its object; its procedure no longer reaches this one.
  native_ = nullptr;
  ownedNative_.reset();
}

// The last window of the global list counts as the top one. With a native handle it gets the
// message through the window system; a headless or not yet created one is called directly.
void Window::SendBecameTopWindow() {
  const std::vector<Window*>& windows = GlobalManager::windows();
  if (windows.empty()) return;
  Window* top = windows.back();
  if (top->native_ && top->GetHWND()) {
    platform::SendWindowMessage(top->GetHWND(), kMsgBecameTopWindow, 0, 0);
  } else {
    top->OnWindowMessage(kMsgBecameTopWindow, 0, 0);
  }
}

// Returns the handle, or 0 on failure. A Window can be created only while it has no native window.
// native_ is set during the call, by OnNativeWindowAttached, and ownedNative_ only after it, so
// code that runs in WM_CREATE finds native_ but not yet the owner.
platform::WindowHandle Window::Create(platform::WindowHandle parent, const std::wstring& title,
                                      std::uint32_t style, std::uint32_t exStyle, bool layered,
                                      const WindowRect& rect) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (native_ || ownedNative_) return 0;
  if (!GetBaseClassName().empty()) {
    QM_LOG(kError, "window: no system class to superclass for %s", GetWindowClassName().c_str());
    return 0;
  }
  platform::NativeWindowOptions options;
  options.title = WideToUtf8(title);
  options.window_class = GetWindowClassName();
  options.x = rect.left;
  options.y = rect.top;
  // A rectangle whose right edge lies left of its left one gives a width of 0, not a negative one.
  options.width = std::max(rect.right - rect.left, 0);
  options.height = std::max(rect.bottom - rect.top, 0);
  options.style = (style & ~platform::WS_CAPTION) | platform::WS_POPUP;
  options.ex_style = exStyle | (layered ? platform::WS_EX_LAYERED : 0);
  options.class_style = GetClassStyle();
  options.full_procedure = true;
  layered_ = layered;
  title_ = title;
  bool attached = false;
  // The flag is a local variable because it must still be readable when the object has deleted
  // itself during creation. attachedFlag_ points into this stack frame, so it has to be cleared
  // before the function returns with the object alive.
  attachedFlag_ = &attached;
  std::unique_ptr<platform::NativeWindowSeam> seam =
      platform::CreateX11Window(options, this, parent);
  if (!seam) {
    // A refused WM_CREATE has run WM_NCDESTROY: a window that deletes itself is gone now, so
    // nothing of the object may be touched. One that never got a native window (no display)
    // ends its life the same way, so both failures leave the caller with nothing.
    if (!attached) {
      attachedFlag_ = nullptr;
      OnWindowDestroyed(0);
    }
    return 0;
  }
  attachedFlag_ = nullptr;
  const platform::WindowHandle handle = seam->handle();
  ownedNative_ = std::move(seam);
  return handle;
}

// Called from inside the creation call, before the seam is handed to its owner. Raising the flag
// tells Create that from now on WM_NCDESTROY, not Create, ends the object's life.
void Window::OnNativeWindowAttached(platform::NativeWindowSeam* seam) {
  native_ = seam;
  // Before WM_CREATE, where the skin's size and shadow are read.
  alphaBlended_ = seam->IsAlphaBlended();
  if (attachedFlag_) *attachedFlag_ = true;
  attachedFlag_ = nullptr;
}

// Sets native_ itself and calls Init and OnInitWindow directly, in that order, so the window is in
// the global list and has its render context when OnInitWindow runs.
bool Window::CreateHeadless(int width, int height) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (native_ || ownedNative_) return false;
  platform::NativeWindowOptions options;
  options.width = width;
  options.height = height;
  ownedNative_ = platform::CreateHeadlessWindow(options, this);
  if (!ownedNative_) return false;
  native_ = ownedNative_.get();
  alphaBlended_ = native_->IsAlphaBlended();
  Init();
  OnInitWindow();
  return true;
}

void Window::Init() {
  QM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (IRenderFactory* factory = GlobalManager::GetRenderFactory()) {
    renderContext_ = factory->CreateRenderContext();
  }
  // The flag keeps the window from entering the list twice if Init runs again, and tells the
  // destructor whether there is an entry to remove.
  if (!inWindowList_) {
    GlobalManager::AddWindow(this);
    inWindowList_ = true;
  }
  OnWindowMessage(kMsgBecameTopWindow, 0, 0);
}

// Centres on the owner, or on the work area if there is no owner or the owner is minimized. An
// owner from 100 to 500 and a window 200 wide give x = 300 - 100 = 200.
void Window::CenterWindow() {
  if (!native_) return;
  const platform::Rect window = native_->GetWindowRect();
  const platform::WindowHandle owner = native_->GetOwner();
  platform::Rect work = native_->GetWorkArea();
  platform::Rect centre = work;
  if (owner) {
    platform::MonitorInfo info;
    if (platform::GetMonitorInfoForWindow(owner, &info)) work = info.work;
    platform::Rect ownerRect;
    if (!platform::IsIconic(owner) && platform::GetWindowRect(owner, &ownerRect)) {
      centre = ownerRect;
    } else {
      centre = work;
    }
  }
  int x = (centre.left + centre.right) / 2 - window.width() / 2;
  int y = (centre.top + centre.bottom) / 2 - window.height() / 2;
  // Only a window without an owner is pushed back onto the work area. The left and top edges are
  // tested first, so a window larger than the area keeps its upper left corner visible and runs
  // over on the right and at the bottom.
  if (!owner) {
    if (x < work.left) {
      x = work.left;
    } else if (x + window.width() > work.right) {
      x = work.right - window.width();
    }
    if (y < work.top) {
      y = work.top;
    } else if (y + window.height() > work.bottom) {
      y = work.bottom - window.height();
    }
  }
  native_->SetWindowRect({x, y, x + window.width(), y + window.height()});
}

// For showing and hiding alike, the result is that of the platform call, not a sign of success.
// Without a handle, as in a headless window, nothing happens and it is false.
bool Window::ShowWindow(bool show, bool takeFocus) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  const platform::WindowHandle handle = GetHWND();
  if (!handle) return false;
  if (!show) return platform::ShowWindow(handle, platform::SW_HIDE);
  const bool wasVisible = platform::ShowWindow(
      handle, takeFocus ? platform::SW_SHOWNORMAL : platform::SW_SHOWNOACTIVATE);
  if (takeFocus) platform::BringWindowToFront(handle);
  return wasVisible;
}

TimerManager& Window::timers() { return timers_ ? *timers_ : TimerManager::Instance(); }

// Only the first call counts, since closing_ stays set. The result travels as the WPARAM of
// WM_CLOSE, which is posted rather than handled here, so the caller's stack unwinds first. With a
// root the post waits for kCloseDelayMs, which gives the fade time to run; without one there is
// nothing to fade and it goes out at once.
void Window::Close(int result) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (!native_ || closing_) return;
  closing_ = true;
  if (!root_) {
    PostMessage(platform::WM_CLOSE, static_cast<platform::WParam>(result), 0);
    return;
  }
  // Unblended, any alpha below 255 shows darker: the picture stays whole until WM_CLOSE.
  if (native_->IsAlphaBlended()) root_->SetFadeVisible(false);
  // Bound to closeTimer_, which WM_NCDESTROY and the destructor cancel, because the callback holds
  // a plain pointer to this window.
  timers().AddTimer(
      closeTimer_.GetWeakFlag(),
      [this, result] { PostMessage(platform::WM_CLOSE, static_cast<platform::WParam>(result), 0); },
      kCloseDelayMs, 1);
}

void Window::FadeIn() {
  if (!root_) return;
  if (timers_) root_->animations().SetTimerManager(timers_);
  if (native_ && !native_->IsAlphaBlended()) {
    // Unblended, a fading window would rise from black: it shows at full alpha at once.
    root_->animations().SetFadeAlpha(false);
    windowAlpha_ = 255;
    root_->SetFadeVisible(true);
    return;
  }
  // The alpha goes to 0 and the callback is set before the fade starts, so the first frame is
  // presented fully transparent and the steps that follow reach OnFadeStep. The weak binding keeps
  // a late step from reaching a destroyed window.
  AnimationPlayer* fade = root_->animations().SetFadeAlpha(true);
  windowAlpha_ = 0;
  if (fade) fade->SetCallback(BindWeak([this](int value) { OnFadeStep(value); }));
  root_->SetFadeVisible(true);
}

void Window::OnFadeStep(int alpha) {
  if (!root_) return;
  // Clamped before the cast, since 256 would otherwise wrap to 0 and make the window vanish for a
  // frame. The whole root is invalidated because the alpha applies to every pixel presented.
  windowAlpha_ = static_cast<std::uint8_t>(std::clamp(alpha, 0, 255));
  InvalidateRect(root_->GetPos(true));
}

void Window::OnWindowDestroyed(platform::WindowHandle /*handle*/) { RaiseWindowClose(); }

// Handlers for other event types are dropped without notice; only WindowClose and All are raised
// from the window itself.
void Window::AttachWindowCloseHandler(EventType type, EventHandler handler) {
  if (type != EventType::WindowClose && type != EventType::All) return;
  windowHandlers_[type].push_back(std::move(handler));
}

void Window::RaiseWindowClose() {
  EventArgs args;
  args.type = EventType::WindowClose;
  args.timestamp = EventTickCount();
  args.mousePoint = lastMousePos_;
  const std::weak_ptr<base::WeakFlag> alive = GetWeakFlag();
  for (EventType list : {EventType::WindowClose, EventType::All}) {
    auto it = windowHandlers_.find(list);
    if (it == windowHandlers_.end()) continue;
    // A copy: a handler may attach more.
    const EventHandlerList handlers = it->second;
    for (const EventHandler& handler : handlers) {
      // A handler that returns false ends its own list only.
      if (!handler(&args)) break;
      if (alive.expired()) return;
    }
  }
}

platform::LResult Window::DefaultProcedure(platform::MessageId message, platform::WParam wparam,
                                           platform::LParam lparam) {
  // As in Win32, a zero answer to WM_NCCREATE would refuse the window, so this one is answered
  // even when native_ is not set.
  if (message == platform::WM_NCCREATE) return 1;
  return native_ ? native_->DefaultProcedure(message, wparam, lparam) : 0;
}

platform::LResult Window::HandleMessage(platform::MessageId message, platform::WParam wparam,
                                        platform::LParam lparam) {
  bool handled = false;
  const platform::LResult result = TranslateMessageToEvents(message, wparam, lparam, handled);
  if (handled) return result;
  return DefaultProcedure(message, wparam, lparam);
}

// WM_NCDESTROY gets its own path because the object may not outlive it. The handle is read before
// native_ is cleared, since OnWindowDestroyed still needs it, and the result is a local variable,
// so returning it touches no member.
platform::LResult Window::OnWindowMessage(platform::MessageId message, platform::WParam wparam,
                                          platform::LParam lparam) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (message != platform::WM_NCDESTROY) return HandleMessage(message, wparam, lparam);
  const platform::WindowHandle handle = GetHWND();
  const platform::LResult result = DefaultProcedure(message, wparam, lparam);
  // The native window is gone: later calls find no window, timers bound to it stop.
  native_ = nullptr;
  closeTimer_.Cancel();
  paintRest_.Stop();
  tooltip_.reset();
  // Last: a window that owns itself deletes itself here.
  OnWindowDestroyed(handle);
  return result;
}

// --- the control tree -------------------------------------------------------------------------

Control* Window::AttachShadow(Control* root) {
  // Without a shadow the root comes back unchanged, otherwise the box around it does. The caller
  // has to go on with the returned control, as that is the one to hand to SetRoot.
  if (!IsShadowAttached() || !root) return root;
  auto* box = new ShadowBox;
  box->GetLayout()->SetPadding(shadowPadding_, false);
  const int width = root->GetFixedWidth();
  // A fixed width grows by the padding so that the content keeps its own: 200 with 10 on either
  // side makes a box of 220. Zero and the negative size modes are passed on as they are, because
  // adding pixels to a mode would turn it into another value.
  if (width > 0) {
    box->SetFixedWidth(width + shadowPadding_.left + shadowPadding_.right, false, false);
  } else if (width >= kSizeAuto) {
    box->SetFixedWidth(width, false, false);
  }
  const int height = root->GetFixedHeight();
  if (height > 0) {
    box->SetFixedHeight(height + shadowPadding_.top + shadowPadding_.bottom, false);
  } else if (height >= kSizeAuto) {
    box->SetFixedHeight(height, false);
  }
  if (defaultShadowImage_) root->SetBorderRound({kShadowRootCorner, kShadowRootCorner});
  box->Add(root);
  box->SetBackgroundImage(shadowImage_);
  shadowBox_ = box;
  return box;
}

// A maximized window fills its area, so the padding and the round corner go to zero; savedPadding_
// brings them back. Item 0 of the box is the root that AttachShadow put there.
void Window::ApplyShadowPadding(bool maximized) {
  if (!IsShadowAttached() || !shadowBox_) return;
  shadowPadding_ = maximized ? UiRect{} : savedPadding_;
  shadowBox_->GetLayout()->SetPadding(shadowPadding_, false);
  if (defaultShadowImage_ && shadowBox_->GetCount() > 0) {
    const int corner = maximized ? 0 : kShadowRootCorner;
    shadowBox_->GetItemAt(0)->SetBorderRound({corner, corner});
  }
}

void Window::RescaleShadow() {
  if (!IsShadowAttached() || !shadowBox_) return;
  // Starts from the unscaled values each time, so rounding does not add up over several changes of
  // scale. The layout is given the unscaled padding with its scale flag set; the already scaled
  // one would be scaled twice.
  shadowPadding_ = unscaledPadding_;
  DpiManager::Instance().ScaleRect(shadowPadding_);
  savedPadding_ = shadowPadding_;
  shadowBox_->GetLayout()->SetPadding(unscaledPadding_, true);
}

// Takes ownership of the new root. Focus and the remembered controls are cleared first, as they
// may point into the old tree.
bool Window::SetRoot(Control* root) {
  SetFocusedControl(nullptr);
  keyDown_ = underMouse_ = hover_ = pressed_ = touch_ = pointer_ = nullptr;
  if (root_) {
    // The old tree is queued instead of deleted, because one of its controls may be the one whose
    // event led here. If the post fails for want of a native window, the tree waits for the next
    // DeletePendingControls, at the latest the one in the destructor.
    Control* old = root_.release();
    old->SetWindowAndParent(this, nullptr, false);
    AddPendingDelete(old);
    PostMessage(UIMSG_DELETE_PENDING_CONTROLS);
  }
  root_.reset(root);
  shadowBox_ = dynamic_cast<ShadowBox*>(root);
  needsArrange_ = true;
  fadeInPending_ = true;
  if (!root) return false;
  root->SetWindowAndParent(this, root->GetParent(), true);
  RegisterControlNames(root);
  return true;
}

void Window::PrefetchVisibleImages() {
  if (!root_) return;
  auto prefetch = [](Control* control, void*) -> Control* {
    const ControlImage& image = control->GetBackgroundImage();
    // Images already loaded and controls without an image file are passed over. Returning null
    // makes the search go on, so the whole visible tree is visited.
    if (!image.image && !image.spec.file.empty()) {
      GlobalManager::PrefetchImage(control->ResolveImagePath(image.spec.file));
    }
    return nullptr;
  };
  root_->FindControl(prefetch, nullptr, Control::kFindVisible);
}

void Window::RegisterControlNames(Control* root) {
  if (root) root->FindControl(&RegisterName, &nameMap_, 0);
}

Control* Window::FindControlAt(const UiPoint& point) {
  if (!root_) return nullptr;
  UiPoint p = point;
  return root_->FindControl(&ContainsPointVisitor, &p,
                            Control::kFindVisible | Control::kFindHitTest | Control::kFindTopFirst);
}

Control* Window::FindControlByName(const std::wstring& name) const {
  auto it = nameMap_.find(name);
  return it == nameMap_.end() ? nullptr : it->second;
}

Control* Window::FindSubControl(Control* control, void* data) {
  const auto* name = static_cast<const std::wstring*>(data);
  return control->GetName() == *name ? control : nullptr;
}

void Window::ForgetControl(Control* control) {
  if (!control) return;
  // These are plain pointers, so a control has to be taken out of every slot before it is deleted,
  // or the next input event would reach freed memory.
  for (Control** slot :
       {&focused_, &keyDown_, &underMouse_, &hover_, &pressed_, &touch_, &pointer_}) {
    if (*slot == control) *slot = nullptr;
  }
  // Only the entry that names this control: a namesake registered later stays findable.
  auto it = nameMap_.find(control->GetName());
  if (it != nameMap_.end() && it->second == control) nameMap_.erase(it);
}

// The first control creates the group. False means that the control was already a member, and the
// list is unchanged.
bool Window::AddToOptionGroup(const std::wstring& group, Control* control) {
  std::vector<Control*>& members = optionGroups_[group];
  if (std::find(members.begin(), members.end(), control) != members.end()) return false;
  members.push_back(control);
  return true;
}

const std::vector<Control*>* Window::GetOptionGroup(const std::wstring& group) const {
  auto it = optionGroups_.find(group);
  return it == optionGroups_.end() ? nullptr : &it->second;
}

void Window::RemoveFromOptionGroup(const std::wstring& group, Control* control) {
  auto it = optionGroups_.find(group);
  if (it == optionGroups_.end()) return;
  auto member = std::find(it->second.begin(), it->second.end(), control);
  if (member != it->second.end()) it->second.erase(member);
  // An empty group is erased, so GetOptionGroup returns null for it rather than an empty list. A
  // pointer obtained from GetOptionGroup earlier is invalid after that.
  if (it->second.empty()) optionGroups_.erase(it);
}

void Window::AddPendingDelete(Control* control) {
  if (control) pendingDelete_.push_back(control);
}

void Window::DeletePendingControls() {
  // Taken first: a destructor may queue more, which wait for their own message.
  std::vector<Control*> pending;
  pending.swap(pendingDelete_);
  for (Control* control : pending) delete control;
}

// --- painting and geometry --------------------------------------------------------------------

UiRect Window::GetClientRect() const {
  return native_ ? FromPlatform(native_->GetClientRect()) : UiRect{};
}

void Window::InvalidateRect(const UiRect& rect) {
  if (!native_) return;
  native_->Invalidate(ToPlatform(rect));
}

bool Window::PostMessage(platform::MessageId message, platform::WParam wparam,
                         platform::LParam lparam) {
  return native_ && native_->PostToSelf(message, wparam, lparam);
}

// Needs a root; OnPaint checks for one first. The flag is cleared before any control is placed, so
// a request raised during the layout survives until the next paint.
void Window::ArrangeIfNeeded() {
  if (!needsArrange_) return;
  needsArrange_ = false;
  const UiRect client = GetClientRect();
  if (client.IsEmpty()) return;
  // A root that needs arranging is given the whole client area, and the tree below follows from
  // its SetPos, so no search is needed.
  if (root_->NeedsArrange()) {
    root_->SetPos(client);
    return;
  }
  // Re-place each control that asked for it, in tree order, until none is left.
  constexpr unsigned kFlags = Control::kFindMeFirst | Control::kFindVisible;
  while (Control* control = root_->FindControl(&FirstNeedingArrange, nullptr, kFlags)) {
    control->SetPos(control->GetPos(true));
    if (control->NeedsArrange()) break;  // SetPos to the same place clears the flag
  }
}

void Window::OnPaint() {
  if (!native_) return;
  if (!root_ || native_->IsMinimized()) {
    native_->Validate();
    return;
  }
  // An auto-sized root sets the size of the window, with the upper left corner kept. This comes
  // before the update rectangle and the client size are read, so both already reflect the new
  // size.
  if (needsArrange_ && root_->NeedsArrange() &&
      (root_->GetFixedWidth() == kSizeAuto || root_->GetFixedHeight() == kSizeAuto)) {
    const UiSize size = MeasureAutoRoot(root_.get());
    const platform::Rect outer = native_->GetWindowRect();
    native_->SetWindowRect({outer.left, outer.top, outer.left + size.cx, outer.top + size.cy});
  }
  platform::Rect update = native_->GetUpdateRect();
  // With a fade still pending the paint goes on even without damage, since the fade is started
  // further down.
  if (update.IsEmpty() && !fadeInPending_) return;
  const bool arranging = needsArrange_;
  ArrangeIfNeeded();
  // The fade starts after the layout, when the root has its final place, and before Present, so
  // this very frame goes out with the starting alpha.
  if (arranging && fadeInPending_) {
    fadeInPending_ = false;
    FadeIn();
  }
  const platform::Rect client = native_->GetClientRect();
  if (!renderContext_) {
    native_->Validate();
    return;
  }
  // A new surface starts transparent: clearing it again would only touch all its fresh pages.
  const bool freshSurface = renderContext_->Resize(client.width(), client.height());
  if (freshSurface) {
    renderContext_->SetRenderTransparent(!IsShadowAttached());
    // A new surface holds nothing from earlier frames, so the whole client area has to be drawn,
    // not only the reported part.
    update = client;
  }
  update = update.Intersect(client);
  const UiRect damage = FromPlatform(update);
  // Every pixel of the damage is painted from transparent, so anti-aliased and see-through
  // pixels keep their own alpha and an opaque panel stays opaque.
  if (layered_ && !freshSurface) renderContext_->ClearAlpha(damage, 0);
  renderContext_->Save();
  renderContext_->SetClip(damage);
  root_->Paint(renderContext_.get(), damage);
  root_->PaintChildren(renderContext_.get(), damage);
  renderContext_->Restore();
  platform::PixelView frame;
  frame.data = renderContext_->GetBits();
  frame.width = renderContext_->GetWidth();
  frame.height = renderContext_->GetHeight();
  // Four bytes per pixel without gaps between rows: a width of 300 makes a stride of 1200.
  frame.stride = frame.width * 4;
  // Validated even when nothing is left to present, or the same area would be reported as needing
  // paint again.
  native_->Validate();
  if (update.IsEmpty()) return;
  native_->Present(frame, update, layered_ ? windowAlpha_ : 255);
  NotePainted();
}

void Window::NotePainted() {
  // Only a window on a display has its pixels twice; a headless one's surface is its output.
  if (!native_ || native_->handle() == 0) return;
  paintRest_.Painted();
}

void Window::GiveBackPixels() {
  if (!native_ || !renderContext_) return;
  // Every paint draws the whole of the damage it presents, from the root's background up, so
  // no later paint reads a pixel kept from an earlier one: the pages may come back as zeros.
  // The server's copy is what the screen shows until then.
  if (std::uint8_t* bits = renderContext_->GetBits()) {
    // The cast comes first so that the product is computed in size_t and not in int.
    base::ReleaseResidentPages(bits, static_cast<std::size_t>(renderContext_->GetWidth()) *
                                         renderContext_->GetHeight() * 4);
  }
  platform::ReleasePresentPages();
}

// Paints at once instead of waiting for a paint message, with the whole client area as damage.
void Window::PaintAll() {
  if (!native_) return;
  native_->Invalidate(native_->GetClientRect());
  OnPaint();
}

// A missing separator is added at the end so that file names can be appended directly. An empty
// path stays empty, because a lone separator would mean the root directory.
void Window::SetResourcePath(const std::wstring& path) {
  resourcePath_ = path;
  if (!resourcePath_.empty() && resourcePath_.back() != L'\\' && resourcePath_.back() != L'/') {
    resourcePath_ += L'\\';
  }
}

// The size given is that of the content. The shadow is added after scaling, as its padding is
// scaled already: at 150 per cent, 400 wide with a shadow of 10 on either side gives 600 + 15 + 15
// = 630.
void Window::SetInitialSize(int cx, int cy, bool scale) {
  if (scale) {
    cx = DpiManager::Instance().ScaleValue(cx);
    cy = DpiManager::Instance().ScaleValue(cy);
  }
  if (IsShadowAttached()) {
    cx += shadowPadding_.left + shadowPadding_.right;
    cy += shadowPadding_.top + shadowPadding_.bottom;
  }
  if (initialSize_.cx != 0 && initialSize_.cy != 0) previousInitialSize_ = initialSize_;
  initialSize_ = {cx, cy};
  // Once there is a root, only the stored size changes here; before that the native window is
  // resized at once.
  if (!root_ && native_) {
    const platform::Rect outer = native_->GetWindowRect();
    native_->SetWindowRect({outer.left, outer.top, outer.left + cx, outer.top + cy});
  }
}

void Window::SetTitle(const std::wstring& title) {
  title_ = title;
  if (native_) native_->SetTitle(WideToUtf8(title));
}

// Attributes take effect in the order they arrive. Those that add the shadow padding use its value
// at that moment, so the shadow attributes have to come before the sizes. Unknown names are
// ignored.
void Window::SetWindowAttribute(const std::wstring& name, const std::wstring& value) {
  DpiManager& dpi = DpiManager::Instance();
  if (name == L"size") {
    const std::vector<int> n = ReadNumberList(value, 2);
    SetInitialSize(n[0], n[1], true);
  } else if (name == L"edging") {
    const std::vector<int> n = ReadNumberList(value, 4);
    edging_ = {n[0], n[1], n[2], n[3]};
    dpi.ScaleRect(edging_);
  } else if (name == L"expand") {
    const std::vector<int> n = ReadNumberList(value, 2);
    if (!native_) return;
    Window* owner = GlobalManager::FindWindow(native_->GetOwner());
    if (!owner || !owner->native()) return;
    const platform::Rect outer = owner->native()->GetWindowRect();
    const UiRect theirs = owner->GetShadowCorner();
    const UiRect mine = GetShadowCorner();
    // Compares the visible parts without shadows: an owner 800 wide with 10 of shadow on either
    // side shows 780, less 40 makes 740, and an equal shadow of this window's own brings it to
    // 760.
    const int cx = outer.width() - theirs.left - theirs.right + mine.left + mine.right - n[0];
    const int cy = outer.height() - theirs.top - theirs.bottom + mine.top + mine.bottom - n[1];
    if (initialSize_.cx != 0 && initialSize_.cy != 0) previousInitialSize_ = initialSize_;
    initialSize_ = {cx, cy};
    if (!root_) {
      const platform::Rect self = native_->GetWindowRect();
      native_->SetWindowRect({self.left, self.top, self.left + cx, self.top + cy});
    }
  } else if (name == L"heightpercent") {
    heightPercent_ = std::wcstod(value.c_str(), nullptr);
    if (!native_) return;
    const UiRect shadow = GetShadowCorner();
    // The value is a fraction, so 0.8 of a work area of 1000 gives 800. The limits include the
    // shadow and are reduced by it before comparing: a maximum of 700 with 10 above and below
    // leaves 680, and adding the shadow again gives 700. The maximum is applied last and wins over
    // the minimum.
    int h = static_cast<int>(native_->GetWorkArea().height() * heightPercent_);
    if (minSize_.cy != 0) h = std::max(h, minSize_.cy - shadow.top - shadow.bottom);
    if (maxSize_.cy != 0) h = std::min(h, maxSize_.cy - shadow.top - shadow.bottom);
    const int cy = h + shadow.top + shadow.bottom;
    const int cx = initialSize_.cx != 0 ? initialSize_.cx : shadow.left + shadow.right;
    if (initialSize_.cx != 0 && initialSize_.cy != 0) previousInitialSize_ = initialSize_;
    initialSize_ = {cx, cy};
    if (!root_) {
      const platform::Rect self = native_->GetWindowRect();
      native_->SetWindowRect({self.left, self.top, self.left + cx, self.top + cy});
    }
  } else if (name == L"sizebox") {
    const std::vector<int> n = ReadNumberList(value, 4);
    sizeBox_ = {n[0], n[1], n[2], n[3]};
  } else if (name == L"caption") {
    const std::vector<int> n = ReadNumberList(value, 4);
    caption_ = {n[0], n[1], n[2], n[3]};
    dpi.ScaleRect(caption_);
  } else if (name == L"textid") {
    SetTitle(LanguageTable::Instance().GetString(value));
  } else if (name == L"roundcorner") {
    const std::vector<int> n = ReadNumberList(value, 2);
    roundCorner_ = {dpi.ScaleValue(n[0]), dpi.ScaleValue(n[1])};
  } else if (name == L"mininfo" || name == L"maxinfo") {
    const std::vector<int> n = ReadNumberList(value, 2);
    UiSize size{dpi.ScaleValue(n[0]), dpi.ScaleValue(n[1])};
    if (IsShadowAttached()) {
      // Zero means no limit in that direction, so it gets no padding; otherwise the shadow alone
      // would become a limit.
      if (size.cx != 0) size.cx += shadowPadding_.left + shadowPadding_.right;
      if (size.cy != 0) size.cy += shadowPadding_.top + shadowPadding_.bottom;
    }
    (name == L"mininfo" ? minSize_ : maxSize_) = size;
  } else if (name == L"shadowattached") {
    shadowAttached_ = value == L"true";
  } else if (name == L"shadowimage") {
    shadowImage_ = value;
    // With an image of its own the skin also decides the corners: AttachShadow and
    // ApplyShadowPadding then leave the root's rounding alone.
    defaultShadowImage_ = false;
  } else if (name == L"shadowcorner") {
    const std::vector<int> n = ReadNumberList(value, 4);
    unscaledPadding_ = {n[0], n[1], n[2], n[3]};
    shadowPadding_ = unscaledPadding_;
    dpi.ScaleRect(shadowPadding_);
    savedPadding_ = shadowPadding_;
  } else if (name == L"alphafixcorner" || name == L"custom_shadow") {
    const std::vector<int> n = ReadNumberList(value, 4);
    alphaFixCorner_ = {n[0], n[1], n[2], n[3]};
    dpi.ScaleRect(alphaFixCorner_);
  }
}

}  // namespace ui
