/*
 * Creates a small window that is shown without activation, places it by the panel and rewrites its
 * three labels on demand. ShowBeside runs the whole sequence: create, measure both windows, take
 * off their shadows, let PlaceBeside work out the spot, then move, show and fill. The closed
 * callback is swapped for null before it is called, so whichever of Close and the destructor comes
 * first runs it and the other finds nothing.
 */
#include "Launcher/forms/predlc_popup_form.h"

#include <algorithm>
#include <utility>

#include "Launcher/model/launcher_model.h"
#include "base/strings/dpi_manager.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "platform/window_constants.h"
#include "platform/window_system.h"
#include "ui/controls/label.h"
#include "ui/core/global_manager.h"

namespace {

// What the labels show before the first report.
constexpr wchar_t kInitialSize[] = L"(0.00GB/0.00GB)";
constexpr wchar_t kInitialTime[] = L"00:00:00";
constexpr wchar_t kInitialSpeed[] = L"0.00MB/S";

// A rectangle less a window's shadow margins.
platform::Rect WithoutShadow(platform::Rect rect, const ui::UiRect& shadow) {
  rect.left += shadow.left;
  rect.top += shadow.top;
  rect.right -= shadow.right;
  rect.bottom -= shadow.bottom;
  return rect;
}

}  // namespace

PreDlcPopupForm::~PreDlcPopupForm() {
  // Covers a window that is destroyed without a Close; after a Close the callback is already
  // empty.
  if (closed_) std::exchange(closed_, nullptr)();
}

// Works on plain rectangles and touches no window. The place is first taken from the main window
// and then forced onto the screen, so the screen wins over the margin.
platform::Point PreDlcPopupForm::PlaceBeside(const platform::Rect& main, int anchor_top,
                                             const platform::Rect& popup, int margin,
                                             const platform::Rect& screen) {
  const int w = popup.width();
  const int h = popup.height();
  // With main.right 1000, a width of 200 and a margin of 5, x is 795 and the popup ends at 995.
  // Too little room on the left gives 0.
  int x = main.right - w < margin ? 0 : main.right - w - margin;
  // With main.top 100, anchor_top 400, a margin of 5 and a height of 80, y is 415, so the popup
  // ends at 495, 5 above the panel's top at 500.
  int y = std::max(0, main.top + anchor_top - margin - h);
  // On the screen whatever the main window does: a window half off the top or the right edge
  // would carry the popup off it too.
  x = std::clamp(x, screen.left, std::max(screen.left, screen.right - w));
  // The inner max keeps the upper bound from falling below the lower one, which clamp requires. A
  // popup taller than the screen therefore starts at the screen's top.
  y = std::clamp(y, screen.top, std::max(screen.top, screen.bottom - h));
  return {x, y};
}

PreDlcPopupForm* PreDlcPopupForm::ShowBeside(ui::Control* anchor, const std::wstring& size,
                                             const std::wstring& time, const std::wstring& speed) {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  const platform::WindowHandle main_handle = LauncherModel::Instance().mainWindow();
  ui::Window* main = ui::GlobalManager::FindWindow(main_handle);
  if (!main_handle || !main) return nullptr;
  auto* popup = new PreDlcPopupForm;
  // Shown without activation: hovering must not take the keyboard from the main window.
  if (!popup->Create(main_handle, L"PreDlcPopupForm", platform::WS_POPUP,
                     platform::WS_EX_NOACTIVATE, true, ui::WindowRect{})) {
    return nullptr;  // the failed window has deleted itself
  }
  platform::Rect popup_rect;
  platform::Rect main_rect;
  platform::GetWindowRect(popup->GetHWND(), &popup_rect);
  platform::GetWindowRect(main_handle, &main_rect);
  // The margin is meant between the visible edges, so the shadows come off both rectangles before
  // placing.
  popup_rect = WithoutShadow(popup_rect, popup->GetShadowCorner());
  main_rect = WithoutShadow(main_rect, main->GetShadowCorner());
  // Without an anchor the popup is placed as if the panel began at the main window's top.
  const int anchor_top = anchor ? anchor->GetPos().top : 0;
  platform::MonitorInfo monitor;
  // Used when the monitor cannot be read: a square of 32768 from the origin, which still keeps
  // coordinates from going negative.
  platform::Rect screen{0, 0, 1 << 15, 1 << 15};
  if (platform::GetMonitorInfoForWindow(main_handle, &monitor)) screen = monitor.monitor;
  const platform::Point at = PlaceBeside(main_rect, anchor_top, popup_rect,
                                         ui::DpiManager::Instance().ScaleValue(kMargin), screen);
  // Moved while still hidden, so it does not appear first at the place where it was created.
  platform::MoveWindow(popup->GetHWND(), at.x, at.y, popup_rect.width(), popup_rect.height(),
                       false);
  popup->ShowWindow(true, false);
  popup->SetSizeText(size);
  popup->UpdateTexts(time, speed);
  return popup;
}

void PreDlcPopupForm::OnInitWindow() {
  SetLabel(L"text_dlc_size", kInitialSize);
  SetLabel(L"text_dlc_time", kInitialTime);
  SetLabel(L"text_dlc_speed", kInitialSpeed);
}

// A name that the skin lacks, or that is not a label, is skipped without an error.
void PreDlcPopupForm::SetLabel(const wchar_t* name, const std::wstring& text) {
  if (auto* label = dynamic_cast<ui::Label*>(FindControlByName(name))) label->SetText(text);
}

void PreDlcPopupForm::SetSizeText(const std::wstring& size) { SetLabel(L"text_dlc_size", size); }

void PreDlcPopupForm::UpdateTexts(const std::wstring& time, const std::wstring& speed) {
  SetLabel(L"text_dlc_time", time);
  SetLabel(L"text_dlc_speed", speed);
}

void PreDlcPopupForm::Close(int result) {
  // The page that opened it forgets it at once, not when the fade-out ends.
  if (closed_) std::exchange(closed_, nullptr)();
  ui::WindowImplBase::Close(result);
}
