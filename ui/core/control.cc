/*
 * Gives an element its default behaviour: measuring and placing itself, holding its visibility and
 * look state, and reacting to events. RaiseEvent builds the arguments and hands them to
 * DispatchEvent, which runs the handlers attached in code, then those from the skin, then
 * HandleEvent. HandleEvent either consumes the event, often by changing state_ and hotAlpha_, or
 * bubbles it to the parent. Changes that affect size ask for a new layout, while changes of look
 * only invalidate. Handlers may destroy the control, so code that runs them takes the liveness
 * token first and touches no member once it has expired.
 */
#include "ui/core/control.h"

#include "base/strings/dpi_manager.h"
#include "base/strings/string_util.h"
#include "ui/core/box.h"
#include "ui/core/global_manager.h"
#include "ui/core/window.h"
#include "ui/resource/language_table.h"

namespace ui {

Control::Control() : animations_(this) {
  colors_.SetOwner(this);
  images_.SetOwner(this);
}

Control::~Control() {
  // Nothing bound to this control may run from here on (handlers, timers, animations).
  DropWeakFlag();
  if (window_) window_->ForgetControl(this);
}

// --- geometry ---------------------------------------------------------------------------------

UiSize Control::MeasureSize(const UiSize& available) {
  if (fixedWidth_ != kSizeAuto && fixedHeight_ != kSizeAuto) return {fixedWidth_, fixedHeight_};
  // The cached size is returned whatever the available size is now; only needsMeasure_ forces a
  // new measurement.
  if (!needsMeasure_) return measuredSize_;
  int w = fixedWidth_;
  int h = fixedHeight_;
  if (ControlImage* image = GetSizingImage()) {
    const UiRect& source = image->spec.source;
    // An edge of -1 counts as not given. With all four given the image need not be loaded: a
    // source of (10, 20, 42, 36) fixes the size at 32 by 16 before DPI scaling, and once both
    // dimensions are fixed later calls return at the first line.
    if (source.left != -1 && source.top != -1 && source.right != -1 && source.bottom != -1) {
      SetFixedWidth(source.right - source.left, true, true);
      SetFixedHeight(source.bottom - source.top, true);
      return {fixedWidth_, fixedHeight_};
    }
    LoadImage(*image);
    if (image->image) {
      if (w == kSizeAuto) w = DpiManager::Instance().ScaleValue(image->image->width);
      if (h == kSizeAuto) h = DpiManager::Instance().ScaleValue(image->image->height);
    }
  }
  // Cleared before the text is measured, because MeasureText receives the flag's address and can
  // set it again to keep this result from being reused.
  needsMeasure_ = false;
  const UiSize text = MeasureText(available, &needsMeasure_);
  // Tests the member and not w, which the image may already have filled. The larger of image and
  // text wins: an image 32 wide with text 50 wide gives 50, while a fixed width stays as it is.
  if (fixedWidth_ == kSizeAuto) w = std::max(w, text.cx);
  if (fixedHeight_ == kSizeAuto) h = std::max(h, text.cy);
  measuredSize_ = {w, h};
  return measuredSize_;
}

UiSize Control::MeasureText(const UiSize&, bool*) { return {0, 0}; }

void Control::SetPos(const UiRect& requested) {
  UiRect rect = requested;
  // An inverted rectangle collapses to zero size at its left or top edge, so pos_ never has a
  // negative width or height from here.
  if (rect.right < rect.left) rect.right = rect.left;
  if (rect.bottom < rect.top) rect.bottom = rect.top;
  if (rect == pos_) {
    needsArrange_ = false;
    return;
  }
  // A control not placed before has an empty position. Using the new rectangle instead keeps the
  // damage from stretching back to the old origin.
  const UiRect old = pos_.IsEmpty() ? rect : pos_;
  pos_ = rect;
  if (!window_) return;
  // A PosChanged handler may move this control again. The guard lets that inner call place and
  // repaint the control without raising a second, nested event.
  if (!posEventGuard_) {
    std::weak_ptr<base::WeakFlag> alive = GetWeakFlag();
    posEventGuard_ = true;
    RaiseEvent(EventType::PosChanged, 0, 0, 0, LastMousePos());
    if (alive.expired()) return;
    posEventGuard_ = false;
  }
  needsArrange_ = false;
  // Positions do not include the ancestors' scrolling, so the offset is taken off to get window
  // coordinates. Moving from left 10, right 60 to left 30, right 80 under an offset of 5 damages 5
  // to 75, covering both the old and the new place.
  const UiPoint offset = GetAncestorScrollOffset();
  UiRect damage{std::min(old.left, rect.left) - offset.x, std::min(old.top, rect.top) - offset.y,
                std::max(old.right, rect.right) - offset.x,
                std::max(old.bottom, rect.bottom) - offset.y};
  // Only the part inside every ancestor can show, so the damage is cut to each in turn, and
  // nothing is repainted once it is empty.
  for (Box* ancestor = parent_; ancestor; ancestor = ancestor->GetParent()) {
    damage = damage.Intersection(ancestor->GetPos(true));
    if (damage.IsEmpty()) return;
  }
  window_->InvalidateRect(damage);
}

void Control::Invalidate() { PlaceHolder::Invalidate(); }

// Adds the scroll offset to the point, the reverse of what SetPos does for damage. A control from
// 300 to 320 in a box scrolled down by 250 contains y = 60, since 60 + 250 = 310.
bool Control::ContainsPoint(const UiPoint& point) const {
  const UiPoint offset = GetAncestorScrollOffset();
  const int x = point.x + offset.x;
  const int y = point.y + offset.y;
  return x >= pos_.left && x < pos_.right && y >= pos_.top && y < pos_.bottom;
}

Control* Control::FindControl(FindVisitor visitor, void* data, unsigned flags) {
  if ((flags & kFindVisible) && !IsVisible()) return nullptr;
  if ((flags & kFindEnabled) && !IsEnabled()) return nullptr;
  // Under this flag data must point to a UiPoint. It is compared with pos_ directly, without the
  // scroll offset that ContainsPoint adds, so the caller must pass a point already adjusted for
  // scrolling.
  if (flags & kFindHitTest) {
    if (!mouseEnabled_) return nullptr;
    const UiPoint* point = static_cast<const UiPoint*>(data);
    if (!point || !(point->x >= pos_.left && point->x < pos_.right && point->y >= pos_.top &&
                    point->y < pos_.bottom)) {
      return nullptr;
    }
  }
  return visitor(this, data);
}

void Control::SetMargin(const UiRect& requested, bool needDpiScale) {
  UiRect margin = requested;
  // Scaled before the comparison because margin_ holds scaled values; an equal margin then costs
  // no layout.
  if (needDpiScale) DpiManager::Instance().ScaleRect(margin);
  if (margin == margin_) return;
  margin_ = margin;
  ArrangeFromAutoSizedAncestor();
}

UiPoint Control::LastMousePos() const { return window_ ? window_->GetLastMousePos() : UiPoint{}; }

void Control::ArrangeOrInvalidate() {
  if (fixedWidth_ == kSizeAuto || fixedHeight_ == kSizeAuto) {
    ArrangeFromAutoSizedAncestor();
  } else {
    Invalidate();
  }
}

void Control::Rearrange() {
  if (float_) {
    Arrange();
  } else {
    ArrangeFromAutoSizedAncestor();
  }
}

// --- tooltip and data -------------------------------------------------------------------------

std::wstring Control::GetTooltipText() const {
  // Literal text takes precedence over the id. The id is looked up at each call and its text is
  // not stored here.
  if (tooltipText_.empty() && !tooltipTextId_.empty()) {
    return LanguageTable::Instance().GetString(tooltipTextId_);
  }
  return tooltipText_;
}

std::string Control::GetUtf8TooltipText() const { return WideToUtf8(GetTooltipText()); }

void Control::SetTooltipText(const std::wstring& text) {
  std::wstring value = text;
  // Skin text writes a line break as <n>.
  ReplaceAllWide(L"<n>", L"\r\n", value);
  tooltipText_ = value;
  Invalidate();
}

void Control::SetUtf8TooltipText(const std::string& text) {
  const std::wstring wide = Utf8ToWide(text);
  if (wide.empty()) {
    // With the literal text gone, GetTooltipText falls back to the text id if one is set.
    tooltipText_.clear();
    Invalidate();
    return;
  }
  if (wide == tooltipText_) return;
  SetTooltipText(wide);
}

void Control::SetTooltipTextId(const std::wstring& id) {
  if (id == tooltipTextId_) return;
  tooltipTextId_ = id;
  Invalidate();
}

void Control::SetUtf8TooltipTextId(const std::string& id) { SetTooltipTextId(Utf8ToWide(id)); }

std::string Control::GetUtf8DataId() const { return WideToUtf8(GetDataId()); }

void Control::SetUtf8DataId(const std::string& id) { SetDataId(Utf8ToWide(id)); }

void Control::SetTooltipWidth(int width) {
  // Stored scaled, so GetTooltipWidth returns the scaled width and not the argument.
  tooltipWidth_ = DpiManager::Instance().ScaleValue(width);
}

// --- visibility and state ---------------------------------------------------------------------

void Control::StopAnimatedImage() {
  if (bkImage_.image && bkImage_.image->FrameCount() > 1) {
    bkImage_.playing = false;
    gifTimerFlag_.Cancel();
  }
}

void Control::SetVisible(bool visible) {
  if (visible == visible_) return;
  // Read before visible_ changes, since layout is redone only when the effective visibility
  // differs, not merely the flag.
  const bool wasVisible = IsVisible();
  focused_ = false;
  visible_ = visible;
  if (!visible && window_ && window_->GetFocusedControl() == this) {
    window_->SetFocusedControl(nullptr);
  }
  if (IsVisible() != wasVisible) ArrangeFromAutoSizedAncestor();
  if (!IsVisible()) {
    StopAnimatedImage();
    // Invalidate does nothing for a hidden control; the parent repaints the area.
    if (parent_) parent_->Invalidate();
  }
}

// Unlike SetVisible, this does not ask for a new layout itself; it gives up the focus, stops the
// animated image when hidden and invalidates.
void Control::SetInternalVisible(bool visible) {
  internalVisible_ = visible;
  if (!visible && window_ && window_->GetFocusedControl() == this) {
    window_->SetFocusedControl(nullptr);
  }
  if (!IsVisible()) StopAnimatedImage();
  Invalidate();
}

void Control::SetFadeVisible(bool visible) {
  if (visible) {
    animations_.Appear();
  } else {
    animations_.Disappear();
  }
}

void Control::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  // Enabling starts from the normal look, even if the control was hot before it was disabled.
  if (enabled) {
    hotAlpha_ = 0;
    state_ = kControlStateNormal;
  } else {
    state_ = kControlStateDisabled;
  }
  Invalidate();
}

// Normal and hot set the fade level to its two ends, 0 and 255; other states leave it as it was.
void Control::SetState(ControlState state) {
  if (state == kControlStateNormal) hotAlpha_ = 0;
  if (state == kControlStateHot) hotAlpha_ = 255;
  state_ = state;
  Invalidate();
}

void Control::SetFocus() {
  if (!noFocus_ && window_) window_->SetFocusedControl(this);
}

bool Control::HasFadeHot() const { return animations_.GetPlayer(kAnimationFadeHot) != nullptr; }

// True when a hot colour or any of the four kinds of hot image is set. Mouse enter and leave use
// it to skip the fade and repaint when nothing would look different.
bool Control::HasHotAppearance() {
  if (!colors_[kControlStateHot].empty()) return true;
  for (StateImageType type : {kStateImageBackground, kStateImageForeground,
                              kStateImageSelectedBackground, kStateImageSelectedForeground}) {
    if (!images_[type][kControlStateHot].spec.text.empty()) return true;
  }
  return false;
}

// --- events -----------------------------------------------------------------------------------

void Control::AttachEventHandler(EventType type, EventHandler handler) {
  // Empty handlers are dropped here, so RunHandlerList can call each one without a check.
  if (handler) codeHandlers_[type].push_back(std::move(handler));
}

void Control::AttachXmlEventHandler(EventType type, EventHandler handler) {
  if (handler) xmlHandlers_[type].push_back(std::move(handler));
}

void Control::AttachAnimationEndHandler(EventHandler handler) {
  // This map uses InternalMenu as its single key, whatever the animation. DispatchEvent does not
  // read the map, so code that runs these handlers must look them up under the same key.
  if (handler) animationEndHandlers_[EventType::InternalMenu].push_back(std::move(handler));
}

size_t Control::XmlHandlerCount(EventType type) const {
  auto it = xmlHandlers_.find(type);
  return it == xmlHandlers_.end() ? 0 : it->second.size();
}

bool Control::RunHandlerList(const EventHandlerMap& map, EventType type, EventArgs* args,
                             const std::weak_ptr<base::WeakFlag>& alive, bool* ran,
                             bool* destroyed) {
  // No list for the type means go on, with *ran left untouched so the caller can tell this from a
  // list that agreed.
  auto it = map.find(type);
  if (it == map.end()) return true;
  *ran = true;
  // A copy: a handler may attach more handlers, or destroy the control and with it |map|.
  const EventHandlerList handlers = it->second;
  for (const EventHandler& handler : handlers) {
    const bool result = handler(args);
    // Checked before the result, because destruction must be reported even when the handler
    // returned true.
    if (alive.expired()) {
      *destroyed = true;
      return false;
    }
    if (!result) return false;
  }
  return true;
}

bool Control::RunMap(const EventHandlerMap& map, EventArgs* args,
                     const std::weak_ptr<base::WeakFlag>& alive, bool* destroyed) {
  bool result = true;
  bool ran = false;
  result = RunHandlerList(map, args->type, args, alive, &ran, destroyed);
  if (*destroyed) return false;
  // Reset so that it speaks for the All list alone. If the type list returns false and there is no
  // All list, false must stand; if an All list runs and returns true, the event goes on.
  ran = false;
  const bool all = RunHandlerList(map, EventType::All, args, alive, &ran, destroyed);
  if (*destroyed) return false;
  if (ran) result = all;
  return result;
}

void Control::DispatchEvent(EventArgs* args) {
  // Internal events and events bubbled up from another control skip the handler lists, so handlers
  // attached here see only events this control sent itself.
  if (IsInternalEvent(args->type) || args->sender != this) {
    HandleEvent(args);
    return;
  }
  const std::weak_ptr<base::WeakFlag> alive = GetWeakFlag();
  bool destroyed = false;
  // A false result from the code handlers stops both the skin's handlers and the built-in
  // handling.
  if (!RunMap(codeHandlers_, args, alive, &destroyed) || destroyed) return;
  if (!RunMap(xmlHandlers_, args, alive, &destroyed) || destroyed) return;
  HandleEvent(args);
}

void Control::RaiseEvent(EventType type, std::uintptr_t wParam, std::intptr_t lParam,
                         char16_t keyChar, const UiPoint& point, float pressure) {
  EventArgs args;
  args.type = type;
  args.sender = this;
  args.timestamp = EventTickCount();
  // A point of (0, 0) stands for no position given and is replaced by the window's last mouse
  // position.
  args.mousePoint = (point.x == 0 && point.y == 0 && window_) ? window_->GetLastMousePos() : point;
  args.keyChar = keyChar;
  args.wParam = wParam;
  args.lParam = lParam;
  args.pressure = pressure;
  DispatchEvent(&args);
}

// The sender stays the original control, which is how the receiver tells a bubbled event from its
// own.
void Control::Bubble(EventArgs* args) {
  if (parent_) parent_->DispatchEvent(args);
}

namespace {

// Whether |control| is |hover| or one of its ancestors.
bool ContainsHover(const Control* control, Control* hover) {
  for (Control* c = hover; c; c = c->GetParent()) {
    if (c == control) return true;
  }
  return false;
}

platform::CursorKind ToCursorKind(CursorType type, bool enabled) {
  switch (type) {
    case CursorType::Hand:
      return enabled ? platform::CursorKind::kHand : platform::CursorKind::kArrow;
    case CursorType::IBeam:
      return platform::CursorKind::kIBeam;
    case CursorType::Arrow:
      break;
  }
  return platform::CursorKind::kArrow;
}

}  // namespace

// In the switch, return consumes the event, while break leads to the Bubble call at the end. A new
// case must choose between them deliberately.
void Control::HandleEvent(EventArgs* args) {
  const EventType type = args->type;
  if (IsMouseEvent(type) && !mouseEnabled_) {
    Bubble(args);
    return;
  }
  switch (type) {
    case EventType::SetCursor: {
      const int value = static_cast<int>(cursorType_);
      if (value < 0 || value > 2) break;
      if (window_ && window_->native()) {
        window_->native()->SetCursor(ToCursorKind(cursorType_, IsEnabled()));
      }
      return;
    }
    case EventType::InternalSetFocus:
      if (IsEnabled()) {
        hotAlpha_ = 255;
        state_ = kControlStateHot;
        Invalidate();
        focused_ = true;
        Invalidate();
      }
      return;
    case EventType::InternalKillFocus:
      if (IsEnabled()) {
        hotAlpha_ = 0;
        state_ = kControlStateNormal;
        Invalidate();
        focused_ = false;
        Invalidate();
      }
      return;
    case EventType::InternalMenu:
      if (IsEnabled() && contextMenu_) {
        // The internal request becomes a Menu event sent by this control, so it passes through the
        // handler lists. Without a context menu the request bubbles, letting an ancestor offer its
        // own.
        RaiseEvent(EventType::Menu, args->wParam, args->lParam, 0, LastMousePos());
        return;
      }
      break;
    case EventType::MouseEnter:
      // An enter event bubbled from a descendant counts only while the hovered control is this one
      // or lies inside it.
      if (args->sender != this && window_) {
        Control* hover = window_->GetHoverControl();
        if (!hover || !ContainsHover(this, hover)) return;
      }
      {
        const std::weak_ptr<base::WeakFlag> alive = GetWeakFlag();
        OnMouseEnter(args);
        if (alive.expired()) return;
      }
      break;
    case EventType::MouseLeave:
      if (args->sender != this && window_ && window_->GetHoverControl()) {
        // The mouse moved between parts of this control and has not left it, so it stays hot and
        // the event goes no further.
        if (ContainsHover(this, window_->GetHoverControl())) return;
      }
      {
        const std::weak_ptr<base::WeakFlag> alive = GetWeakFlag();
        OnMouseLeave(args);
        if (alive.expired()) return;
      }
      break;
    case EventType::ButtonDown:
    // The second press of a double click is treated as a press, so mouseHeld_ is set and the
    // release that follows activates the control again.
    case EventType::InternalDoubleClick:
      OnButtonDown(args);
      return;
    case EventType::ButtonUp:
      OnButtonUp(args);
      return;
    case EventType::PointerDown:
      if (receivePointer_) {
        OnButtonDown(args);
        return;
      }
      break;
    case EventType::PointerUp:
      if (receivePointer_) {
        OnButtonUp(args);
        return;
      }
      break;
    default:
      break;
  }
  Bubble(args);
}

bool Control::OnMouseEnter(EventArgs*) {
  // Only a normal control turns hot; one that is pushed keeps its state when the mouse comes back.
  if (!IsEnabled() || state_ != kControlStateNormal) return false;
  state_ = kControlStateHot;
  if (HasHotAppearance()) {
    if (AnimationPlayer* player = animations_.GetPlayer(kAnimationFadeHot)) player->Continue();
    Invalidate();
  }
  return true;
}

bool Control::OnMouseLeave(EventArgs*) {
  if (!IsEnabled() || state_ != kControlStateHot) return false;
  state_ = kControlStateNormal;
  if (HasHotAppearance()) {
    if (AnimationPlayer* player = animations_.GetPlayer(kAnimationFadeHot)) player->Reverse();
    Invalidate();
  }
  return true;
}

bool Control::OnButtonDown(EventArgs*) {
  if (!IsEnabled()) return false;
  state_ = kControlStatePushed;
  mouseHeld_ = true;
  Invalidate();
  return true;
}

bool Control::OnButtonUp(EventArgs* args) {
  // A release counts only after a press on this control, so a button pressed elsewhere and
  // released here activates nothing.
  if (!mouseHeld_) return false;
  mouseHeld_ = false;
  // The fade is stopped before hotAlpha_ is set outright below.
  if (AnimationPlayer* player = animations_.GetPlayer(kAnimationFadeHot)) player->Stop();
  Invalidate();
  if (ContainsPoint(args->mousePoint)) {
    // A lifted pointer leaves no hover behind, so the control returns to normal; after a mouse
    // release the cursor is still over it and it stays hot.
    if (args->type == EventType::PointerUp) {
      state_ = kControlStateNormal;
      hotAlpha_ = 0;
    } else {
      state_ = kControlStateHot;
      hotAlpha_ = 255;
    }
    // Called after all state is settled, because activation may run handlers that destroy this
    // control; no member is touched afterwards.
    Activate();
    return true;
  }
  // Releasing outside the control cancels the click: the look is reset and Activate is not called.
  state_ = kControlStateNormal;
  hotAlpha_ = 0;
  return false;
}

// --- animation value callbacks ----------------------------------------------------------------

void Control::SetAlpha(int alpha) {
  // Out-of-range values are clamped, so 300 becomes 255 and -5 becomes 0.
  alpha_ = std::clamp(alpha, 0, 255);
  Invalidate();
}

void Control::SetHotAlpha(int alpha) {
  hotAlpha_ = std::clamp(alpha, 0, 255);
  Invalidate();
}

void Control::SetRenderOffsetX(int x) {
  // Only the drawing offset changes. pos_ stays, so neither the layout nor the area ContainsPoint
  // tests moves with it.
  renderOffset_.x = x;
  Invalidate();
}

void Control::SetRenderOffsetY(int y) {
  renderOffset_.y = y;
  Invalidate();
}

}  // namespace ui
