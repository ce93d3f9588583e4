#include "Launcher/game/window_messenger.h"

#include "Launcher/game/launcher_messages.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "platform/bridged_windows.h"
#include "platform/window_messages.h"

void WindowMessenger::SetMainWindow(platform::WindowHandle window) {
  if (window) {
    mainWindow_.store(window);
    platform::SetWindowProp(window, kLauncherWindowProperty, window);
    // A game under wine finds the main window through the bridge in its prefix.
    platform::ServeBridgedGames(window);
    return;
  }
  platform::ServeBridgedGames(0);
  platform::RemoveWindowProp(mainWindow_.load(), kLauncherWindowProperty);
  mainWindow_.store(0);
}

void WindowMessenger::NotifyMainWindow(platform::MessageId message, platform::WParam wparam,
                                       platform::LParam lparam) {
  // The messenger lives as long as the model, that is the whole process.
  base::ThreadRegistry::PostTask(kMainThreadId, [this, message, wparam, lparam] {
    if (platform::WindowHandle window = mainWindow_.load()) {
      platform::SendWindowMessage(window, message, wparam, lparam);
    }
  });
}

void WindowMessenger::NotifyGame(platform::MessageId message, platform::WParam wparam,
                                 platform::LParam lparam) {
  base::ThreadRegistry::PostTask(kMiscThreadId, [this, message, wparam, lparam] {
    gameWindows_.Deliver(message, wparam, lparam);
  });
}
