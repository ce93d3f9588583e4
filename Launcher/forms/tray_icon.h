#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/weak_callback.h"
#include "platform/native_window_seam.h"
#include "platform/status_notifier_item.h"
#include "platform/system_tray_watcher.h"
#include "platform/window_types.h"
#include "platform/xembed_tray_icon.h"

namespace platform {
class DesktopNotifications;
class SessionBus;
struct CopyDataRecord;
}  // namespace platform

// The launcher's icon in the desktop's tray, and the balloon notifications other programs ask
// the main window for. The icon is a StatusNotifierItem on the session bus, registered with the
// desktop's watcher and followed as the watcher comes and goes; where no watcher takes it, an
// XEmbed icon goes into the system tray of the screen, also one that comes up after the launcher;
// once a watcher takes the icon, the XEmbed icon gives way. With neither there is no icon
// (HasTray false) and hiding the main window only iconifies it.
//
// Everything the desktop does with the icon comes back to the main window as the messages the
// rest of the launcher knows: the host's activation (a single click on most desktops) as
// kMsgTrayNotify with WM_LBUTTONDBLCLK, a menu pick as WM_COMMAND with the item's id. They are
// posted, so nothing of the window runs inside a bus callback. HandleMessage then reacts as the
// window's message table says. A right press on the XEmbed icon (kMsgTrayNotify with
// WM_RBUTTONDOWN), and a host's request for a menu, open our own menu at the pointer
// (TrayMenuForm), whose picks take the same WM_COMMAND path. A balloon becomes a desktop
// notification; once the notification server has taken it, the window named in the request is
// marked as wanting attention.
//
// UI thread; owned by the main window, created in its initialisation and gone before it closes.
class TrayMenuForm;

class TrayIcon final : public platform::StatusNotifierItem::Delegate,
                       public platform::XEmbedTrayIcon::Delegate,
                       public platform::SystemTrayWatcher::Delegate {
 public:
  // The menu texts are taken once; a later language switch does not change them.
  TrayIcon(platform::WindowHandle main_window, const std::wstring& open_text,
           const std::wstring& exit_text);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Connects to the session bus and offers the icon.
  void Add();
  // Whether a tray shows the icon now.
  bool HasTray() const;

  // The main window's messages for the icon (kMsgTrayNotify, WM_COMMAND with a menu id,
  // WM_COPYDATA); true when the message was the icon's (its result is 0).
  bool HandleMessage(platform::MessageId message, platform::WParam wparam, platform::LParam lparam);

  // A balloon request from |sender|. Requests with another tag, and records that are too short,
  // are ignored with a log line.
  void ShowBalloon(platform::WindowHandle sender, const platform::CopyDataRecord& record);

  // Our own menu while it is open, else null.
  TrayMenuForm* menu() const { return menu_; }

  // Menu item ids (the launcher's message numbers) and their texts.
  const std::map<unsigned, std::wstring>& items() const { return items_; }

  // The drawn mark in the sizes trays ask for most: the icon when the package holds none.
  static std::vector<platform::IconPixmap> MakeIconPixmaps();

  // StatusNotifierItem::Delegate.
  void OnTrayAvailability(bool registered) override;
  void OnTrayActivate(int x, int y) override;
  void OnTrayContextMenu(int x, int y) override;
  void OnTrayMenuItem(int id) override;

  // XEmbedTrayIcon::Delegate.
  void OnXEmbedDoubleClick() override;
  void OnXEmbedRightPress(int x, int y) override;
  void OnXEmbedLost() override;

  // SystemTrayWatcher::Delegate.
  void OnSystemTrayAppeared() override;

 private:
  // The package's application icon in every size it holds, else the drawn mark.
  static std::vector<platform::IconPixmap> IconPixmaps();

  platform::WindowHandle window_;
  std::map<unsigned, std::wstring> items_;
  std::unique_ptr<platform::SessionBus> bus_;
  std::unique_ptr<platform::StatusNotifierItem> item_;
  std::unique_ptr<platform::DesktopNotifications> notifications_;
  std::unique_ptr<platform::XEmbedTrayIcon> xembed_;
  std::unique_ptr<platform::SystemTrayWatcher> tray_watcher_;
  bool had_tray_ = false;
  TrayMenuForm* menu_ = nullptr;
  // Where the last right press or menu request was, for the menu it opens.
  platform::Point menu_at_;
  bool menu_at_known_ = false;
  base::WeakCallbackFlag weak_;

  void OpenMenu();
  void CloseMenu();

  // The XEmbed icon, when a system tray is there; true when it was offered.
  bool TryXEmbed();
  // The icon has gone from every tray.
  void NoTray();
};
