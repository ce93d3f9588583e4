#pragma once

#include <atomic>

#include "Launcher/game/game_windows.h"
#include "platform/window_types.h"

// Delivers the launcher's window messages across threads: to the main window on the UI thread,
// and from the worker to the game client's windows.
class WindowMessenger {
 public:
  // UI thread: registers the main window (non-zero) and marks it with its own handle as the
  // launcher's property, so a second launcher finds it, and serves it to games under wine (the
  // game bridge); 0 stops serving, removes the mark and unregisters.
  void SetMainWindow(platform::WindowHandle window);
  // Any thread.
  platform::WindowHandle MainWindow() const { return mainWindow_.load(); }

  // Any thread: posts to the UI thread a task that sends the message to the main window known
  // when the task runs. Without a main window then, the message is dropped, not kept for later.
  void NotifyMainWindow(platform::MessageId message, platform::WParam wparam,
                        platform::LParam lparam);
  // Any thread: posts to the worker a task that delivers the message to the game's windows
  // (GameWindowRegistry::Deliver). The worker never waits for the game to handle it.
  void NotifyGame(platform::MessageId message, platform::WParam wparam, platform::LParam lparam);

  GameWindowRegistry& gameWindows() { return gameWindows_; }

 private:
  std::atomic<platform::WindowHandle> mainWindow_{0};
  GameWindowRegistry gameWindows_;
};
