#include "Launcher/game/guardless_game_watch.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Launcher/game/game_process.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "base/time_delta.h"
#include "platform/bridged_windows.h"

namespace {

// The pauses before the first looks after a loss: the game should be answered again within a few
// seconds of its guard's end.
constexpr int kFirstLooksMs[] = {0, 300, 700, 1500};
// Then, while the game runs with no bridge connected.
constexpr int kLaterLooksMs = 5000;

std::atomic<std::uint64_t>& Generation() {
  static std::atomic<std::uint64_t> generation{0};
  return generation;
}

void LookAfter(std::uint64_t generation, std::size_t look) {
  const int pause = look < std::size(kFirstLooksMs) ? kFirstLooksMs[look] : kLaterLooksMs;
  base::ThreadRegistry::PostDelayedTask(
      kMiscThreadId,
      [generation, look] {
        if (Generation().load() != generation) return;
        // Asked for its side effect as well: a game without its guard is offered to a new one.
        if (!IsGameRunning()) return;
        if (look + 1 >= std::size(kFirstLooksMs) && platform::IsBridgeConnected()) return;
        LookAfter(generation, look + 1);
      },
      base::TimeDelta::FromMilliseconds(pause));
}

}  // namespace

void WatchForGuardlessGame() { LookAfter(++Generation(), 0); }
