// The game's folder while the game runs: every way a game-stage check can start (the main
// window's message, the ready state's announcement answered by an automatic update, Repair) and
// a game that starts while its update downloads leave every byte and time of the folder as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/update_state.h"
#include "Launcher/model/launcher_model.h"
#include "base/thread_ids.h"
#include "platform/named_lock.h"
#include "update/states/enter_game_state.h"
#include "update/states/prepare_state.h"
#include "update/states/tests/content_fixture.h"
#include "update/states/tests/log_lines.h"
#include "update/states/tests/state_harness.h"

namespace states_testing {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTwoHours = 120 * 60000;
constexpr wchar_t kRunningNotice[] = L"STRING_ERROR_EXCEED_MAX_GAME_INSTANCE";
constexpr char kRefusalLine[] = "the game runs:";

// Every entry below a folder and the folder itself: kind, bytes, size and modification time to
// the nanosecond. Two equal snapshots mean nothing was written, replaced, added or removed.
struct Entry {
  bool folder = false;
  std::string bytes;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

Entry EntryOf(const fs::path& path) {
  struct stat info {};
  Entry entry;
  if (lstat(path.c_str(), &info) != 0) return entry;
  entry.folder = S_ISDIR(info.st_mode);
  entry.size = entry.folder ? 0 : static_cast<int64_t>(info.st_size);
  constexpr int64_t kNsPerSecond = 1000000000;
  entry.mtimeNs = static_cast<int64_t>(info.st_mtim.tv_sec) * kNsPerSecond + info.st_mtim.tv_nsec;
  if (!entry.folder) entry.bytes = ReadFile(path);
  return entry;
}

Snapshot TakeSnapshot(const fs::path& root) {
  Snapshot snapshot;
  snapshot["."] = EntryOf(root);
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(root)) {
    snapshot[fs::relative(item.path(), root).string()] = EntryOf(item.path());
  }
  return snapshot;
}

// What differs, one line each, for the failure message.
std::string Differences(const Snapshot& before, const Snapshot& after) {
  std::string text;
  for (const auto& [path, entry] : before) {
    auto now = after.find(path);
    if (now == after.end()) {
      text += "  removed " + path + "\n";
    } else if (!(now->second == entry)) {
      text +=
          "  changed " + path + (now->second.bytes != entry.bytes ? " (bytes)" : " (time)") + "\n";
    }
  }
  for (const auto& [path, entry] : after) {
    if (!before.count(path)) text += "  added " + path + "\n";
  }
  return text;
}

class RunningGameTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StateEnvironment::Get().Start()); }

  StateEnvironment& env() { return StateEnvironment::Get(); }

  // Version 2 served, version 1 installed, the ready state current at two hours of uptime.
  void InstallOldAndRest() {
    ASSERT_TRUE(WriteContentRoot(env().contentRoot(), env().contentUrl(), {}));
    ASSERT_TRUE(InstallGame(run_.gameDir(), 1, true));
    ASSERT_TRUE(WriteFile(run_.gameDir() / "save" / "slot0.sav", "saved"));
    UseFakeStateClock(true);
    SetFakeStateClock(kTwoHours);
    run_.OnWorker([] {
      LauncherModel& model = LauncherModel::Instance();
      model.LoadGameVersion();
      model.SetState(std::make_unique<EnterGameState>());
      return 0;
    });
    env().servers().ClearRequests();
    env().recorder().Clear();
  }
  int NoticeCount() {
    run_.SyncUi();
    int count = 0;
    for (const RecordedDialog& dialog : env().recorder().Dialogs()) {
      if (dialog.box.content.value == kRunningNotice) ++count;
    }
    return count;
  }
  // Ticks until the machine rests in the ready state again after a check (or Repair) was asked
  // for: it told the player something, or a check has run.
  bool TickUntilResting() {
    const int created = PrepareState::createdCount();
    return run_.TickUntil([created] {
      LauncherModel& model = LauncherModel::Instance();
      return model.CurrentStateType() == kEnterGameState &&
             (model.msgBoxShown.load() || PrepareState::createdCount() > created);
    });
  }

  StateRun run_;
};

struct Trigger {
  const char* name;
  std::function<void(StateRun&)> start;
};

// The game holds its lock from before the check is asked for until the end.
TEST_F(RunningGameTest, EveryWayToCheckLeavesTheRunningGamesFolderAlone) {
  const Trigger triggers[] = {
      {"the main window's message, lParam 0",
       [](StateRun&) { LauncherModel::Instance().StartGameCheck(false, false); }},
      {"the main window's message, lParam 1",
       [](StateRun&) { LauncherModel::Instance().StartGameCheck(true, false); }},
      {"Repair",
       [](StateRun&) {
         StateEnvironment::Get().RunOn(kMainThreadId, [] {
           LauncherModel::Instance().RepairGame();
           return 0;
         });
       }},
      {"an automatic update found by the ready state's check",
       [](StateRun& run) {
         // The ready state's periodic check announces the new version; automatic updates
         // answer that with a check that enters the game afterwards.
         SetFakeStateClock(kTwoHours);
         ASSERT_TRUE(run.TickUntil(
             [] { return LauncherModel::Instance().targetGameVersion == kNewGameVersion; }));
         run.SyncUi();
         ASSERT_TRUE(StateEnvironment::Get().recorder().Received(kMsgGameUpdateAvailable));
         LauncherModel::Instance().StartGameCheck(true, true);
       }},
  };
  for (const Trigger& trigger : triggers) {
    SCOPED_TRACE(trigger.name);
    InstallOldAndRest();
    platform::NamedLock game(kGameInstanceLock);
    ASSERT_TRUE(game.TryAcquire());
    const Snapshot before = TakeSnapshot(run_.gameDir());
    LogLines log;

    trigger.start(run_);
    ASSERT_TRUE(TickUntilResting());
    // A little longer: nothing must follow the notice.
    run_.TickUntil([] { return false; }, 200);

    // Asked again while the notice is still open, as a program of the player may ask in a loop:
    // neither another box nor another line.
    LauncherModel::Instance().StartGameCheck(true, false);
    ASSERT_TRUE(TickUntilResting());
    run_.TickUntil([] { return false; }, 200);

    EXPECT_EQ(Differences(before, TakeSnapshot(run_.gameDir())), "");
    EXPECT_EQ(NoticeCount(), 1);
    EXPECT_EQ(log.With(kRefusalLine).size(), 1u);
    EXPECT_EQ(run_.CurrentType(), kEnterGameState);
    EXPECT_EQ(env().servers().WaitForRequestsFor("/Data/whole.dat", 0).size(), 0u);
    game.Release();
    run_.OnWorker([] {
      LauncherModel& model = LauncherModel::Instance();
      model.SetState(nullptr);
      model.msgBoxShown.store(false);
      model.msgBoxOpen.store(false);  // the player closed the notice
      model.targetGameVersion.clear();
      return 0;
    });
    fs::remove_all(run_.gameDir());
  }
}

// A game started while its update downloads: the download goes on into the launcher's update
// folder, the apply waits for the game's end, and the next check applies it.
TEST_F(RunningGameTest, AGameStartedDuringTheDownloadIsPatchedOnlyOnceItHasEnded) {
  InstallOldAndRest();
  LauncherModel::Instance().StartGameCheck(false, true);
  ASSERT_TRUE(run_.TickUntilState(kDownloadFilesState));
  platform::NamedLock game(kGameInstanceLock);
  ASSERT_TRUE(game.TryAcquire());
  const Snapshot before = TakeSnapshot(run_.gameDir());
  ASSERT_TRUE(TickUntilResting());
  EXPECT_EQ(Differences(before, TakeSnapshot(run_.gameDir())), "");
  EXPECT_EQ(NoticeCount(), 1);
  EXPECT_TRUE(fs::exists(run_.launcherDir() / "update" / "game" / "Data" / "whole.dat"));

  game.Release();
  LauncherModel::Instance().StartGameCheck(false, true);
  ASSERT_TRUE(run_.TickUntil([] {
    return LauncherModel::Instance().localGameVersion == kNewGameVersion &&
           LauncherModel::Instance().CurrentStateType() == kEnterGameState;
  }));
  FileSet tree = ReadTree(run_.gameDir(), {"save"});
  tree.erase("version_map.txt");
  EXPECT_EQ(tree, GameFiles(2));
}

// A check that finds the installed map is the served one leaves it untouched, time included.
TEST_F(RunningGameTest, AnUnchangedMapIsNotRewritten) {
  ASSERT_TRUE(WriteContentRoot(env().contentRoot(), env().contentUrl(), {}));
  ASSERT_TRUE(InstallGame(run_.gameDir(), 2, true));
  ASSERT_TRUE(WriteFile(run_.gameDir() / "version_map.txt",
                        ReadFile(env().contentRoot() / "version_map.txt")));
  run_.OnWorker([] {
    LauncherModel::Instance().LoadGameVersion();
    return 0;
  });
  const Entry before = EntryOf(run_.gameDir() / "version_map.txt");
  run_.StartCheck(UpdateStage::Game);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState));
  EXPECT_TRUE(EntryOf(run_.gameDir() / "version_map.txt") == before);
  EXPECT_FALSE(fs::exists(run_.gameDir() / "tmp_version_map.txt"));
}

}  // namespace
}  // namespace states_testing
