// The programs a launcher release carries beside the executable, the game guard and the game
// bridge, placed by the launcher stage: with the new bytes, and runnable as the launcher starts
// them (the downloaded copy is not executable).
// gtest first: Xlib's macros must not meet gtest's names.
#include <gtest/gtest.h>

#include <json/value.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "Launcher/game/update_state.h"
#include "Launcher/util/json_util.h"
#include "update/states/tests/content_fixture.h"
#include "update/states/tests/log_lines.h"
#include "update/states/tests/state_harness.h"

namespace states_testing {
namespace {

namespace fs = std::filesystem;

constexpr char kGuard[] = "qm-game-guard";
constexpr char kBridge[] = "qm-game-bridge.exe";

class LauncherProgramsBase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StateEnvironment::Get().Start()); }
  StateEnvironment& env() { return StateEnvironment::Get(); }

  // The served launcher release, with the guard and the bridge of the new release in its map.
  void ServeRelease() {
    ASSERT_TRUE(WriteContentRoot(env().contentRoot(), env().contentUrl(), {}));
    const fs::path map = env().contentRoot() / "launcher_version_map.txt";
    Json::Value root;
    std::string errors;
    ASSERT_TRUE(ParseJson(ReadFile(map), root, errors)) << errors;
    Json::Value& list = root.isMember("list") ? root["list"] : root;
    for (const char* name : {kGuard, kBridge}) {
      const std::string bytes = std::string("new release's ") + name;
      ASSERT_TRUE(WriteFile(env().contentRoot() / name, bytes));
      list[name]["md5"] = Md5Of(bytes);
      list[name]["size"] = static_cast<Json::Int64>(bytes.size());
    }
    ASSERT_TRUE(WriteFile(map, SerializeJson(root)));
    env().servers().ClearRequests();
  }

  static mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
  }

  StateRun run_;
};

class LauncherProgramsTest : public LauncherProgramsBase,
                             public ::testing::WithParamInterface<bool> {};

TEST_P(LauncherProgramsTest, TheGuardAndTheBridgeArePlacedRunnable) {
  const bool installed = GetParam();
  ServeRelease();
  const fs::path guard = run_.launcherDir() / kGuard, bridge = run_.launcherDir() / kBridge;
  if (installed) {
    // As the install left them: the guard a program of the owner and group only.
    ASSERT_TRUE(WriteFile(guard, "old release's guard"));
    ASSERT_TRUE(WriteFile(bridge, "old release's bridge"));
    fs::permissions(guard, static_cast<fs::perms>(0750));
    fs::permissions(bridge, static_cast<fs::perms>(0640));
  }
  env().recorder().ScriptAnswers({0});  // the restart prompt of the new executable: later
  run_.StartCheck(UpdateStage::Launcher);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState));
  EXPECT_EQ(ReadFile(guard), "new release's qm-game-guard");
  EXPECT_EQ(ReadFile(bridge), "new release's qm-game-bridge.exe");
  // A file it replaces keeps its permissions; a new guard can be started, a new bridge is data to
  // the guard's runner.
  EXPECT_EQ(ModeOf(guard), installed ? 0750u : 0755u);
  EXPECT_EQ(ModeOf(bridge), installed ? 0640u : 0644u);
}

INSTANTIATE_TEST_SUITE_P(Placed, LauncherProgramsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "OverTheOldOnes" : "New");
                         });

// A program of the release the player lost (deleted, or cut short by a full disk) is fetched again
// at the next launcher check, whole, before the installed map is marked with the server's version:
// against the same release, and against a new map of the same files.
struct LostCase {
  const char* name;
  const char* file;
  bool removed;  // else left shorter than the map says
  bool newMap;   // the server's map changed since (a new launcher version, the same files)
};

void PrintTo(const LostCase& c, std::ostream* out) { *out << c.name; }

class LostProgramTest : public LauncherProgramsBase,
                        public ::testing::WithParamInterface<LostCase> {};

TEST_P(LostProgramTest, IsFetchedAgainAtTheNextCheck) {
  const LostCase& c = GetParam();
  ServeRelease();
  env().recorder().ScriptAnswers({0, 0});  // the restart prompt of the new executable: later
  run_.StartCheck(UpdateStage::Launcher);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState));
  const fs::path lost = run_.launcherDir() / c.file;
  const std::string bytes = ReadFile(lost);
  ASSERT_FALSE(bytes.empty());
  if (c.removed) {
    fs::remove(lost);
  } else {
    ASSERT_TRUE(WriteFile(lost, bytes.substr(0, bytes.size() / 2)));
  }
  if (c.newMap) {
    const fs::path map = env().contentRoot() / "launcher_version_map.txt";
    Json::Value root;
    std::string errors;
    ASSERT_TRUE(ParseJson(ReadFile(map), root, errors)) << errors;
    // The next version, in whichever shape the map has.
    Json::Value& version = root["version"].isObject() ? root["version"]["md5"] : root["version"];
    version = "1.0.2";
    ASSERT_TRUE(WriteFile(map, SerializeJson(root)));
  }
  env().servers().ClearRequests();
  LogLines log;
  run_.StartCheck(UpdateStage::Launcher);
  ASSERT_TRUE(run_.TickUntilState(kEnterGameState));
  EXPECT_EQ(ReadFile(lost), bytes);
  EXPECT_EQ(env().servers().WaitForRequestsFor(std::string("/") + c.file, 1).size(), 1u);
  EXPECT_EQ(log.With(std::string(c.file) + (c.removed ? ", which" : " is ")).size(), 1u);
  // Runnable again, as a new file the launcher places.
  if (std::string(c.file) == kGuard) {
    EXPECT_EQ(ModeOf(lost) & 0100u, 0100u);
  }
  EXPECT_EQ(ReadFile(run_.launcherDir() / "launcher_version_map.txt"),
            ReadFile(env().contentRoot() / "launcher_version_map.txt"));
}

INSTANTIATE_TEST_SUITE_P(Lost, LostProgramTest,
                         ::testing::Values(LostCase{"GuardDeletedSameRelease", kGuard, true, false},
                                           LostCase{"GuardDeletedNewMap", kGuard, true, true},
                                           LostCase{"BridgeCutShortSameRelease", kBridge, false,
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace states_testing
