#include "ui/core/window.h"

#include <algorithm>

#include "base/strings/dpi_manager.h"
#include "base/strings/string_util.h"
#include "platform/window_messages.h"
#include "ui/core/control.h"
#include "ui/core/global_manager.h"
#include "ui/core/layout.h"
#include "ui/resource/language_table.h"

namespace ui {

namespace {

platform::Rect ToPlatform(const UiRect& r) { return {r.left, r.top, r.right, r.bottom}; }
UiRect FromPlatform(const platform::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Measuring an auto-sized root: no limit worth the name.
constexpr int kUnlimitedSize = 99999;

Control* RegisterName(Control* control, void* data) {
  auto* names = static_cast<std::map<std::wstring, Control*>*>(data);
  if (!control->GetName().empty()) (*names)[control->GetName()] = control;
  return nullptr;  // visit everything
}

Control* FirstNeedingArrange(Control* control, void*) {
  return control->NeedsArrange() ? control : nullptr;
}

Control* ContainsPointVisitor(Control* control, void* data) {
  const UiPoint* point = static_cast<const UiPoint*>(data);
  const UiRect pos = control->GetPos(true);
  return point->x >= pos.left && point->x < pos.right && point->y >= pos.top &&
                 point->y < pos.bottom
             ? control
             : nullptr;
}

}  // namespace

Window::Window() {
  shadowPadding_ = unscaledPadding_;
  DpiManager::Instance().ScaleRect(shadowPadding_);
  savedPadding_ = shadowPadding_;
}

Window::~Window() {
  QM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  // Nothing may call back into a window on its way out.
  DropWeakFlag();
  DeletePendingControls();
  root_.reset();
  classMap_.clear();
  optionGroups_.clear();
  if (inWindowList_) GlobalManager::RemoveWindow(this);
}

platform::WindowHandle Window::Create(platform::WindowHandle parent, const std::wstring& title,
                                      std::uint32_t /*style*/, std::uint32_t /*exStyle*/,
                                      bool layered, const WindowRect& rect) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (native_) return 0;
  platform::NativeWindowOptions options;
  options.title = WideToUtf8(title);
  options.window_class = GetWindowClassName();
  options.x = rect.left;
  options.y = rect.top;
  options.width = rect.right > rect.left ? rect.right - rect.left : 640;
  options.height = rect.bottom > rect.top ? rect.bottom - rect.top : 400;
  native_ = platform::CreateX11Window(options, this, parent);
  if (!native_) return 0;
  layered_ = layered;
  title_ = title;
  ownsItself_ = true;
  Init();
  OnInitWindow();
  return native_->handle();
}

bool Window::CreateHeadless(int width, int height) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (native_) return false;
  platform::NativeWindowOptions options;
  options.width = width;
  options.height = height;
  native_ = platform::CreateHeadlessWindow(options, this);
  if (!native_) return false;
  Init();
  OnInitWindow();
  return true;
}

void Window::Init() {
  if (IRenderFactory* factory = GlobalManager::GetRenderFactory()) {
    renderContext_ = factory->CreateRenderContext();
  }
  GlobalManager::AddWindow(this);
  inWindowList_ = true;
}

void Window::CenterWindow() {
  if (!native_) return;
  const platform::Rect work = native_->GetWorkArea();
  const platform::Rect window = native_->GetWindowRect();
  const int x = (work.left + work.right) / 2 - window.width() / 2;
  const int y = (work.top + work.bottom) / 2 - window.height() / 2;
  native_->SetWindowRect({x, y, x + window.width(), y + window.height()});
}

void Window::ShowWindow(bool show, bool takeFocus) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  const platform::WindowHandle handle = GetHWND();
  if (!handle) return;
  if (!show) {
    platform::HideWindow(handle);
  } else if (takeFocus) {
    platform::BringWindowToFront(handle);
  } else {
    platform::ShowWindow(handle);
  }
}

void Window::Close(int result) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (closing_ || !native_) return;
  closing_ = true;
  closeResult_ = result;
  native_->PostToSelf(kMsgClose, 0, 0);
}

platform::LResult Window::HandleMessage(platform::MessageId, platform::WParam, platform::LParam) {
  return 0;
}

platform::LResult Window::OnWindowMessage(platform::MessageId message, platform::WParam wparam,
                                          platform::LParam lparam) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (message == UIMSG_DELETE_PENDING_CONTROLS) {
    DeletePendingControls();
    return 0;
  }
  if (message == platform::kMsgPaint) {
    OnPaint();
    return 0;
  }
  if (message != kMsgClose) return HandleMessage(message, wparam, lparam);
  OnClose();
  GlobalManager::RemoveWindow(this);
  inWindowList_ = false;
  native_.reset();
  if (ownsItself_) {
    // Nothing may touch the object after this: the window owns itself.
    delete this;
  }
  return 0;
}

// --- the control tree -------------------------------------------------------------------------

bool Window::SetRoot(Control* root) {
  SetFocusedControl(nullptr);
  keyDown_ = underMouse_ = hover_ = pressed_ = touch_ = pointer_ = nullptr;
  if (root_) {
    Control* old = root_.release();
    old->SetWindowAndParent(this, nullptr, false);
    AddPendingDelete(old);
    PostMessage(UIMSG_DELETE_PENDING_CONTROLS);
  }
  root_.reset(root);
  needsArrange_ = true;
  fadeInPending_ = true;
  if (!root) return false;
  root->SetWindowAndParent(this, root->GetParent(), true);
  RegisterControlNames(root);
  return true;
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
  for (Control** slot :
       {&focused_, &keyDown_, &underMouse_, &hover_, &pressed_, &touch_, &pointer_}) {
    if (*slot == control) *slot = nullptr;
  }
  // Only the entry that names this control: a namesake registered later stays findable.
  auto it = nameMap_.find(control->GetName());
  if (it != nameMap_.end() && it->second == control) nameMap_.erase(it);
}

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

// --- input state ------------------------------------------------------------------------------

void Window::SetFocusedControl(Control* control) {
  if (control == focused_) return;
  if (focused_) {
    Control* old = focused_;
    const std::weak_ptr<base::WeakFlag> oldAlive = old->GetWeakFlag();
    EventArgs kill;
    kill.type = EventType::InternalKillFocus;
    kill.sender = old;
    kill.timestamp = EventTickCount();
    old->DispatchEvent(&kill);
    focused_ = nullptr;
    if (!oldAlive.expired()) old->RaiseEvent(EventType::KillFocus, 0, 0, 0, lastMousePos_);
  }
  if (control && control->GetWindow() == this && control->IsVisible() && control->IsEnabled()) {
    focused_ = control;
    EventArgs set;
    set.type = EventType::InternalSetFocus;
    set.sender = control;
    set.timestamp = EventTickCount();
    control->DispatchEvent(&set);
    if (focused_) focused_->RaiseEvent(EventType::SetFocus, 0, 0, 0, lastMousePos_);
  }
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

void Window::ArrangeIfNeeded() {
  if (!needsArrange_) return;
  needsArrange_ = false;
  const UiRect client = GetClientRect();
  if (client.IsEmpty()) return;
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
  if (!native_ || !root_ || native_->IsMinimized()) {
    if (native_) native_->Validate();
    return;
  }
  if (needsArrange_ && root_->NeedsArrange() &&
      (root_->GetFixedWidth() == kSizeAuto || root_->GetFixedHeight() == kSizeAuto)) {
    UiSize size = root_->MeasureSize({kUnlimitedSize, kUnlimitedSize});
    size.cx = root_->ClampWidth(size.cx);
    size.cy = root_->ClampHeight(size.cy);
    const platform::Rect outer = native_->GetWindowRect();
    native_->SetWindowRect({outer.left, outer.top, outer.left + std::max(size.cx, 0),
                            outer.top + std::max(size.cy, 0)});
  }
  platform::Rect update = native_->GetUpdateRect();
  if (update.IsEmpty() && !fadeInPending_) return;
  ArrangeIfNeeded();
  fadeInPending_ = false;
  const platform::Rect client = native_->GetClientRect();
  if (!renderContext_) {
    native_->Validate();
    return;
  }
  if (renderContext_->Resize(client.width(), client.height())) {
    renderContext_->SetRenderTransparent(!shadowAttached_);
    update = client;
  }
  const UiRect damage = FromPlatform(update);
  if (layered_) renderContext_->ClearAlpha(damage, 0);
  renderContext_->Save();
  renderContext_->SetClip(damage);
  root_->Paint(renderContext_.get(), damage);
  root_->PaintChildren(renderContext_.get(), damage);
  renderContext_->Restore();
  platform::PixelView frame;
  frame.data = renderContext_->GetBits();
  frame.width = renderContext_->GetWidth();
  frame.height = renderContext_->GetHeight();
  frame.stride = frame.width * 4;
  native_->Present(frame, update, windowAlpha_);
  native_->Validate();
}

void Window::PaintAll() {
  if (!native_) return;
  native_->Invalidate(native_->GetClientRect());
  OnPaint();
}

void Window::SetResourcePath(const std::wstring& path) {
  resourcePath_ = path;
  if (!resourcePath_.empty() && resourcePath_.back() != L'\\' && resourcePath_.back() != L'/') {
    resourcePath_ += L'\\';
  }
}

void Window::SetInitialSize(int cx, int cy, bool scale) {
  if (scale) {
    cx = DpiManager::Instance().ScaleValue(cx);
    cy = DpiManager::Instance().ScaleValue(cy);
  }
  if (shadowAttached_) {
    cx += shadowPadding_.left + shadowPadding_.right;
    cy += shadowPadding_.top + shadowPadding_.bottom;
  }
  if (initialSize_.cx != 0 && initialSize_.cy != 0) previousInitialSize_ = initialSize_;
  initialSize_ = {cx, cy};
  if (!root_ && native_) {
    const platform::Rect outer = native_->GetWindowRect();
    native_->SetWindowRect({outer.left, outer.top, outer.left + cx, outer.top + cy});
  }
}

void Window::SetTitle(const std::wstring& title) {
  title_ = title;
  if (native_) native_->SetTitle(WideToUtf8(title));
}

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
    if (shadowAttached_) {
      if (size.cx != 0) size.cx += shadowPadding_.left + shadowPadding_.right;
      if (size.cy != 0) size.cy += shadowPadding_.top + shadowPadding_.bottom;
    }
    (name == L"mininfo" ? minSize_ : maxSize_) = size;
  } else if (name == L"shadowattached") {
    shadowAttached_ = value == L"true";
  } else if (name == L"shadowimage") {
    shadowImage_ = value;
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
