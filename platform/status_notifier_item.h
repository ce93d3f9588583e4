#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/weak_callback.h"
#include "platform/icon_pixmap.h"
#include "platform/window_types.h"

struct sd_bus_slot;

namespace platform {

class SessionBus;

// An icon in the desktop's tray through the StatusNotifierItem protocol: the item's object with
// its properties and methods, a two-level "com.canonical.dbusmenu" menu of plain items, and its
// registration with the StatusNotifierWatcher. It follows the watcher: whenever one appears (or
// replaces another) it registers. A watcher that is there but does not take the item (it has taken
// its name and not yet put up its object, or it does not answer in time) is asked again after a
// growing pause, until it takes the item or goes away; the retries need the thread's message loop.
// When the watcher goes away, refuses or stalls, the item reports itself unavailable (once per
// change) so its owner can use another way.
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
  // The pause before asking a watcher again, doubled after each refusal up to the longest.
  static constexpr int kFirstRetryMs = 100;
  static constexpr int kLongestRetryMs = 5000;
  static constexpr char kItemPath[] = "/StatusNotifierItem";
  static constexpr char kMenuPath[] = "/MenuBar";

 private:
  void Register();
  // Asks the watcher again after the current pause.
  void RetryLater();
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
  // Whether the owner has heard of availability yet (it hears every change after that).
  bool reported_ = false;
  bool started_ = false;
  int retry_ms_ = kFirstRetryMs;
  // Drops a pending retry when the watcher comes again, goes, or the item ends.
  base::WeakCallbackFlag retry_;
  std::uint64_t reply_timeout_us_ = kWatcherReplyTimeoutUs;
  sd_bus_slot* item_slot_ = nullptr;
  sd_bus_slot* menu_slot_ = nullptr;
  sd_bus_slot* owner_match_slot_ = nullptr;
  sd_bus_slot* register_call_slot_ = nullptr;
};

}  // namespace platform
