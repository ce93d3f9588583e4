#include "Launcher/forms/tray_icon.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "Launcher/forms/app_icon.h"
#include "Launcher/forms/tray_menu_form.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/tray_balloon_request.h"
#include "base/logging.h"
#include "base/message_loop.h"
#include "base/strings/string_util.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "platform/desktop_notifications.h"
#include "platform/session_bus.h"
#include "platform/window_constants.h"
#include "platform/window_messages.h"
#include "platform/window_system.h"

namespace {

// The tag of a balloon request's WM_COPYDATA.
constexpr std::uint64_t kBalloonTag = 0;
// The icon's id and title for the desktop.
constexpr char kItemId[] = "quellmarch-launcher";
constexpr char kItemTitle[] = "Quellmarch";
// Drawn when the package holds no icon of its own: an accent-coloured diamond with a dark core.
constexpr std::uint32_t kAccent = 0xFFE8A33Du;
constexpr std::uint32_t kCore = 0xFF14171Cu;
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64};

}  // namespace

TrayIcon::TrayIcon(platform::WindowHandle main_window, const std::wstring& open_text,
                   const std::wstring& exit_text)
    : window_(main_window) {
  items_.emplace(kMsgShowMainWindow, open_text);
  items_.emplace(kMsgExitLauncher, exit_text);
}

TrayIcon::~TrayIcon() {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  CloseMenu();
  tray_watcher_.reset();
  xembed_.reset();
  // The item and the notifications live on the bus: they go first.
  item_.reset();
  notifications_.reset();
  bus_.reset();
}

std::vector<platform::IconPixmap> TrayIcon::IconPixmaps() {
  // The tray shows the same mark as the window's title bar and the task bar.
  std::vector<platform::IconPixmap> icons = LoadAppIconPixmaps();
  return icons.empty() ? MakeIconPixmaps() : icons;
}

std::vector<platform::IconPixmap> TrayIcon::MakeIconPixmaps() {
  std::vector<platform::IconPixmap> icons;
  for (int size : kIconSizes) {
    platform::IconPixmap icon;
    icon.width = size;
    icon.height = size;
    icon.pixels.assign(static_cast<std::size_t>(size) * size, 0);
    const double centre = (size - 1) / 2.0;
    const double outer = size / 2.0 - 0.5;
    const double inner = outer * 0.45;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        // Distance in the diamond's own metric, with one pixel of soft edge.
        const double d = std::fabs(x - centre) + std::fabs(y - centre);
        const double coverage = std::clamp(outer - d + 0.5, 0.0, 1.0);
        if (coverage <= 0) continue;
        const std::uint32_t colour = d < inner ? kCore : kAccent;
        const auto alpha = static_cast<std::uint32_t>(std::lround(coverage * 255));
        icon.pixels[static_cast<std::size_t>(y) * size + x] = (alpha << 24) | (colour & 0xFFFFFF);
      }
    }
    icons.push_back(std::move(icon));
  }
  return icons;
}

void TrayIcon::Add() {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  if (bus_ || tray_watcher_) return;
  tray_watcher_ = std::make_unique<platform::SystemTrayWatcher>(this);
  bus_ = platform::SessionBus::Connect();
  if (!bus_) {
    QM_LOG(kInfo, "tray: no session bus, so no StatusNotifierItem and no notifications");
    TryXEmbed();
    return;
  }
  std::vector<platform::StatusNotifierItem::MenuItem> menu;
  for (const auto& [id, text] : items_) menu.push_back({static_cast<int>(id), WideToUtf8(text)});
  item_ = std::make_unique<platform::StatusNotifierItem>(bus_.get(), this, kItemId, kItemTitle,
                                                         window_, IconPixmaps(), menu);
  notifications_ = std::make_unique<platform::DesktopNotifications>(bus_.get());
  item_->Start();
}

bool TrayIcon::HasTray() const {
  return (item_ && item_->registered()) || (xembed_ && xembed_->embedded());
}

bool TrayIcon::TryXEmbed() {
  if (xembed_ || !platform::XEmbedTrayIcon::TrayPresent()) return false;
  xembed_ = std::make_unique<platform::XEmbedTrayIcon>(this, IconPixmaps());
  if (!xembed_->Dock()) {
    xembed_.reset();
    return false;
  }
  QM_LOG(kInfo, "tray: the icon goes into the screen's XEmbed system tray");
  had_tray_ = true;
  return true;
}

void TrayIcon::OnTrayAvailability(bool registered) {
  if (registered) {
    // The StatusNotifierItem is the better way: the XEmbed icon gives way to it.
    xembed_.reset();
    had_tray_ = true;
    return;
  }
  if (xembed_ || TryXEmbed()) return;
  NoTray();
}

void TrayIcon::NoTray() {
  if (!had_tray_) return;
  had_tray_ = false;
  QM_LOG(kInfo, "tray: no tray shows the icon; hiding the main window now iconifies it");
  // A window hidden to a tray that has just gone could no longer be reached: bring it back.
  if (window_ && !platform::IsWindowVisible(window_)) {
    platform::PostWindowMessage(window_, kMsgShowMainWindow, 0, 0);
  }
}

void TrayIcon::OnXEmbedDoubleClick() {
  platform::PostWindowMessage(window_, kMsgTrayNotify, 0, platform::WM_LBUTTONDBLCLK);
}

void TrayIcon::OnXEmbedRightPress(int x, int y) {
  menu_at_ = {x, y};
  menu_at_known_ = true;
  platform::PostWindowMessage(window_, kMsgTrayNotify, 0, platform::WM_RBUTTONDOWN);
}

void TrayIcon::OnXEmbedLost() {
  NoTray();
  // This runs inside the icon's own event handling: it goes on the next turn of the loop.
  if (base::MessageLoop* loop = base::MessageLoop::Current()) {
    loop->PostTask(weak_.BindWeak([this] { xembed_.reset(); }));
  }
}

void TrayIcon::OnSystemTrayAppeared() {
  // The StatusNotifierItem is the better way; a tray that comes up meanwhile is not needed.
  if (item_ && item_->registered()) return;
  // An icon still waiting for a tray that has gone asks the new one.
  if (xembed_ && !xembed_->embedded()) xembed_.reset();
  TryXEmbed();
}

void TrayIcon::OnTrayActivate(int, int) {
  platform::PostWindowMessage(window_, kMsgTrayNotify, 0, platform::WM_LBUTTONDBLCLK);
}

void TrayIcon::OnTrayContextMenu(int x, int y) {
  // Most hosts show the exported menu themselves; one that asks the item gets ours.
  menu_at_ = {x, y};
  menu_at_known_ = true;
  platform::PostWindowMessage(window_, kMsgTrayNotify, 0, platform::WM_RBUTTONDOWN);
}

void TrayIcon::OpenMenu() {
  if (menu_) {
    QM_LOG(kInfo, "tray: the menu is open already");
    return;
  }
  platform::Point at = menu_at_;
  // A right press that came some other way opens the menu where the pointer is.
  if (!std::exchange(menu_at_known_, false)) platform::GetCursorPos(&at);
  QM_LOG(kInfo, "tray: menu at %d,%d", at.x, at.y);
  menu_ = TrayMenuForm::Open(window_, items_, at);
  if (menu_) menu_->SetClosedCallback(weak_.BindWeak([this] { menu_ = nullptr; }));
}

void TrayIcon::CloseMenu() {
  if (TrayMenuForm* menu = std::exchange(menu_, nullptr)) menu->Dismiss();
}

void TrayIcon::OnTrayMenuItem(int id) {
  platform::PostWindowMessage(window_, platform::WM_COMMAND, static_cast<platform::WParam>(id), 0);
}

bool TrayIcon::HandleMessage(platform::MessageId message, platform::WParam wparam,
                             platform::LParam lparam) {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  switch (message) {
    case kMsgTrayNotify:
      if ((lparam & 0xFFFF) == platform::WM_LBUTTONDBLCLK) {
        platform::SendWindowMessage(window_, kMsgShowMainWindow, 2, 0);
      } else if ((lparam & 0xFFFF) == platform::WM_RBUTTONDOWN) {
        OpenMenu();
      }
      return true;
    case platform::WM_COMMAND:
      if (items_.count(static_cast<unsigned>(wparam & 0xFFFF)) == 0) return false;
      platform::SendWindowMessage(window_, static_cast<platform::MessageId>(wparam & 0xFFFF), 0, 0);
      return true;
    case platform::WM_COPYDATA:
      if (lparam) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): lparam carries the record's address
        const auto* record = reinterpret_cast<const platform::CopyDataRecord*>(lparam);
        ShowBalloon(static_cast<platform::WindowHandle>(wparam), *record);
      }
      return true;
    default:
      return false;
  }
}

void TrayIcon::ShowBalloon(platform::WindowHandle sender, const platform::CopyDataRecord& record) {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  if (record.tag != kBalloonTag) {
    QM_LOG(kInfo, "tray: data of tag %llu from 0x%lx ignored",
           static_cast<unsigned long long>(record.tag), sender);
    return;
  }
  const auto request = ParseTrayBalloonRequest(record.data, record.size);
  if (!request) {
    QM_LOG(kWarning, "tray: balloon request of %zu bytes from 0x%lx refused (%zu expected)",
           record.size, sender, kTrayBalloonRequestSize);
    return;
  }
  if (!notifications_) {
    QM_LOG(kInfo, "tray: no session bus for the balloon from 0x%lx", sender);
    return;
  }
  const platform::WindowHandle flash = request->window;
  notifications_->Notify(WideToUtf8(request->title), WideToUtf8(request->text),
                         WideToUtf8(request->soundFile), [flash](bool accepted) {
                           if (!accepted) return;
                           // A window behind the game bridge is asked about across it, which may
                           // wait: never on the UI thread.
                           base::ThreadRegistry::PostTask(kMiscThreadId, [flash] {
                             if (!platform::IsWindow(flash)) {
                               QM_LOG(kInfo, "tray: balloon window 0x%lx is gone; nothing flashes",
                                      flash);
                               return;
                             }
                             platform::RequestWindowAttention(flash);
                           });
                         });
}
