// An apply killed part-way (SIGKILL, no clean-up of any kind) and run again must leave the game
// folder byte-identical to the served version: no file patched twice, none committed with bytes
// that do not match its MD5.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "Launcher/game/update_state.h"
#include "Launcher/model/apply_list.h"
#include "Launcher/model/launcher_model.h"
#include "update/states/apply_update_state.h"
#include "update/states/kind_change.h"
#include "update/states/state_clock.h"
#include "update/states/tests/content_fixture.h"
#include "update/states/tests/make_release.h"
#include "update/states/tests/state_harness.h"

namespace states_testing {
namespace {

namespace fs = std::filesystem;

int g_killAfter = 0;
uint32_t g_ticks = 0;

// Each reading is 600 ms later: a slice holds two files, so the journal is written between them.
uint32_t SteppingTicks() { return g_ticks += 600; }

void KillAfterPlacing(int placed) {
  // Placed but not yet journalled: the worst moment to die.
  if (placed == g_killAfter) raise(SIGKILL);
}

class ApplyKillTest : public ::testing::TestWithParam<int> {
 protected:
  // Forking needs a process without other threads: the test's own thread is the worker here.
  static void SetUpTestSuite() { ASSERT_TRUE(StateEnvironment::Get().Start(false)); }

  // Runs the apply in a child that kills itself after |k| files; true when it was killed.
  bool ApplyInChildKilledAfter(int k) {
    const pid_t child = fork();
    if (child == 0) {
      g_killAfter = k;
      ApplyUpdateState::SetPlacedHookForTesting(&KillAfterPlacing);
      SetStateTickSourceForTesting(&SteppingTicks);
      for (int i = 0; i < 100000; ++i) {
        State* state = LauncherModel::Instance().currentState();
        if (!state || state->GetType() != kApplyUpdateState) break;
        state->Update();
      }
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  StateRun run_;
};

TEST_P(ApplyKillTest, RerunAfterAKillMidApplyGivesTheServedTree) {
  const int k = GetParam();
  StateEnvironment& env = StateEnvironment::Get();
  ASSERT_TRUE(WriteContentRoot(env.contentRoot(), env.contentUrl(), {}));
  ASSERT_TRUE(InstallGame(run_.gameDir(), 1, true));
  run_.OnWorker([] {
    LauncherModel::Instance().LoadGameVersion();
    return 0;
  });
  run_.StartCheck(UpdateStage::Game);
  ASSERT_TRUE(run_.TickUntilState(kApplyUpdateState));
  // The game has five files to apply (two patched, three whole).
  EXPECT_EQ(ApplyInChildKilledAfter(k), k <= 4);
  // This process's own apply state never ran: drop it as a dying launcher would.
  run_.OnWorker([] {
    LauncherModel::Instance().SetState(nullptr);
    return 0;
  });
  if (k <= 4) {
    // The files of finished slices are journalled; those of the slice cut off are not.
    ApplyList journal;
    (void)ReadApplyList((run_.launcherDir() / "update" / "apply_list.txt").string(), journal);
    EXPECT_EQ(journal.fileList.size(), static_cast<size_t>((k - 1) / 2 * 2));
  }
  run_.StartCheck(UpdateStage::Game);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState));
  FileSet tree = ReadTree(run_.gameDir(), {"save"});
  EXPECT_EQ(tree.at("version_map.txt"), ReadFile(env.contentRoot() / "version_map.txt"));
  tree.erase("version_map.txt");
  EXPECT_EQ(tree, GameFiles(2));
  EXPECT_FALSE(fs::exists(run_.launcherDir() / "update" / "apply_list.txt"));
}

INSTANTIATE_TEST_SUITE_P(AfterFiles, ApplyKillTest, ::testing::Values(1, 2, 3, 4, 5),
                         [](const auto& info) {
                           return "KilledAfterFile" + std::to_string(info.param);
                         });

// A release that makes a folder of the game a file (or a file a folder), killed after each removal
// that clears the new file's place: the next start finds only the rest to remove, and ends with
// the served tree, nothing of the update left behind.
struct KindKillCase {
  const char* name;
  FileSet first, second;
  int killAfter;  // removals
};

void PrintTo(const KindKillCase& c, std::ostream* out) { *out << c.name; }

int g_killAfterRemoval = 0;

void KillAfterRemoving(int removed) {
  if (removed == g_killAfterRemoval) raise(SIGKILL);
}

class KindChangeKillTest : public ::testing::TestWithParam<KindKillCase> {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StateEnvironment::Get().Start(false)); }

  bool ApplyInChildKilledAfterRemoval(int k) {
    const pid_t child = fork();
    if (child == 0) {
      g_killAfterRemoval = k;
      SetClearedHookForTesting(&KillAfterRemoving);
      for (int i = 0; i < 100000; ++i) {
        State* state = LauncherModel::Instance().currentState();
        if (!state || state->GetType() != kApplyUpdateState) break;
        state->Update();
      }
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  void Release(const char* version, const FileSet& files, const char* folder, const char* from) {
    const fs::path work = run_.gameDir().parent_path();
    const fs::path root = StateEnvironment::Get().contentRoot();
    fs::remove_all(root / folder);
    ASSERT_TRUE(WriteFiles(work / folder, files));
    std::vector<std::string> args = {version, (work / folder).string(), (root / folder).string()};
    if (from) args.push_back((root / from).string());
    std::string output;
    ASSERT_EQ(MakeRelease(args, work / (std::string(folder) + ".log"), &output), 0) << output;
  }

  StateRun run_;
};

TEST_P(KindChangeKillTest, RerunAfterAKillWhileClearingGivesTheServedTree) {
  const KindKillCase& c = GetParam();
  StateEnvironment& env = StateEnvironment::Get();
  ASSERT_NO_FATAL_FAILURE(Release(kVersion1, c.first, "v1", nullptr));
  ASSERT_NO_FATAL_FAILURE(Release(kVersion2, c.second, "v2", "v1"));
  ASSERT_TRUE(OfferRelease(env.contentRoot(), env.contentUrl(), "v1"));
  run_.StartCheck(UpdateStage::Game);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState));
  ASSERT_TRUE(OfferRelease(env.contentRoot(), env.contentUrl(), "v2"));
  run_.StartCheck(UpdateStage::Game);
  ASSERT_TRUE(run_.TickUntilState(kApplyUpdateState));
  EXPECT_TRUE(ApplyInChildKilledAfterRemoval(c.killAfter));
  run_.OnWorker([] {
    LauncherModel::Instance().SetState(nullptr);
    return 0;
  });
  run_.StartCheck(UpdateStage::Game);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState));
  FileSet tree = ReadTree(run_.gameDir(), {"save"});
  tree.erase("version_map.txt");
  EXPECT_EQ(tree, c.second);
  EXPECT_EQ(ReadTree(run_.launcherDir() / "update"), FileSet());
}

const FileSet kPackFolder = {{"DRUV.exe", "the first game\n"},
                             {"data/pack/a.bin", std::string(30000, 'a')},
                             {"data/pack/b.bin", std::string(20000, 'b')},
                             {"data/pack/sub/c.bin", std::string(10000, 'c')}};
const FileSet kPackFile = {{"DRUV.exe", "the second game\n"},
                           {"data/pack", std::string(40000, 'p')}};

// Three files, then two folders, give way in the folder's case; one file in the other.
INSTANTIATE_TEST_SUITE_P(
    Kinds, KindChangeKillTest,
    ::testing::Values(
        KindKillCase{"FolderBecomesFileKilledAfterRemoval1", kPackFolder, kPackFile, 1},
        KindKillCase{"FolderBecomesFileKilledAfterRemoval2", kPackFolder, kPackFile, 2},
        KindKillCase{"FolderBecomesFileKilledAfterRemoval3", kPackFolder, kPackFile, 3},
        KindKillCase{"FolderBecomesFileKilledAfterRemoval4", kPackFolder, kPackFile, 4},
        KindKillCase{"FolderBecomesFileKilledAfterRemoval5", kPackFolder, kPackFile, 5},
        KindKillCase{"FileBecomesFolderKilledAfterRemoval1", kPackFile, kPackFolder, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace states_testing
