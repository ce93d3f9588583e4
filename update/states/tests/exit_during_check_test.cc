// The player's exit during a check: the worker's long steps (the hash of the launcher, the clean-up
// of unused downloads, the apply of an update's files) stop, the check takes no step on a part
// taken for the whole, and the next start's check does what was stopped. The real model and update
// machine against the local servers; the exit is asked for just before the step, so what the step
// did is told by the files, not by time.

// gtest first: Xlib's macros must not meet gtest's names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Launcher/game/update_state.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/exit_requested_flag.h"
#include "Launcher/util/folders.h"
#include "Launcher/util/md5.h"
#include "update/states/stage_files.h"
#include "update/states/tests/content_fixture.h"
#include "update/states/tests/state_harness.h"

namespace states_testing {
namespace {

namespace fs = std::filesystem;

class ExitDuringCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StateEnvironment::Get().Start()); }
  void SetUp() override {
    ASSERT_TRUE(WriteContentRoot(env().contentRoot(), env().contentUrl(), {}));
  }
  void TearDown() override { ExitRequestedFlag.store(false); }

  StateEnvironment& env() { return StateEnvironment::Get(); }
  // The MD5 the stage's local map holds for |path|; empty when it has none.
  std::string LocalMd5(UpdateStage stage, const std::string& path) {
    return run_.OnWorker([stage, path] {
      LauncherModel& model = LauncherModel::Instance();
      const VersionMap& local = model.versionMaps[FilesOfStage(model, stage).localSlot];
      const auto entry = local.find(path);
      return entry == local.end() ? std::string() : entry->second.md5;
    });
  }

  void EndCheck() {
    run_.OnWorker([] {
      LauncherModel::Instance().SetState(nullptr);
      return 0;
    });
  }

  StateRun run_;
};

size_t FilesBelow(const fs::path& folder) {
  size_t count = 0;
  if (!fs::exists(folder)) return 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) ++count;
  }
  return count;
}

// Downloads an older version left that the served one does not list, and a download an older
// launcher left in its own layout: the exit asked for just as the check comes to drop them drops
// none and leaves the check where it was; the next check drops them all and installs the served
// tree.
TEST_F(ExitDuringCheckTest, TheCleanUpOfUnusedDownloadsStopsAndTheNextCheckFinishesIt) {
  constexpr size_t kUnused = 200;
  const fs::path unused = run_.launcherDir() / "update" / "game" / "old";
  for (size_t i = 0; i < kUnused; ++i) {
    ASSERT_TRUE(WriteFile(unused / (std::to_string(i) + ".bin"), "part"));
  }
  // Not the served bytes: once looked at, it goes.
  const fs::path olderLayout = run_.launcherDir() / "update" / "DRUV.exe";
  ASSERT_TRUE(WriteFile(olderLayout, "an older launcher's download"));
  run_.StartCheck(UpdateStage::Game);
  ASSERT_TRUE(run_.TickUntilState(kCheckVersionState));
  ExitRequestedFlag.store(true);
  ASSERT_TRUE(run_.TickUntil([] { return true; }, 1));  // the clean-up's tick
  EXPECT_EQ(FilesBelow(unused), kUnused);
  EXPECT_TRUE(fs::exists(olderLayout));
  EXPECT_EQ(run_.CurrentType(), kCheckVersionState) << "the check went on after the exit";
  EXPECT_FALSE(fs::exists(run_.gameDir() / "DRUV.exe"));

  ExitRequestedFlag.store(false);
  run_.StartCheck(UpdateStage::Game);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState));
  EXPECT_FALSE(fs::exists(unused));
  EXPECT_FALSE(fs::exists(olderLayout));
  FileSet installed = ReadTree(run_.gameDir(), {"save"});
  installed.erase("version_map.txt");
  EXPECT_EQ(installed, GameFiles(2));
}

// A launcher file of several MB: the exit asked for as the launcher-stage check begins leaves its
// MD5 out of the local map (a part of the file must not stand for it); the next check hashes it
// whole.
TEST_F(ExitDuringCheckTest, TheHashOfTheLauncherStopsAndTheNextCheckTakesItWhole) {
  const std::string launcher((size_t{8} << 20) + 5, 'L');
  ASSERT_TRUE(WriteFile(run_.launcherDir() / kLauncherExecutable, launcher));
  ExitRequestedFlag.store(true);
  run_.StartCheck(UpdateStage::Launcher);
  EXPECT_EQ(LocalMd5(UpdateStage::Launcher, kLauncherExecutable), "");

  // The next start: a check of its own.
  ExitRequestedFlag.store(false);
  EndCheck();
  run_.StartCheck(UpdateStage::Launcher);
  EXPECT_EQ(LocalMd5(UpdateStage::Launcher, kLauncherExecutable), Md5Hex(launcher));
  EndCheck();
}

// An update of two patched files and a whole one, downloaded and about to be applied: the exit
// asked for then places nothing and fails nothing (the check stays where it was, no "Apply
// Failed"); the next start's check applies the update whole.
TEST_F(ExitDuringCheckTest, TheApplyStopsAndTheNextCheckAppliesTheUpdate) {
  ASSERT_TRUE(InstallGame(run_.gameDir(), 1, true));
  run_.OnWorker([] {
    LauncherModel::Instance().LoadGameVersion();
    return 0;
  });
  // The game's own files, without the launcher's maps (compared whole: no bytes printed).
  auto gameFiles = [this] {
    FileSet tree = ReadTree(run_.gameDir(), {"save"});
    tree.erase("version_map.txt");
    tree.erase("tmp_version_map.txt");
    return tree;
  };
  run_.StartCheck(UpdateStage::Game);
  ASSERT_TRUE(run_.TickUntilState(kApplyUpdateState));
  ExitRequestedFlag.store(true);
  ASSERT_TRUE(run_.TickUntil([] { return true; }, 1));  // the apply's first slice
  EXPECT_EQ(run_.CurrentType(), kApplyUpdateState) << "the apply ended at the exit";
  EXPECT_EQ(run_.OnWorker([] { return LauncherModel::Instance().currentState()->errorMessage; }),
            "");
  EXPECT_TRUE(gameFiles() == GameFiles(1)) << "a file was placed after the exit";

  ExitRequestedFlag.store(false);
  EndCheck();
  run_.StartCheck(UpdateStage::Game);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState));
  EXPECT_TRUE(gameFiles() == GameFiles(2)) << "the next check did not apply the update";
}

}  // namespace
}  // namespace states_testing
