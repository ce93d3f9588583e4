#include "Launcher/game/window_messenger.h"

#include "Launcher/game/guardless_game_watch.h"
#include "Launcher/game/launcher_messages.h"
#include "base/logging.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "platform/bridged_windows.h"
#include "platform/window_messages.h"

void WindowMessenger::SetMainWindow(platform::WindowHandle window) {
  if (window) {
    mainWindow_.store(window);
    platform::SetWindowProp(window, kLauncherWindowProperty, window);
    // A game under wine finds the main window through the bridge in its prefix. A lost bridge
    // may mean a killed guard, whose game then waits for someone to take it over.
    platform::SetBridgeLossHandler(WatchForGuardlessGame);
    // The messenger lives as long as the model, that is the whole process.
    platform::SetBridgedWindowGoneHandler(
        [this](platform::WindowHandle gone) { gameWindows_.Forget(gone); });
    platform::ServeBridgedGames(window);
    return;
  }
  platform::ServeBridgedGames(0);
  platform::SetBridgedWindowGoneHandler({});
  platform::SetBridgeLossHandler({});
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

void WindowMessenger::AnswerGame(platform::MessageId ask, const std::function<void()>& answer) {
  {
    std::lock_guard<std::mutex> hold(asksLock_);
    if (!asksAnswering_.insert(ask).second) {
      LogDropped(ask);
      return;
    }
    if (const std::uint64_t held = dropLog_.TakeHeldBackOfPastPeriod()) {
      QM_LOG(kWarning, "game messages: %llu more asks dropped, not logged",
             static_cast<unsigned long long>(held));
    }
  }
  // Just ahead of the answer in the worker's queue: once the worker takes the answer up, an ask
  // of this kind gets an answer of its own (one made after it came).
  const bool posted = base::ThreadRegistry::PostTask(kMiscThreadId, [this, ask] {
    std::lock_guard<std::mutex> hold(asksLock_);
    asksAnswering_.erase(ask);
  });
  if (!posted) {
    std::lock_guard<std::mutex> hold(asksLock_);
    asksAnswering_.erase(ask);
  }
  answer();
}

void WindowMessenger::LogDropped(platform::MessageId ask) {
  std::uint64_t held = 0;
  if (!dropLog_.Take(&held)) return;
  QM_LOG(kWarning,
         "game messages: a %s dropped, its answer is still on the way (%llu more dropped before "
         "it, not logged)",
         LauncherMessageName(ask), static_cast<unsigned long long>(held));
}
