/*
 * Shows a small text popup near a point in the owner window. Show measures the text, works out a
 * place on the monitor and creates the native window on first use, later moving that same window;
 * the drawing waits for a paint message, when Paint uses the text and width Show stored. Hide
 * keeps the window and the render context for the next Show.
 */
#include "ui/core/tooltip_window.h"

#include <algorithm>

#include "platform/window_constants.h"
#include "platform/window_messages.h"
#include "platform/window_system.h"
#include "ui/core/global_manager.h"

namespace ui {

namespace {

constexpr UiColor kTooltipBackground = 0xFFFFFFE1u;
constexpr UiColor kTooltipBorder = 0xFF767676u;
constexpr UiColor kTooltipText = 0xFF000000u;

}  // namespace

TooltipWindow::TooltipWindow(platform::WindowHandle owner) : owner_(owner) {}

TooltipWindow::~TooltipWindow() = default;

void TooltipWindow::Show(const std::wstring& text, int maxWidth, const UiPoint& anchor) {
  if (text.empty()) {
    Hide();
    return;
  }
  IRenderFactory* factory = GlobalManager::GetRenderFactory();
  if (!factory) return;
  if (!renderContext_) renderContext_ = factory->CreateRenderContext();
  if (!renderContext_) return;
  text_ = text;
  const int wrap = maxWidth > 0 ? maxWidth : kDefaultMaxWidth;
  const UiRect measured =
      renderContext_->MeasureText(text_, GlobalManager::GetDefaultFontId(), 0, wrap);
  textWidth_ = std::min(measured.Width(), wrap);
  const int width = textWidth_ + 2 * kPadding;
  const int height = measured.Height() + 2 * kPadding;

  platform::Point origin{anchor.x, anchor.y + kPointerGap};
  platform::ClientToScreen(owner_, &origin);
  platform::MonitorInfo monitor;
  if (platform::GetMonitorInfoForWindow(owner_, &monitor)) {
    // std::clamp needs its upper bound no lower than its lower one; the max ensures that, and a
    // tooltip wider than the work area starts at its left edge.
    origin.x = std::clamp(origin.x, monitor.work.left,
                          std::max(monitor.work.left, monitor.work.right - width));
    // Flips above the anchor: with the anchor at 1000, a gap of 20 and a height of 30, the top
    // moves from 1020 to 970, so the bottom meets the anchor.
    if (origin.y + height > monitor.work.bottom) origin.y -= height + kPointerGap;
  }
  if (!native_) {
    platform::NativeWindowOptions options;
    options.window_class = "QuellmarchTooltip";
    options.x = origin.x;
    options.y = origin.y;
    options.width = width;
    options.height = height;
    options.style = platform::WS_POPUP;
    options.ex_style = platform::WS_EX_NOACTIVATE | platform::WS_EX_TOOLWINDOW;
    native_ = platform::CreateX11Window(options, this, owner_);
    if (!native_) return;
  } else {
    native_->SetWindowRect({origin.x, origin.y, origin.x + width, origin.y + height});
  }
  // New text may leave the window's size and place unchanged, so a repaint is asked for
  // explicitly.
  native_->Invalidate(native_->GetClientRect());
  platform::ShowWindow(native_->handle(), platform::SW_SHOWNOACTIVATE);
  shown_ = true;
}

void TooltipWindow::Hide() {
  if (!shown_) return;
  shown_ = false;
  if (native_) platform::ShowWindow(native_->handle(), platform::SW_HIDE);
}

platform::LResult TooltipWindow::OnWindowMessage(platform::MessageId message, platform::WParam,
                                                 platform::LParam) {
  if (message == platform::kMsgPaint) Paint();
  return 0;
}

void TooltipWindow::Paint() {
  // A paint message handled before CreateX11Window has returned finds native_ still null and draws
  // nothing.
  if (!native_ || !renderContext_) return;
  const platform::Rect client = native_->GetClientRect();
  renderContext_->Resize(client.width(), client.height());
  const UiRect all{0, 0, client.width(), client.height()};
  renderContext_->DrawColor(all, kTooltipBackground, 255);
  renderContext_->DrawRect(all, 1, kTooltipBorder);
  // Uses the width Show measured, not the client width, so the text area matches the measurement.
  renderContext_->DrawText({kPadding, kPadding, kPadding + textWidth_, client.height() - kPadding},
                           text_, kTooltipText, GlobalManager::GetDefaultFontId(), 0, 255);
  platform::PixelView frame{renderContext_->GetBits(), renderContext_->GetWidth(),
                            renderContext_->GetHeight(), renderContext_->GetWidth() * 4};
  native_->Present(frame, client, 255);
  native_->Validate();
}

}  // namespace ui
