#include "Launcher/game/game_windows.h"

#include <algorithm>

#include "Launcher/game/launcher_messages.h"
#include "base/logging.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "platform/bridged_windows.h"
#include "platform/window_messages.h"

void GameWindowRegistry::Rebuild() {
  List found = platform::FindWindowsWithOwnProp(kGameWindowProperty);
  std::lock_guard<std::mutex> hold(lock_);
  windows_ = std::move(found);
}

bool GameWindowRegistry::Register(platform::WindowHandle window) {
  if (!window) return false;
  // The X server's windows are checked here, as ever: it answers in microseconds. A bridged
  // handle came from the bridge with the message itself.
  List gone;
  for (platform::WindowHandle w : Snapshot()) {
    if (!platform::IsBridgedWindow(w) && !platform::IsWindow(w)) gone.push_back(w);
  }
  const bool alive = platform::IsBridgedWindow(window) || platform::IsWindow(window);
  bool added = false;
  bool bridged = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    Remove(gone);
    const bool listed = std::find(windows_.begin(), windows_.end(), window) != windows_.end();
    if (alive && !listed && windows_.size() < kMostWindows) {
      windows_.push_back(window);
      added = true;
    } else if (std::uint64_t held = 0; alive && !listed && refusedLog_.Take(&held)) {
      QM_LOG(kWarning,
             "game windows: a registration refused, %zu windows are listed already (%llu more "
             "refused before it, not logged)",
             windows_.size(), static_cast<unsigned long long>(held));
    }
    bridged = std::any_of(windows_.begin(), windows_.end(), platform::IsBridgedWindow);
  }
  // The windows behind the bridge are checked on the worker, a full list's too: those that are
  // gone make room.
  if (bridged) CheckOnWorker();
  return added;
}

void GameWindowRegistry::CheckOnWorker() {
  if (checkQueued_.exchange(true)) return;
  // The registry lives as long as the messenger that owns it, that is the whole process.
  const bool posted = base::ThreadRegistry::PostTask(kMiscThreadId, [this] {
    checkQueued_.store(false);
    DropDeadWindows();
  });
  if (!posted) checkQueued_.store(false);
}

void GameWindowRegistry::DropDeadWindows() {
  const List listed = Snapshot();
  const std::vector<bool> alive = platform::AreWindows(listed);
  List dead;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (!alive[i]) dead.push_back(listed[i]);
  }
  if (dead.empty()) return;
  // Windows registered meanwhile stay: only those found gone leave.
  std::lock_guard<std::mutex> hold(lock_);
  Remove(dead);
}

void GameWindowRegistry::Remove(const List& gone) {
  if (gone.empty()) return;
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                [&](platform::WindowHandle w) {
                                  return std::find(gone.begin(), gone.end(), w) != gone.end();
                                }),
                 windows_.end());
}

GameWindowRegistry::List GameWindowRegistry::Snapshot() const {
  std::lock_guard<std::mutex> hold(lock_);
  return windows_;
}

bool GameWindowRegistry::Empty() const {
  std::lock_guard<std::mutex> hold(lock_);
  return windows_.empty();
}

int GameWindowRegistry::Deliver(platform::MessageId message, platform::WParam wparam,
                                platform::LParam lparam) {
  if (Empty()) Rebuild();
  List windows = Snapshot();
  if (windows.empty()) {
    platform::WindowHandle fallback = platform::FindWindowByClass(kGameWindowClass);
    if (!fallback) return 0;
    return platform::PostWindowMessage(fallback, message, wparam, lparam) ? 1 : 0;
  }
  return platform::PostWindowMessageToEach(windows, message, wparam, lparam);
}

platform::WindowHandle GameWindowRegistry::FrontWindow() {
  if (Empty()) Rebuild();
  List windows = Snapshot();
  if (windows.empty()) return platform::FindWindowByClass(kGameWindowClass);
  for (platform::WindowHandle w : windows) {
    if (platform::IsWindow(w)) return w;
  }
  return 0;
}
