#include "Launcher/game/game_windows.h"

#include <algorithm>

#include "Launcher/game/launcher_messages.h"
#include "base/logging.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "platform/bridged_windows.h"
#include "platform/window_messages.h"

namespace {

// Whether |window| is the game's own: it carries the game's property with its own handle (behind
// the bridge its process also runs the game's executable, as any program of the prefix may set
// the property). The bridge said so with the registration itself; the X server answers in
// microseconds.
bool IsGamesOwn(platform::WindowHandle window) {
  if (platform::IsBridgedWindow(window)) return platform::bridged::CarriesGameProperty(window);
  return platform::GetWindowProp(window, kGameWindowProperty) == window;
}

bool Contains(const GameWindowRegistry::List& list, platform::WindowHandle window) {
  return std::find(list.begin(), list.end(), window) != list.end();
}

}  // namespace

void GameWindowRegistry::Rebuild() {
  List found = platform::FindWindowsWithOwnProp(kGameWindowProperty);
  // The game's own first: another program's windows with the property must not crowd them out.
  std::stable_partition(found.begin(), found.end(), IsGamesOwn);
  if (found.size() > kMostWindows) found.resize(kMostWindows);
  std::set<platform::WindowHandle> games;
  for (platform::WindowHandle w : found) {
    if (IsGamesOwn(w)) games.insert(w);
  }
  std::lock_guard<std::mutex> hold(lock_);
  windows_ = std::move(found);
  games_ = std::move(games);
}

void GameWindowRegistry::Forget(platform::WindowHandle window) {
  std::lock_guard<std::mutex> hold(lock_);
  Remove({window});
  waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), window), waiting_.end());
}

bool GameWindowRegistry::Register(platform::WindowHandle window) {
  if (!window) return false;
  // The X server's windows are checked here, as ever: it answers in microseconds. A bridged
  // handle came from the bridge with the message itself.
  List gone;
  for (platform::WindowHandle w : Snapshot()) {
    if (!platform::IsBridgedWindow(w) && !platform::IsWindow(w)) gone.push_back(w);
  }
  const bool bridged = platform::IsBridgedWindow(window);
  const bool alive = bridged || platform::IsWindow(window);
  const bool games = alive && IsGamesOwn(window);
  bool added = false;
  bool check = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    Remove(gone);
    if (alive && !Contains(windows_, window)) {
      if (windows_.size() < kMostWindows || (games && MakeRoomForGameWindow())) {
        windows_.push_back(window);
        if (games) games_.insert(window);
        added = true;
      } else if (bridged && !Contains(waiting_, window) && waiting_.size() < kMostWindows) {
        // Whether dead windows make room for it is known only on the worker.
        waiting_.push_back(window);
      } else if (!Contains(waiting_, window)) {
        LogRefusal();
      }
    }
    check = !waiting_.empty() ||
            std::any_of(windows_.begin(), windows_.end(), platform::IsBridgedWindow);
  }
  // The windows behind the bridge are checked on the worker, a full list's too: those that are
  // gone make room.
  if (check) CheckOnWorker();
  return added;
}

bool GameWindowRegistry::MakeRoomForGameWindow() {
  // Another program's window gives way, the one listed first; the game's own stay.
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (games_.count(*it) == 0) {
      windows_.erase(it);
      return true;
    }
  }
  return false;
}

void GameWindowRegistry::LogRefusal() {
  std::uint64_t held = 0;
  if (!refusedLog_.Take(&held)) return;
  if (held == 0) {
    QM_LOG(kWarning, "game windows: a registration refused, %zu windows are listed already",
           windows_.size());
    return;
  }
  QM_LOG(kWarning,
         "game windows: a registration refused, %zu windows are listed already (%llu more "
         "refused before it, not logged)",
         windows_.size(), static_cast<unsigned long long>(held));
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
  List asked;
  std::size_t listedCount = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    asked = windows_;
    listedCount = asked.size();
    asked.insert(asked.end(), waiting_.begin(), waiting_.end());
  }
  if (asked.empty()) return;
  const std::vector<bool> alive = platform::AreWindows(asked);
  List dead;
  for (std::size_t i = 0; i < listedCount; ++i) {
    if (!alive[i]) dead.push_back(asked[i]);
  }
  // Windows registered meanwhile stay: only those found gone leave, and only those asked about
  // leave the waiting list.
  std::lock_guard<std::mutex> hold(lock_);
  Remove(dead);
  for (std::size_t i = listedCount; i < asked.size(); ++i) {
    const platform::WindowHandle window = asked[i];
    const auto waited = std::find(waiting_.begin(), waiting_.end(), window);
    if (waited == waiting_.end()) continue;
    waiting_.erase(waited);
    if (!alive[i] || Contains(windows_, window)) continue;
    if (windows_.size() < kMostWindows) {
      windows_.push_back(window);
    } else {
      LogRefusal();
    }
  }
}

void GameWindowRegistry::Remove(const List& gone) {
  if (gone.empty()) return;
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                [&](platform::WindowHandle w) { return Contains(gone, w); }),
                 windows_.end());
  for (platform::WindowHandle w : gone) games_.erase(w);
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
