#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <set>
#include <vector>

#include "platform/window_types.h"
#include "platform/wine_bridge/log_budget.h"

// The game client's windows known to the launcher, in the order they became known. Rebuilt on
// the worker, grown by the main window when the game registers: both threads use it, so every
// operation takes the list's own lock (never while a window is being talked to).
//
// Registering never waits for the game bridge (it runs on the UI thread, for any program of the
// game's prefix that sends the message): the windows behind the bridge are checked for being gone
// on the worker, all of them in one round trip, at most one such check waiting at a time. The
// list holds at most kMostWindows. Any program of the prefix may register, so the game's own
// windows (those carrying the game's property with their own handle, as the X server or the
// bridge tells at once) are never refused: with the list full, one takes the place of the window
// of another program listed first. Another program's window that finds the list full waits for
// the worker's check, which makes room of the dead windows and lists it then, or refuses it
// (said in the log within a budget). A window behind the bridge whose program ends leaves at
// once: the bridge tells it (Forget).
class GameWindowRegistry {
 public:
  using List = std::vector<platform::WindowHandle>;
  static constexpr std::size_t kMostWindows = 32;

  // Replaces the list with the windows that carry the game's property with their own handle, the
  // game's own first, at most kMostWindows.
  void Rebuild();
  // kMsgGameRegister: drops the listed windows of the X server that are gone, then appends |window|
  // when it is not listed yet, there is room (or it is the game's own) and (for a window of the X
  // server) it exists; a window behind the bridge was handed over by the bridge with the message
  // and is taken as it is. While windows behind the bridge are listed or wait, has them checked on
  // the worker, where those that are gone leave the list and those waiting get the room. True when
  // it was appended now. Any thread.
  bool Register(platform::WindowHandle window);
  // Worker: drops the listed windows that are gone, then lists the live ones that waited for room
  // (one round trip for all behind the bridge).
  void DropDeadWindows();
  // |window| is gone (the bridge saw its program end): it leaves the list, and the windows waiting
  // for room, now. Any thread; never waits.
  void Forget(platform::WindowHandle window);
  List Snapshot() const;
  bool Empty() const;

  // Delivers one message to the game: when no window is known the list is rebuilt first; with
  // still none, the first window of the game's class gets it; otherwise every listed window that
  // is still alive, in list order (dead ones are skipped, not removed), those behind the bridge
  // all at once. Never waits for the game. Returns how many windows it was sent to.
  int Deliver(platform::MessageId message, platform::WParam wparam, platform::LParam lparam);

  // The first live window, else (with an empty list) the first window of the game's class; 0 when
  // neither exists. Rebuilds an empty list first.
  platform::WindowHandle FrontWindow();

 private:
  static constexpr int kRefusalsLogged = 5;  // per period
  static constexpr std::chrono::seconds kRefusalLogPeriod{10};

  void CheckOnWorker();
  void Remove(const List& gone);  // under lock_
  void LogRefusal();              // under lock_
  bool MakeRoomForGameWindow();   // under lock_

  mutable std::mutex lock_;
  List windows_;                            // guarded by lock_
  std::set<platform::WindowHandle> games_;  // guarded by lock_: the listed ones that are the game's
  List waiting_;  // guarded by lock_: behind the bridge, registered while the list was full
  platform::wine_bridge::LogBudget refusedLog_{kRefusalsLogged,
                                               kRefusalLogPeriod};  // guarded by lock_
  std::atomic<bool> checkQueued_{false};
};
