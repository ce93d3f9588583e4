#pragma once

#include <mutex>
#include <vector>

#include "platform/window_types.h"

// The game client's windows known to the launcher, in the order they became known. Rebuilt on
// the worker, grown by the main window when the game registers: both threads use it, so every
// operation takes the list's own lock (never while a window is being talked to).
class GameWindowRegistry {
 public:
  using List = std::vector<platform::WindowHandle>;

  // Replaces the list with the windows that carry the game's property with their own handle.
  void Rebuild();
  // kMsgGameRegister: drops windows that are gone, then appends |window| when it is alive and not
  // listed yet. True when it was appended.
  bool Register(platform::WindowHandle window);
  List Snapshot() const;
  bool Empty() const;

  // Delivers one message to the game: when no window is known the list is rebuilt first; with
  // still none, the first window of the game's class gets it; otherwise every listed window that
  // is still alive, in list order (dead ones are skipped, not removed). Never waits for the game.
  // Returns how many windows it was sent to.
  int Deliver(platform::MessageId message, platform::WParam wparam, platform::LParam lparam);

  // The first live window, else (with an empty list) the first window of the game's class; 0 when
  // neither exists. Rebuilds an empty list first.
  platform::WindowHandle FrontWindow();

 private:
  mutable std::mutex lock_;
  List windows_;  // guarded by lock_
};
