/*
 * Builds a borderless window from a skin and routes its native messages to one virtual handler
 * each. WM_CREATE loads the control tree, installs it as the root, sizes the window to it when a
 * side is automatic and hooks up the caption buttons. Later messages go through a switch: an
 * answered message stops there, and one left unhandled goes on to Window for control events and
 * default handling. With no system frame, the non-client handlers supply the hit-test zones, the
 * maximised bounds and the rounded outline. The object deletes itself at the end of its native
 * window's life, so nothing may use it after that.
 */
#include "ui/core/window_impl_base.h"

#include <algorithm>
#include <memory>

#include "base/logging.h"
#include "base/strings/dpi_manager.h"
#include "base/strings/string_util.h"
#include "platform/window_messages.h"
#include "platform/window_system.h"
#include "ui/core/control.h"
#include "ui/core/shadow_box.h"
#include "ui/core/skin_builder.h"

namespace ui {

namespace {

// Measuring an auto-sized root: no limit worth the name.
constexpr int kUnlimitedSize = 99999;
// Names of the caption buttons OnCreate wires, in this order.
constexpr const wchar_t* kCaptionButtons[] = {L"closebtn", L"minbtn", L"maxbtn", L"restorebtn"};
// WM_DPICHANGED carries the new DPI; 96 is 100 %.
constexpr int kBaseDpi = 96;

}  // namespace

std::uint32_t WindowImplBase::GetClassStyle() const { return platform::CS_DBLCLKS; }

// Reads the live style from the native window, so it needs an existing handle; OnCreate writes the
// result back. An override can add or drop further style bits there.
std::uint32_t WindowImplBase::GetWindowStyle() const {
  const auto style =
      static_cast<std::uint32_t>(platform::GetWindowLongPtr(GetHWND(), platform::GWL_STYLE));
  return style & ~platform::WS_CAPTION;
}

// Declines each message, so registering this window as a filter changes nothing until a subclass
// overrides it.
platform::LResult WindowImplBase::FilterMessage(platform::MessageId, platform::WParam,
                                                platform::LParam, bool& handled) {
  handled = false;
  return 0;
}

platform::LResult WindowImplBase::HandleMessage(platform::MessageId message,
                                                platform::WParam wparam, platform::LParam lparam) {
  using namespace platform;  // NOLINT(google-build-using-namespace): the routing table
  // WM_CREATE skips the |handled| protocol: its result decides whether creation goes on, and
  // Window::HandleMessage does not see it.
  if (message == WM_CREATE) return OnCreate(message, wparam, lparam);
  // Starts true, so a handler that never touches the flag consumes its message. OnNcPaint and
  // OnNcCalcSize rely on this.
  bool handled = true;
  LResult result = 0;
  switch (message) {
    case WM_DESTROY:
      result = OnDestroy(message, wparam, lparam, handled);
      break;
    case WM_SIZE:
      result = OnSize(message, wparam, lparam, handled);
      break;
    case WM_SETFOCUS:
      result = OnSetFocus(message, wparam, lparam, handled);
      break;
    case WM_KILLFOCUS:
      result = OnKillFocus(message, wparam, lparam, handled);
      break;
    case WM_CLOSE:
      result = OnClose(message, wparam, lparam, handled);
      break;
    case WM_GETMINMAXINFO:
      result = OnGetMinMaxInfo(message, wparam, lparam, handled);
      break;
    case WM_WINDOWPOSCHANGING:
      result = OnWindowPosChanging(message, wparam, lparam, handled);
      break;
    case WM_NCCALCSIZE:
      result = OnNcCalcSize(message, wparam, lparam, handled);
      break;
    case WM_NCHITTEST:
      result = OnNcHitTest(message, wparam, lparam, handled);
      break;
    case WM_NCPAINT:
      result = OnNcPaint(message, wparam, lparam, handled);
      break;
    case WM_NCACTIVATE:
      result = OnNcActivate(message, wparam, lparam, handled);
      break;
    case WM_NCLBUTTONDBLCLK:
      result = OnNcLButtonDblClk(message, wparam, lparam, handled);
      break;
    case WM_KEYDOWN:
      result = OnKeyDown(message, wparam, lparam, handled);
      break;
    case WM_CHAR:
      result = OnChar(message, wparam, lparam, handled);
      break;
    case WM_SYSCOMMAND:
      result = OnSysCommand(message, wparam, lparam, handled);
      break;
    case WM_MOUSEMOVE:
      result = OnMouseMove(message, wparam, lparam, handled);
      break;
    case WM_LBUTTONDOWN:
      result = OnLButtonDown(message, wparam, lparam, handled);
      break;
    case WM_LBUTTONUP:
      result = OnLButtonUp(message, wparam, lparam, handled);
      break;
    case WM_MOUSEWHEEL:
      result = OnMouseWheel(message, wparam, lparam, handled);
      break;
    case WM_MOUSEHOVER:
      result = OnMouseHover(message, wparam, lparam, handled);
      break;
    case WM_DPICHANGED:
      result = OnDpiChanged(message, wparam, lparam, handled);
      break;
    default:
      handled = false;
      break;
  }
  // When a handler cleared the flag, its return value is dropped and the base class supplies the
  // answer.
  if (handled) return result;
  return Window::HandleMessage(message, wparam, lparam);
}

// The order matters: Init and the resource path come before the build, the root before
// OnInitWindow, and sizing and button wiring last, so that they see the tree as OnInitWindow left
// it.
platform::LResult WindowImplBase::OnCreate(platform::MessageId, platform::WParam,
                                           platform::LParam) {
  platform::SetWindowLongPtr(GetHWND(), platform::GWL_STYLE, GetWindowStyle());
  Init();
  SetResourcePath(GetSkinDirectory());
  // The file name is appended to the path as the window stores it; no separator is added here.
  const std::wstring skinPath = GetResourcePath() + GetSkinFileName();
  std::unique_ptr<Control> control;
  {
    SkinBuilder builder;
    // Bound weakly, so the callback does not keep a claim on the window. It lets a subclass supply
    // controls for class names the builder does not know.
    CreateControlCallback callback =
        BindWeak([this](const std::wstring& className) { return CreateCustomControl(className); });
    control = builder.Create(skinPath, callback, this);
  }
  if (!control) {
    // Logged, not shown: a message box inside window creation would run a loop of its own.
    QM_LOG(kError, "Skin: Failed to load xml file %s", WideToUtf8(skinPath).c_str());
    // A result of -1 refuses the creation. Create then returns 0 and this object is already
    // deleted.
    return -1;
  }
  // AttachShadow runs after the build because the skin can turn the shadow off. release() gives up
  // the pointer, and SetRoot makes the window the owner of the wrapped or plain root.
  SetRoot(AttachShadow(control.release()));
  // Decoded while the window is set up; once more after the set-up, which may add panels.
  PrefetchVisibleImages();
  OnInitWindow();
  PrefetchVisibleImages();
  // Fetched again rather than kept from above, since OnInitWindow could have installed another
  // root.
  Control* root = GetRoot();
  // One automatic side is enough to measure both. The result is clamped to the root's own limits
  // and then to at least 0, so MoveWindow gets no negative size.
  if (root && (root->GetFixedWidth() == kSizeAuto || root->GetFixedHeight() == kSizeAuto)) {
    UiSize size = root->MeasureSize({kUnlimitedSize, kUnlimitedSize});
    size.cx = std::max(root->ClampWidth(size.cx), 0);
    size.cy = std::max(root->ClampHeight(size.cy), 0);
    platform::MoveWindow(GetHWND(), 0, 0, size.cx, size.cy, false);
  }
  for (const wchar_t* name : kCaptionButtons) {
    Control* button = FindControlByName(name);
    // A skin may leave out any of these buttons, and a control of that name that is not a plain
    // button stays unwired.
    if (!button || !button->IsPlainButton()) continue;
    button->AttachEventHandler(
        EventType::Click, BindWeak([this](EventArgs* args) { return OnCaptionButtonClick(args); }));
  }
  return 0;
}

// One handler serves all four buttons and tells them apart by the sender's name. It returns true
// even for a missing sender or an unknown name.
bool WindowImplBase::OnCaptionButtonClick(EventArgs* args) {
  if (!args || !args->sender) return true;
  const std::wstring& name = args->sender->GetName();
  const platform::WindowHandle handle = GetHWND();
  Control* maxButton = FindControlByName(L"maxbtn");
  Control* restoreButton = FindControlByName(L"restorebtn");
  // The buttons trade places only when the skin has both. With a lone "maxbtn", hiding it would
  // leave no button in its place.
  const bool swap = maxButton && restoreButton;
  if (name == L"closebtn") {
    Close(1);
  } else if (name == L"minbtn") {
    // Sent as a system command instead of calling the platform directly, so the request passes
    // through OnSysCommand, where a subclass can step in.
    platform::SendWindowMessage(handle, platform::WM_SYSCOMMAND, platform::SC_MINIMIZE, 0);
  } else if (name == L"maxbtn") {
    if (swap) {
      maxButton->SetFadeVisible(false);
      restoreButton->SetFadeVisible(true);
    }
    platform::SendWindowMessage(handle, platform::WM_SYSCOMMAND, platform::SC_MAXIMIZE, 0);
  } else if (name == L"restorebtn") {
    if (swap) {
      maxButton->SetFadeVisible(true);
      restoreButton->SetFadeVisible(false);
    }
    platform::SendWindowMessage(handle, platform::WM_SYSCOMMAND, platform::SC_RESTORE, 0);
  }
  return true;
}

// A zero handle means no native window was ever made, so the base handling, which runs the
// window-close handlers, is skipped. The deletion must stay last: no member may be touched after
// it, neither here nor by the caller.
void WindowImplBase::OnWindowDestroyed(platform::WindowHandle handle) {
  if (handle) Window::OnWindowDestroyed(handle);
  if (Control* root = GetRoot()) ForgetControl(root);
  delete this;
}

// Returns 0 without a native window and 1 after restoring a minimised one. Otherwise the answer
// tells whether the window system accepted the request for the foreground.
platform::LResult WindowImplBase::BringToFront() {
  const platform::WindowHandle handle = GetHWND();
  if (!handle) return 0;
  if (platform::IsIconic(handle)) {
    platform::ShowWindow(handle, platform::SW_RESTORE);
    return 1;
  }
  if (!platform::IsWindowVisible(handle)) platform::ShowWindow(handle, platform::SW_SHOW);
  return platform::SetForegroundWindow(handle) ? 1 : 0;
}

void WindowImplBase::SetTitleText(const std::wstring& text) {
  platform::SetWindowText(GetHWND(), WideToUtf8(text));
}

// Lets the close go ahead. An override that leaves |handled| true holds WM_CLOSE back from the
// default handling, and the window stays open.
platform::LResult WindowImplBase::OnClose(platform::MessageId, platform::WParam, platform::LParam,
                                          bool& handled) {
  handled = false;
  return 0;
}

// The object is still whole here; its deletion waits for OnWindowDestroyed.
platform::LResult WindowImplBase::OnDestroy(platform::MessageId, platform::WParam, platform::LParam,
                                            bool& handled) {
  handled = false;
  return 0;
}

// Answers 1 on deactivation (wparam 0), which lets the change go ahead; on activation the result
// is ignored. Keeping the message from the default handling stops it from drawing a caption. A
// minimised window takes the default path.
platform::LResult WindowImplBase::OnNcActivate(platform::MessageId, platform::WParam wparam,
                                               platform::LParam, bool& handled) {
  if (platform::IsIconic(GetHWND())) {
    handled = false;
    return 0;
  }
  return wparam == 0 ? 1 : 0;
}

// Answering 0 without changing the proposed rectangle makes the client area cover the whole
// window, so no room is set aside for a frame.
platform::LResult WindowImplBase::OnNcCalcSize(platform::MessageId, platform::WParam,
                                               platform::LParam, bool&) {
  return 0;
}

// Corrects the bounds of a maximised window on a secondary monitor. The record is changed in place
// and the message then passed on, so later handling sees the new values. Other moves, and those
// without SWP_FRAMECHANGED, are left alone.
platform::LResult WindowImplBase::OnWindowPosChanging(platform::MessageId, platform::WParam,
                                                      platform::LParam lparam, bool& handled) {
  handled = false;
  const platform::WindowHandle handle = GetHWND();
  // NOLINTNEXTLINE(performance-no-int-to-ptr): lparam carries the record's address
  auto* pos = reinterpret_cast<platform::WindowPos*>(lparam);
  if (!pos || !platform::IsZoomed(handle) || !(pos->flags & platform::SWP_FRAMECHANGED)) return 0;
  platform::MonitorInfo info;
  if (!platform::GetMonitorInfoForWindow(handle, &info) || info.primary) return 0;
  // These are desktop coordinates, not monitor-relative ones: a work area from (1920, 0) to (3200,
  // 984) gives position (1920, 0) and size 1280 x 984.
  pos->x = info.work.left;
  pos->y = info.work.top;
  pos->width = info.work.width();
  pos->height = info.work.height();
  return 0;
}

// Consumes the message so that the default handling paints no frame over the skin.
platform::LResult WindowImplBase::OnNcPaint(platform::MessageId, platform::WParam, platform::LParam,
                                            bool&) {
  return 0;
}

// Swallowed, so a double click on the caption band does not reach the default handling, which
// would maximise or restore the window.
platform::LResult WindowImplBase::OnNcLButtonDblClk(platform::MessageId, platform::WParam,
                                                    platform::LParam, bool&) {
  return 0;
}

// Checks the zones from the outside in: shadow, resize margins, caption band, then plain client
// area. The position arrives in screen coordinates and is converted first.
platform::LResult WindowImplBase::OnNcHitTest(platform::MessageId, platform::WParam,
                                              platform::LParam lparam, bool&) {
  using namespace platform;  // NOLINT(google-build-using-namespace): the hit-test codes
  Point point{PointParamX(lparam), PointParamY(lparam)};
  ScreenToClient(GetHWND(), &point);
  const int x = point.x;
  const int y = point.y;
  UiRect r = GetClientRect();
  // Shrinks the area to the visible window. A 428 x 328 client with 14 pixels of shadow on each
  // side leaves (14, 14) to (414, 314).
  if (IsShadowAttached()) {
    const UiRect shadow = GetShadowCorner();
    r = {r.left + shadow.left, r.top + shadow.top, r.right - shadow.right,
         r.bottom - shadow.bottom};
  }
  const UiRect s = GetSizeBox();
  // A maximised window has no resize margins, so only the caption test applies to it.
  if (!IsZoomed(GetHWND())) {
    // With the top edge at 14 and a 4-pixel margin, y from 14 to 17 resizes and a smaller y is
    // shadow. The corners are tested before the plain edge, or they could never be reached.
    if (y < r.top + s.top) {
      if (y < r.top) return HTCLIENT;
      if (x >= r.left && x < r.left + s.left) return HTTOPLEFT;
      if (x > r.right - s.right && x <= r.right) return HTTOPRIGHT;
      return HTTOP;
    }
    // The mirror case counts the edge itself as margin: with the bottom at 314 and a margin of 4,
    // y from 311 to 314 resizes.
    if (y > r.bottom - s.bottom) {
      if (y > r.bottom) return HTCLIENT;
      if (x >= r.left && x < r.left + s.left) return HTBOTTOMLEFT;
      if (x > r.right - s.right && x <= r.right) return HTBOTTOMRIGHT;
      return HTBOTTOM;
    }
    // Here y lies between the two bands, so only the left and right margins are left to test.
    if (x < r.left + s.left) return x < r.left ? HTCLIENT : HTLEFT;
    if (x > r.right - s.right) return x > r.right ? HTCLIENT : HTRIGHT;
  }
  const UiRect c = GetCaptionRect();
  // The caption's left and right are insets from the sides, but its top and bottom are both
  // measured from the top edge. With r.top 14, top 0 and bottom 36, the band covers y from 14 to
  // 49.
  if (x >= r.left + c.left && x < r.right - c.right && y >= r.top + c.top && y < r.top + c.bottom) {
    Control* control = FindControlAt({x, y});
    // Controls that need the mouse, such as buttons in the band, stay client area so that they get
    // their clicks; the rest of the band drags the window.
    if (control && !control->KeepsCaptionMouse()) return HTCAPTION;
  }
  return HTCLIENT;
}

platform::LResult WindowImplBase::OnGetMinMaxInfo(platform::MessageId, platform::WParam,
                                                  platform::LParam lparam, bool& handled) {
  handled = false;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): lparam carries the record's address
  auto* info = reinterpret_cast<platform::MinMaxInfo*>(lparam);
  if (!info) return 0;
  platform::MonitorInfo monitor;
  if (platform::GetMonitorInfoForWindow(GetHWND(), &monitor)) {
    // The position is relative to the monitor: a work area starting at 1980 on a monitor starting
    // at 1920 gives 60.
    info->max_position = {monitor.work.left - monitor.monitor.left,
                          monitor.work.top - monitor.monitor.top};
    info->max_size = {monitor.work.width(), monitor.work.height()};
  }
  const UiRect shadow = GetShadowCorner();
  const int padX = shadow.left + shadow.right;
  const int padY = shadow.top + shadow.bottom;
  const UiSize maxSize = GetMaxSize();
  const UiSize minSize = GetMinSize();
  // A limit of 0 counts as unset, and so does one that equals the shadow padding alone. With 14
  // pixels on both sides padX is 28, so 28 is skipped and 828 is written.
  if (maxSize.cx != 0 && maxSize.cx != padX) info->max_track_size.x = maxSize.cx;
  if (maxSize.cy != 0 && maxSize.cy != padY) info->max_track_size.y = maxSize.cy;
  if (minSize.cx != 0 && minSize.cx != padX) info->min_track_size.x = minSize.cx;
  if (minSize.cy != 0 && minSize.cy != padY) info->min_track_size.y = minSize.cy;
  return 0;
}

platform::LResult WindowImplBase::OnMouseWheel(platform::MessageId, platform::WParam,
                                               platform::LParam, bool& handled) {
  handled = false;
  return 0;
}

platform::LResult WindowImplBase::OnMouseHover(platform::MessageId, platform::WParam,
                                               platform::LParam, bool& handled) {
  handled = false;
  return 0;
}

platform::LResult WindowImplBase::OnDpiChanged(platform::MessageId, platform::WParam wparam,
                                               platform::LParam, bool& handled) {
  handled = false;
  DpiManager& dpi = DpiManager::Instance();
  if (dpi.IsAdaptDpi()) {
    // The low word holds the horizontal DPI: 144 * 100 / 96 gives 150 percent. The scale must be
    // set before RescaleShadow, which computes the padding from it.
    dpi.SetScale(static_cast<int>((wparam & 0xFFFF) * 100 / kBaseDpi));
    RescaleShadow();
  }
  return 0;
}

// Recuts the rounded outline to the new size, taken from the window rectangle and not from the
// message. Minimised windows and skins without a round corner keep the region they have.
platform::LResult WindowImplBase::OnSize(platform::MessageId, platform::WParam, platform::LParam,
                                         bool& handled) {
  handled = false;
  const UiSize corner = GetRoundCorner();
  const platform::WindowHandle handle = GetHWND();
  if (platform::IsIconic(handle) || (corner.cx == 0 && corner.cy == 0)) return 0;
  platform::Rect rect;
  if (!platform::GetWindowRect(handle, &rect)) return 0;
  // The region is relative to the window, so it starts at (0, 0); a 400 x 300 window gets the
  // rectangle (0, 0, 401, 301).
  platform::SetWindowRegion(
      handle, platform::MakeRoundRectRegion({0, 0, rect.width() + 1, rect.height() + 1}, corner.cx,
                                            corner.cy));
  return 0;
}

platform::LResult WindowImplBase::OnChar(platform::MessageId, platform::WParam, platform::LParam,
                                         bool& handled) {
  handled = false;
  return 0;
}

// SC_CLOSE becomes WM_CLOSE at once, without the fade of Close. Since |handled| stays true, the
// method must itself do what the base would have done for the other commands: offer them to the
// event translation, then to the default procedure.
platform::LResult WindowImplBase::OnSysCommand(platform::MessageId message, platform::WParam wparam,
                                               platform::LParam lparam, bool&) {
  if ((wparam & platform::kSysCommandMask) == platform::SC_CLOSE) {
    platform::SendWindowMessage(GetHWND(), platform::WM_CLOSE, 0, 0);
    return 0;
  }
  bool translated = false;
  const platform::LResult result = TranslateMessageToEvents(message, wparam, lparam, translated);
  if (translated) return result;
  return DefaultProcedure(message, wparam, lparam);
}

// Runs before the event translation, so an override that leaves |handled| true keeps the key from
// the controls.
platform::LResult WindowImplBase::OnKeyDown(platform::MessageId, platform::WParam, platform::LParam,
                                            bool& handled) {
  handled = false;
  return 0;
}

platform::LResult WindowImplBase::OnKillFocus(platform::MessageId, platform::WParam,
                                              platform::LParam, bool& handled) {
  handled = false;
  return 0;
}

platform::LResult WindowImplBase::OnSetFocus(platform::MessageId, platform::WParam,
                                             platform::LParam, bool& handled) {
  handled = false;
  return 0;
}

// An override that consumes the press also keeps Window from updating its focus and capture state
// for it.
platform::LResult WindowImplBase::OnLButtonDown(platform::MessageId, platform::WParam,
                                                platform::LParam, bool& handled) {
  handled = false;
  return 0;
}

platform::LResult WindowImplBase::OnLButtonUp(platform::MessageId, platform::WParam,
                                              platform::LParam, bool& handled) {
  handled = false;
  return 0;
}

// Consuming moves here stops the window's hover tracking too, because the message then never
// reaches Window.
platform::LResult WindowImplBase::OnMouseMove(platform::MessageId, platform::WParam,
                                              platform::LParam, bool& handled) {
  handled = false;
  return 0;
}

}  // namespace ui
