#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>

#include "Launcher/game/game_windows.h"
#include "platform/window_types.h"
#include "platform/wine_bridge/log_budget.h"

// Delivers the launcher's window messages across threads: to the main window on the UI thread,
// and from the worker to the game client's windows.
class WindowMessenger {
 public:
  // UI thread: registers the main window (non-zero) and marks it with its own handle as the
  // launcher's property, so a second launcher finds it, and serves it to games under wine (the
  // game bridge; a lost bridge has the worker look for a game left without its guard); 0 stops
  // serving, removes the mark and unregisters.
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

  // UI thread: answers the game's question |ask| (kMsgGameGetPreDownloadState, ...Progress,
  // ...Speed, kMsgGamePing) by calling |answer|, which notifies the game (NotifyGame). While the
  // answer to an earlier ask of the same kind still waits for the worker to take it up, |ask| is
  // dropped instead: that answer reaches every game window, this asker's too. So a program that
  // floods the launcher with one question holds at most two answers in the worker's queue (one
  // taken up, one waiting), and the game's other questions are answered behind those, not behind
  // the flood. Drops are counted and said in the log within a budget.
  void AnswerGame(platform::MessageId ask, const std::function<void()>& answer);

  GameWindowRegistry& gameWindows() { return gameWindows_; }

 private:
  static constexpr int kDropsLogged = 5;  // per period
  static constexpr std::chrono::seconds kDropLogPeriod{10};

  void LogDropped(platform::MessageId ask);  // under asksLock_

  std::atomic<platform::WindowHandle> mainWindow_{0};
  GameWindowRegistry gameWindows_;
  std::mutex asksLock_;
  std::set<platform::MessageId> asksAnswering_;                             // guarded by asksLock_
  platform::wine_bridge::LogBudget dropLog_{kDropsLogged, kDropLogPeriod};  // guarded by asksLock_
};
