#pragma once

#include <memory>

namespace platform {

// Hears an XEmbed system tray come up on the default screen: a new owner of the screen's
// _NET_SYSTEM_TRAY_S<n> selection announces itself with a MANAGER client message on the root
// window, which a tray started after the launcher (a panel the session brings up later, or one
// restarted) sends once it is ready to dock icons.
//
// UI thread (the events come through the thread's X connection); one per thread.
class SystemTrayWatcher {
 public:
  class Delegate {
   public:
    virtual void OnSystemTrayAppeared() = 0;

   protected:
    ~Delegate() = default;
  };

  // Watches from now on; without a display it hears nothing.
  explicit SystemTrayWatcher(Delegate* delegate);
  ~SystemTrayWatcher();
  SystemTrayWatcher(const SystemTrayWatcher&) = delete;
  SystemTrayWatcher& operator=(const SystemTrayWatcher&) = delete;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
