// gtest first: Xlib's macros must not meet gtest's names.
#include <gtest/gtest.h>

#include <filesystem>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/update_state.h"
#include "Launcher/model/launcher_model.h"
#include "update/states/tests/content_fixture.h"
#include "update/states/tests/state_harness.h"

namespace states_testing {
namespace {

namespace fs = std::filesystem;

constexpr int kGame = 1;
constexpr int kLauncher = 0;

class EndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StateEnvironment::Get().Start()); }
  static void TearDownTestSuite() { StateEnvironment::Get().Stop(); }

  StateEnvironment& env() { return StateEnvironment::Get(); }

  void Serve(const ContentOptions& options) {
    ASSERT_TRUE(WriteContentRoot(env().contentRoot(), env().contentUrl(), options));
    env().servers().ClearRequests();
  }
  void InstallOldGame(bool wrappedMap) {
    ASSERT_TRUE(InstallGame(run_.gameDir(), 1, wrappedMap));
    run_.OnWorker([] {
      LauncherModel::Instance().LoadGameVersion();
      return 0;
    });
  }
  // The game folder without the launcher's bookkeeping.
  FileSet GameTree() {
    FileSet tree = ReadTree(run_.gameDir(), {"save"});
    tree.erase("version_map.txt");
    return tree;
  }
  std::string ErrorMessage() {
    return run_.OnWorker([] {
      State* state = LauncherModel::Instance().currentState();
      return state ? state->errorMessage : std::string("<no state>");
    });
  }
  std::string ErrorDetail() {
    return run_.OnWorker([] {
      State* state = LauncherModel::Instance().currentState();
      return state ? state->errorDetail : std::string("<no state>");
    });
  }
  size_t RequestCount(const std::string& path) { return env().servers().RequestsFor(path).size(); }

  StateRun run_;
};

TEST_F(EndToEndTest, FreshInstallIntoAnEmptyFolderEndsWithTheServedTree) {
  Serve({});
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState)) << ErrorMessage() << ErrorDetail();
  EXPECT_EQ(GameTree(), GameFiles(2));
  EXPECT_EQ(ReadFile(run_.gameDir() / "version_map.txt"),
            ReadFile(env().contentRoot() / "version_map.txt"));
  EXPECT_FALSE(fs::exists(run_.gameDir() / "tmp_version_map.txt"));
  EXPECT_FALSE(fs::exists(run_.launcherDir() / "update" / "apply_list.txt"));
  EXPECT_EQ(run_.OnWorker([] { return LauncherModel::Instance().localGameVersion; }),
            kNewGameVersion);
  // Without a local version there is no patch folder to ask.
  EXPECT_EQ(RequestCount("/patchs/" + std::string(kOldGameVersion) + "/patch_list.txt"), 0u);
  run_.SyncUi();
  const std::vector<int64_t> progress = env().recorder().CheckProgress();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
}

struct PatchCase {
  bool probePresent;
  bool wrappedMaps;
  const char* extension;
};

class PatchUpdateTest : public EndToEndTest, public ::testing::WithParamInterface<PatchCase> {};

TEST_P(PatchUpdateTest, UpdatesByPatchesAndWholeFilesToTheServedTree) {
  const PatchCase c = GetParam();
  ContentOptions options;
  options.probePresent = c.probePresent;
  options.wrappedMaps = c.wrappedMaps;
  Serve(options);
  InstallOldGame(c.wrappedMaps);
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState)) << ErrorMessage() << ErrorDetail();
  EXPECT_EQ(GameTree(), GameFiles(2));
  const std::string patchDir = "/patchs/" + std::string(kOldGameVersion) + "/";
  // With ".patch" the probe asks for the same file once more.
  EXPECT_EQ(RequestCount(patchDir + "DRUV.exe" + c.extension), c.probePresent ? 2u : 1u);
  EXPECT_EQ(RequestCount(patchDir + "Data/level0.bin" + c.extension), 1u);
  EXPECT_EQ(RequestCount("/DRUV.exe"), 0u);
  EXPECT_EQ(RequestCount("/Data/whole.dat"), 1u);
  EXPECT_EQ(RequestCount("/Data/same.txt"), 0u);
  EXPECT_EQ(run_.OnWorker([] { return LauncherModel::Instance().localGameVersion; }),
            kNewGameVersion);
  // Nothing is left behind in the update folder.
  EXPECT_TRUE(ReadTree(run_.launcherDir() / "update").empty());
}

INSTANTIATE_TEST_SUITE_P(Shapes, PatchUpdateTest,
                         ::testing::Values(PatchCase{true, true, ".patch"},
                                           PatchCase{false, true, ".vxdiff"},
                                           PatchCase{true, false, ".patch"}));

TEST_F(EndToEndTest, PatchingOffFetchesWholeFilesWithoutAskingForThePatchList) {
  ContentOptions options;
  options.patchOption = 0;
  Serve(options);
  InstallOldGame(true);
  run_.OnWorker([] {
    LauncherModel::Instance().patchOption = 0;
    return 0;
  });
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState)) << ErrorMessage() << ErrorDetail();
  EXPECT_EQ(GameTree(), GameFiles(2));
  EXPECT_EQ(RequestCount("/patchs/" + std::string(kOldGameVersion) + "/patch_list.txt"), 0u);
  EXPECT_EQ(RequestCount("/DRUV.exe"), 1u);
}

TEST_F(EndToEndTest, APatchMadeForOtherBytesIsReplacedByTheWholeFile) {
  Serve({});
  InstallOldGame(true);
  // The player edited a file: its patch gives the wrong result, which must not be installed.
  std::string edited = GameFiles(1).at("DRUV.exe");
  edited[10] = static_cast<char>(edited[10] ^ 1);
  ASSERT_TRUE(WriteFile(run_.gameDir() / "DRUV.exe", edited));
  run_.StartCheck(kGame);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState)) << ErrorMessage() << ErrorDetail();
  EXPECT_EQ(GameTree(), GameFiles(2));
  EXPECT_EQ(RequestCount("/DRUV.exe"), 1u);
}

TEST_F(EndToEndTest, LauncherStageCopiesPlainFilesAndDefersTheRest) {
  Serve({});
  env().recorder().ScriptAnswers({1});
  run_.StartCheck(kLauncher);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState));
  const fs::path launcher = run_.launcherDir(), update = launcher / "update";
  const FileSet served = LauncherFiles();
  EXPECT_EQ(ReadFile(launcher / "x.txt"), served.at("x.txt"));
  EXPECT_EQ(ReadFile(launcher / "a.ttf.ttf"), served.at("a.ttf.ttf"));
  for (const char* deferred : {"launcher.exe", "cef/libcef.dll", "Font.ttf", "cefx.txt"}) {
    EXPECT_FALSE(fs::exists(launcher / deferred)) << deferred;
    EXPECT_EQ(ReadFile(update / deferred), served.at(deferred)) << deferred;
  }
  EXPECT_NE(ReadFile(update / "cef_update.txt").find("cef/libcef.dll"), std::string::npos);
  EXPECT_NE(ReadFile(update / "cef_update.txt").find("cefx.txt"), std::string::npos);
  EXPECT_NE(ReadFile(update / "font_update.txt").find("Font.ttf"), std::string::npos);
  EXPECT_EQ(ReadFile(launcher / "launcher_version_map.txt"),
            ReadFile(env().contentRoot() / "launcher_version_map.txt"));
  EXPECT_EQ(run_.OnWorker([] { return LauncherModel::Instance().launcherVersion; }), "1.0.1");
  // The restart prompt comes up instead of a game start; confirming it ends the launcher.
  run_.SyncUi();
  const std::vector<RecordedDialog> dialogs = env().recorder().Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].box.content.value, L"STRING_UPDATE_LAUNCHER");
  EXPECT_TRUE(env().recorder().Received(kMsgExitLauncher));
}

}  // namespace
}  // namespace states_testing
