#pragma once

#include <memory>
#include <vector>

#include "platform/status_notifier_item.h"
#include "platform/window_types.h"

namespace platform {

// An icon docked in an XEmbed system tray: the window that owns the screen's
// _NET_SYSTEM_TRAY_S<n> selection embeds a small window of ours, which draws the icon and turns
// the pointer's presses into the two gestures the launcher knows: a double click of the left
// button and a press of the right one. When the tray goes away, the icon window falls back to
// the root and the owner hears that it is lost.
//
// UI thread (its events come through the thread's X connection).
class XEmbedTrayIcon {
 public:
  class Delegate {
   public:
    virtual void OnXEmbedDoubleClick() = 0;
    // The screen position of the press, where a menu opens.
    virtual void OnXEmbedRightPress(int x, int y) = 0;
    // The tray that held the icon has gone.
    virtual void OnXEmbedLost() = 0;

   protected:
    ~Delegate() = default;
  };

  // Two left presses at most this far apart make a double click.
  static constexpr unsigned long kDoubleClickMs = 400;

  // Whether a tray owns the selection of the default screen now.
  static bool TrayPresent();

  XEmbedTrayIcon(Delegate* delegate, std::vector<IconPixmap> icons);
  ~XEmbedTrayIcon();
  XEmbedTrayIcon(const XEmbedTrayIcon&) = delete;
  XEmbedTrayIcon& operator=(const XEmbedTrayIcon&) = delete;

  // Asks the tray to dock the icon; false when there is no tray or no display.
  bool Dock();
  WindowHandle handle() const;
  // The tray has taken the icon into its own window.
  bool embedded() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
