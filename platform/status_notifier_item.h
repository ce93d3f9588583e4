#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/icon_pixmap.h"
#include "platform/window_types.h"

struct sd_bus_slot;

namespace platform {

class SessionBus;

// An icon in the desktop's tray through the StatusNotifierItem protocol: the item's object with
// its properties and methods, a two-level "com.canonical.dbusmenu" menu of plain items, and its
// registration with the StatusNotifierWatcher. It follows the watcher: when one appears later it
// registers, and when the watcher goes away (or refuses, or does not answer in time) the item
// reports itself unavailable so its owner can use another way.
//
// UI thread, like the bus it lives on (which must outlive it).
class StatusNotifierItem {
 public:
  class Delegate {
   public:
    // The watcher accepted the item (true) or there is none any more (false).
    virtual void OnTrayAvailability(bool registered) = 0;
    // The host's primary action on the icon (usually a single click) and its menu request, with
    // the screen position the host gives (0, 0 when it gives none).
    virtual void OnTrayActivate(int x, int y) = 0;
    virtual void OnTrayContextMenu(int x, int y) = 0;
    // A menu item was picked.
    virtual void OnTrayMenuItem(int id) = 0;

   protected:
    ~Delegate() = default;
  };

  struct MenuItem {
    int id = 0;  // above 0: 0 is the menu's root
    std::string label;
  };

  StatusNotifierItem(SessionBus* bus, Delegate* delegate, std::string id, std::string title,
                     WindowHandle window, std::vector<IconPixmap> icons,
                     std::vector<MenuItem> menu);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Exports the objects, takes the item's bus name and registers with the watcher.
  void Start();
  bool registered() const { return registered_; }
  // How long the watcher may take to answer a registration before the item counts as refused.
  void set_reply_timeout_us(std::uint64_t timeout) { reply_timeout_us_ = timeout; }
  // The well-known name the item holds ("org.kde.StatusNotifierItem-<pid>-<n>").
  const std::string& service_name() const { return service_; }

  static constexpr std::uint64_t kWatcherReplyTimeoutUs = 3000000;
  static constexpr char kItemPath[] = "/StatusNotifierItem";
  static constexpr char kMenuPath[] = "/MenuBar";

 private:
  void Register();
  void SetRegistered(bool registered);
  const MenuItem* FindItem(int id) const;

  // The bus callbacks (defined beside the implementation, with access to the members).
  struct Callbacks;

  SessionBus* bus_;
  Delegate* delegate_;
  std::string id_;
  std::string title_;
  WindowHandle window_;
  std::vector<IconPixmap> icons_;
  std::vector<MenuItem> menu_;
  std::string service_;
  bool registered_ = false;
  bool started_ = false;
  std::uint64_t reply_timeout_us_ = kWatcherReplyTimeoutUs;
  sd_bus_slot* item_slot_ = nullptr;
  sd_bus_slot* menu_slot_ = nullptr;
  sd_bus_slot* owner_match_slot_ = nullptr;
  sd_bus_slot* register_call_slot_ = nullptr;
};

}  // namespace platform
