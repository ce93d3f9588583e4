#include "Launcher/forms/tray_menu_form.h"

#include <algorithm>
#include <utility>

#include "Launcher/game/launcher_messages.h"
#include "base/logging.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "platform/popup_grab.h"
#include "platform/window_constants.h"
#include "platform/window_messages.h"
#include "platform/window_system.h"
#include "ui/controls/button.h"
#include "ui/core/box.h"

namespace {

// The skin's buttons and the items they pick.
struct MenuButton {
  const wchar_t* name;
  unsigned id;
};
constexpr MenuButton kButtons[] = {{L"btn_tray_open", kMsgShowMainWindow},
                                   {L"btn_tray_exit", kMsgExitLauncher}};

// Without a monitor to ask, a screen large enough for any menu.
constexpr int kNoScreen = 1 << 15;

}  // namespace

TrayMenuForm::TrayMenuForm(platform::WindowHandle target, std::map<unsigned, std::wstring> items)
    : target_(target), items_(std::move(items)) {}

TrayMenuForm::~TrayMenuForm() {
  if (closed_) std::exchange(closed_, nullptr)();
}

platform::Point TrayMenuForm::Place(platform::Point at, int width, int height,
                                    const platform::Rect& screen) {
  int x = at.x + width > screen.right ? at.x - width : at.x;
  int y = at.y + height > screen.bottom ? at.y - height : at.y;
  x = std::clamp(x, screen.left, std::max(screen.left, screen.right - width));
  y = std::clamp(y, screen.top, std::max(screen.top, screen.bottom - height));
  return {x, y};
}

TrayMenuForm* TrayMenuForm::Open(platform::WindowHandle target,
                                 const std::map<unsigned, std::wstring>& items,
                                 platform::Point at) {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  auto* menu = new TrayMenuForm(target, items);
  // Kept out of the window manager's hands and shown without activation, like a drop-down list:
  // the main window, hidden or not, keeps its place and focus.
  if (!menu->Create(target, L"TrayMenuForm", platform::WS_POPUP,
                    platform::WS_EX_TOOLWINDOW | platform::WS_EX_NOACTIVATE, true,
                    ui::WindowRect{})) {
    QM_LOG(kWarning, "tray: the menu window could not be made (is tray/menu_skin.xml there?)");
    return nullptr;  // the failed window has deleted itself
  }
  platform::Rect rect;
  platform::GetWindowRect(menu->GetHWND(), &rect);
  platform::MonitorInfo monitor;
  platform::Rect screen{0, 0, kNoScreen, kNoScreen};
  if (platform::GetMonitorInfoForPoint(at, &monitor)) screen = monitor.monitor;
  const platform::Point place = Place(at, rect.width(), rect.height(), screen);
  platform::MoveWindow(menu->GetHWND(), place.x, place.y, rect.width(), rect.height(), false);
  menu->ShowWindow(true, false);
  // A press anywhere else and Escape close it; the keyboard comes to it, as nothing of ours may
  // have the focus while the main window is hidden.
  platform::SetPopupGrab(menu->GetHWND(), target, /*with_keyboard=*/true);
  return menu;
}

void TrayMenuForm::OnInitWindow() {
  for (const MenuButton& button : kButtons) {
    auto* control = dynamic_cast<ui::Button*>(FindControlByName(button.name));
    const auto item = items_.find(button.id);
    if (control && item != items_.end()) control->SetText(item->second);
  }
  if (auto* root = dynamic_cast<ui::Box*>(GetRoot())) {
    root->AttachBubbledEventHandler(
        ui::EventType::Click, BindWeak([this](ui::EventArgs* args) { return OnClick(args); }));
  }
}

bool TrayMenuForm::OnClick(ui::EventArgs* args) {
  if (finished_ || !args->sender) return true;
  const std::wstring name = args->sender->GetName();
  for (const MenuButton& button : kButtons) {
    if (name != button.name) continue;
    QM_LOG(kInfo, "tray: menu pick %u", button.id);
    Finish();
    // The menu is gone from the screen before the main window acts on the pick.
    platform::PostWindowMessage(target_, platform::WM_COMMAND,
                                static_cast<platform::WParam>(button.id), 0);
  }
  return true;
}

void TrayMenuForm::Dismiss() { Finish(); }

void TrayMenuForm::Finish() {
  if (finished_) return;
  finished_ = true;
  if (GetHWND()) {
    platform::ReleasePopupGrab(GetHWND());
    ShowWindow(false, false);
  }
  if (closed_) std::exchange(closed_, nullptr)();
  // Gone at once, without the windows' fade: a menu opened right after must not meet it.
  PostMessage(platform::WM_CLOSE, 0, 0);
}

platform::LResult TrayMenuForm::OnKeyDown(platform::MessageId, platform::WParam wparam,
                                          platform::LParam, bool& handled) {
  if (wparam == platform::VK_ESCAPE) Finish();
  handled = true;
  return 0;
}

platform::LResult TrayMenuForm::OnKillFocus(platform::MessageId, platform::WParam, platform::LParam,
                                            bool& handled) {
  // The grab's word that the player pressed elsewhere.
  Finish();
  handled = true;
  return 0;
}
