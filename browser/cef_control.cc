#include "browser/cef_control.h"

#include <algorithm>
#include <memory>

#include "base/logging.h"
#include "platform/window_system.h"
#include "ui/core/window.h"

namespace web_comp {

CefControl::CefControl() = default;

CefControl::~CefControl() {
  if (handler_) {
    if (handler_->GetBrowser()) {
      handler_->CloseAllBrowser();
    } else {
      // Still being made: the browser would arrive for nobody and stay open until shutdown. The
      // handler runs its queue when it arrives, and is alive while it does.
      BrowserHandler* handler = handler_.get();
      handler_->QueueUntilCreated([handler] { handler->CloseAllBrowser(); });
    }
    // The runtime may hold the handler longer than the control lives: from here on it reports to
    // nobody. Clearing the delegate waits for a call already inside this control.
    handler_->SetHostWindow(0);
    handler_->SetHandlerDelegate(nullptr);
    handler_->SetCursorCallback(nullptr);
  }
  RemoveFilterFrom(filter_window_);
  view_dc_.Reset();
  popup_dc_.Reset();
}

// --- attaching to a window -----------------------------------------------------------------

void CefControl::Init() {
  if (!handler_) {
    AddFilterTo(GetWindow());
    // The bridge is there before the handler can report a page call to this control.
    if (!bridge_) bridge_ = std::make_shared<CefJSBridge>();
    handler_ = new BrowserHandler();
    handler_->SetHostWindow(GetWindow() ? GetWindow()->GetHWND() : 0);
    handler_->SetHandlerDelegate(this);
    handler_->SetCursorCallback(BindWeak([this](cef_cursor_type_t type) { OnPageCursor(type); }));
    CreateBrowserInstance();
  }
  if (!bridge_) bridge_ = std::make_shared<CefJSBridge>();
  OnInit();
}

void CefControl::SetWindowAndParent(ui::Window* window, ui::Box* parent, bool init) {
  if (!handler_) {
    ui::Control::SetWindowAndParent(window, parent, init);
    return;
  }
  RemoveFilterFrom(filter_window_);
  ui::Control::SetWindowAndParent(window, parent, init);
  AddFilterTo(window);
  handler_->SetHostWindow(window ? window->GetHWND() : 0);
}

void CefControl::AddFilterTo(ui::Window* window) {
  if (!window) return;
  window->AddMessageFilter(this);
  filter_window_ = window;
}

void CefControl::RemoveFilterFrom(ui::Window* window) {
  if (!window) return;
  window->RemoveMessageFilter(this);
  if (window == filter_window_) filter_window_ = nullptr;
}

void CefControl::CreateBrowserInstance() {
  if (!handler_ || handler_->GetBrowser()) return;
  CefWindowInfo info;
  info.SetAsWindowless(nullptr, transparent_painting_);
  CefBrowserSettings settings;
  if (!CefBrowserHost::CreateBrowser(info, handler_.get(), CefString(), settings)) {
    QM_LOG(kWarning, "%s", "the browser runtime is not running: the web view stays empty");
  }
}

// --- position, visibility, focus -----------------------------------------------------------

void CefControl::SetPos(const ui::UiRect& rect) {
  ui::Control::SetPos(rect);
  if (!handler_) return;
  const ui::UiRect pos = GetPos(true);
  handler_->SetViewRect(ViewRect{pos.left, pos.top, pos.right, pos.bottom});
}

void CefControl::WasHidden(bool hidden) {
  if (CefRefPtr<CefBrowser> browser = GetBrowser()) browser->GetHost()->WasHidden(hidden);
}

void CefControl::SetFadeVisible(bool visible) {
  ui::Control::SetFadeVisible(visible);
  WasHidden(!visible);
}

void CefControl::SetInternalVisible(bool visible) {
  ui::Control::SetInternalVisible(visible);
  WasHidden(!visible);
}

void CefControl::HandleEvent(ui::EventArgs* args) {
  if (CefRefPtr<CefBrowser> browser = GetBrowser()) {
    if (args->type == ui::EventType::InternalSetFocus) browser->GetHost()->SendFocusEvent(true);
    if (args->type == ui::EventType::InternalKillFocus) browser->GetHost()->SendFocusEvent(false);
  }
  ui::Control::HandleEvent(args);
}

bool CefControl::AttachDevTools(ui::Control* /*view*/) {
  // No developer-tools front end exists over the runtime's pipe: nothing is attached, so the
  // flag stays false and nobody is told the tools became visible.
  return true;
}

// --- painting ------------------------------------------------------------------------------

namespace {

constexpr int kOpaqueAlpha = 255;

}  // namespace

void CefControl::OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
                         const std::vector<CefRect>& dirty_rects, const void* buffer, int width,
                         int height) {
  if (!buffer) return;
  // Pixels handed in by address are valid during this call only: copied once into a frame.
  auto frame = std::make_shared<cef_runtime::PaintFrame>();
  if (width > 0 && height > 0) {
    frame->width = width;
    frame->height = height;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    frame->pixels.assign(bytes, bytes + static_cast<size_t>(width) * height * 4);
  }
  OnPaintFrame(browser, type, dirty_rects, frame);
}

void CefControl::OnPaintFrame(CefRefPtr<CefBrowser>, cef_paint_element_type_t type,
                              const std::vector<CefRect>&,
                              const cef_runtime::PaintFramePtr& frame) {
  if (!frame) return;
  if (frame->width <= 0 || frame->height <= 0) {
    QM_LOG(kWarning, "empty browser frame (%d x %d) dropped", frame->width, frame->height);
    (type == PET_VIEW ? view_dc_ : popup_dc_).Reset();
    return;
  }
  if (type == PET_VIEW) {
    const cef_runtime::PaintFrame* shown = view_dc_.frame();
    const bool follows_shown = shown && frame->follows != 0 && frame->follows == shown->id &&
                               frame->width == shown->width && frame->height == shown->height;
    if (view_dc_.Take(frame) && follows_shown) {
      InvalidateChangedArea(frame->changed);
      return;
    }
  } else if (type == PET_POPUP) {
    if (!view_dc_.IsValid() || popup_rect_.width <= 0 || popup_rect_.height <= 0) return;
    popup_dc_.Take(frame);
  }
  Invalidate();
}

void CefControl::InvalidateChangedArea(const cef_runtime::FrameArea& changed) {
  if (changed.IsEmpty()) return;
  // A kept layer or a moved paint would need more than the area: the whole control then.
  if (!GetWindow() || IsCached() || GetRenderOffset().x != 0 || GetRenderOffset().y != 0) {
    Invalidate();
    return;
  }
  if (!IsVisible()) return;
  const ui::UiRect pos = GetPos(true);
  ui::UiRect area =
      ui::UiRect{pos.left + changed.x, pos.top + changed.y, pos.left + changed.x + changed.width,
                 pos.top + changed.y + changed.height}
          .Intersection(pos);
  if (area.IsEmpty()) return;
  const ui::UiPoint scrolled = GetAncestorScrollOffset();
  area.left -= scrolled.x;
  area.right -= scrolled.x;
  area.top -= scrolled.y;
  area.bottom -= scrolled.y;
  GetWindow()->InvalidateRect(area);
}

void CefControl::OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) {
  if (show) return;
  popup_rect_ = CefRect();
  // Where the pop-up was, the page shows again even when its next frame changes nothing.
  Invalidate();
  if (browser) browser->GetHost()->Invalidate(PET_VIEW);
}

void CefControl::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  CefControlBase::OnBeforeClose(browser);
  if (GetBrowser()) return;  // another browser of the control still draws
  view_dc_.Reset();
  popup_dc_.Reset();
  popup_rect_ = CefRect();
  Invalidate();
}

void CefControl::OnPopupSize(CefRefPtr<CefBrowser>, const CefRect& rect) {
  if (rect.width > 0 && rect.height > 0) popup_rect_ = rect;
}

void CefControl::Paint(ui::IRenderContext* rc, const ui::UiRect& paint_rect) {
  ui::Control::Paint(rc, paint_rect);
  if (!rc || !GetBrowser()) return;
  const ui::UiRect pos = GetPos(true);
  // The render layer's copy writes transparent pixels wherever its source has none, so every
  // blit stays inside both the control and the bitmap.
  if (view_dc_.IsValid()) {
    const int w = std::min(pos.Width(), view_dc_.GetWidth());
    const int h = std::min(pos.Height(), view_dc_.GetHeight());
    if (w > 0 && h > 0) rc->BitBlt(pos.left, pos.top, w, h, view_dc_.GetSurface(), 0, 0);
  }
  if (popup_rect_.width > 0 && popup_rect_.height > 0 && popup_dc_.IsValid()) {
    const int dx = std::max(popup_rect_.x, 0);
    const int dy = std::max(popup_rect_.y, 0);
    const int sx = std::max(-popup_rect_.x, 0);
    const int sy = std::max(-popup_rect_.y, 0);
    const int w = std::min({popup_rect_.width, popup_dc_.GetWidth() - sx, pos.Width() - dx});
    const int h = std::min({popup_rect_.height, popup_dc_.GetHeight() - sy, pos.Height() - dy});
    if (w > 0 && h > 0) {
      rc->BitBlt(pos.left + dx, pos.top + dy, w, h, popup_dc_.GetSurface(), sx, sy);
    }
  }
}

bool CefControl::DrawsOnlyThePage() {
  if (IsCached() || GetRenderOffset().x != 0 || GetRenderOffset().y != 0 || borderRound_.cx > 0 ||
      borderRound_.cy > 0 || !bkColor_.empty() || !bkImage_.spec.file.empty() ||
      !borderColor_.empty() || (popup_rect_.width > 0 && popup_rect_.height > 0)) {
    return false;
  }
  for (ui::ControlState state : {ui::kControlStateNormal, ui::kControlStateHot,
                                 ui::kControlStatePushed, ui::kControlStateDisabled}) {
    if (!colors_[state].empty()) return false;
  }
  return !images_.FirstAvailableImage(ui::kStateImageBackground) &&
         !images_.FirstAvailableImage(ui::kStateImageForeground);
}

void CefControl::PaintComposited(ui::IRenderContext* rc, const ui::UiRect& paint_rect) {
  const int alpha = GetAlpha();
  if (alpha <= 0 || alpha >= kOpaqueAlpha || !rc || !DrawsOnlyThePage()) {
    ui::Control::PaintComposited(rc, paint_rect);
    return;
  }
  // A translucent control is painted into a layer of its own, which is then blended onto the
  // window: a fresh layer the size of the view cleared, the page copied in and blended, every
  // frame. A control that shows nothing but the page gets the same pixels when the page itself
  // is blended onto the window at the control's alpha, in one pass over the frame.
  if (!GetBrowser() || !view_dc_.IsValid()) return;
  const ui::UiRect pos = GetPos(true);
  const ui::UiRect frame{pos.left, pos.top, pos.left + view_dc_.GetWidth(),
                         pos.top + view_dc_.GetHeight()};
  const ui::UiRect area = paint_rect.Intersection(pos).Intersection(frame);
  if (area.IsEmpty()) return;
  rc->AlphaBlend(area.left, area.top, area.Width(), area.Height(), view_dc_.GetSurface(),
                 area.left - pos.left, area.top - pos.top, area.Width(), area.Height(),
                 static_cast<uint8_t>(alpha));
}

// --- cursor --------------------------------------------------------------------------------

const char* CefControl::CursorName(cef_cursor_type_t type) {
  switch (type) {
    case CT_CROSS:
      return "crosshair";
    case CT_HAND:
      return "pointer";
    case CT_IBEAM:
      return "text";
    case CT_WAIT:
      return "wait";
    case CT_HELP:
      return "help";
    case CT_EASTWESTRESIZE:
      return "ew-resize";
    case CT_NORTHSOUTHRESIZE:
      return "ns-resize";
    case CT_MOVE:
      return "move";
    case CT_PROGRESS:
      return "progress";
    case CT_NOTALLOWED:
      return "not-allowed";
    case CT_GRAB:
      return "grab";
    case CT_GRABBING:
      return "grabbing";
    case CT_NONE:
      return "none";
    case CT_POINTER:
    default:
      return "default";
  }
}

void CefControl::OnPageCursor(cef_cursor_type_t type) {
  page_cursor_ = type;
  if (pointer_over_) ShowPageCursor();
}

void CefControl::ShowPageCursor() {
  const platform::WindowHandle window = GetWindow() ? GetWindow()->GetHWND() : 0;
  if (window) platform::SetWindowCursorByName(window, CursorName(page_cursor_));
}

}  // namespace web_comp
