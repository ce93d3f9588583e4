// A size in a served version map that no download could hold: the launcher's map and the game's,
// a size over the maps' bound (and one whose part count would overflow) and one over the free
// space. The check is refused before anything of the file is planned, sized or asked for, with one
// log line naming the file.
// gtest first: Xlib's macros must not meet gtest's names.
#include <gtest/gtest.h>

#include <json/value.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "Launcher/game/update_state.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/json_util.h"
#include "update/states/check_version_state.h"
#include "update/states/tests/content_fixture.h"
#include "update/states/tests/log_lines.h"
#include "update/states/tests/state_harness.h"

namespace states_testing {
namespace {

namespace fs = std::filesystem;

constexpr char kHugeFile[] = "huge.bin";
constexpr int64_t kGiB = int64_t{1} << 30;

struct SizeCase {
  const char* name;
  UpdateStage stage;
  int64_t size;
  int64_t freeBytes;  // what the free-space measurement reports; 0: the test run's own
  const char* why;    // in the one log line
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class HugeFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StateEnvironment::Get().Start()); }
  void TearDown() override { CheckVersionState::SetFreeSpaceQueryForTesting(nullptr); }

  StateEnvironment& env() { return StateEnvironment::Get(); }

  // Adds the huge file to the served map of the stage, as a release tool might have listed it.
  void ServeWithHugeFile(UpdateStage stage, int64_t size) {
    ASSERT_TRUE(WriteContentRoot(env().contentRoot(), env().contentUrl(), {}));
    const fs::path map =
        env().contentRoot() /
        (stage == UpdateStage::Game ? "version_map.txt" : "launcher_version_map.txt");
    Json::Value root;
    std::string errors;
    ASSERT_TRUE(ParseJson(ReadFile(map), root, errors)) << errors;
    Json::Value& list = root.isMember("list") ? root["list"] : root;
    list[kHugeFile]["md5"] = Md5Of("the few bytes the server really has");
    list[kHugeFile]["size"] = static_cast<Json::Int64>(size);
    ASSERT_TRUE(WriteFile(map, SerializeJson(root)));
    ASSERT_TRUE(WriteFile(env().contentRoot() / kHugeFile, "the few bytes the server really has"));
    env().servers().ClearRequests();
  }

  // The free space every place is measured to have, on one disk.
  static void FakeFreeSpace(int64_t bytes) {
    CheckVersionState::SetFreeSpaceQueryForTesting(
        [bytes](const std::string&, uint64_t& freeBytes, uint64_t& device) {
          freeBytes = static_cast<uint64_t>(bytes);
          device = 1;
          return true;
        });
  }

  StateRun run_;
};

class MapSizeTest : public HugeFileTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(MapSizeTest, IsRefusedBeforeAnythingIsFetchedWithOneLine) {
  const SizeCase& c = GetParam();
  ServeWithHugeFile(c.stage, c.size);
  if (c.freeBytes > 0) FakeFreeSpace(c.freeBytes);
  LogLines log;
  run_.StartCheck(c.stage);
  // The game stage ends in its error state; the launcher stage never stops the game and rests.
  const bool game = c.stage == UpdateStage::Game;
  ASSERT_TRUE(run_.TickUntilState(game ? kExceptionState : kEnterGameState));
  // The map's own file came, nothing of the huge one was asked for or made.
  EXPECT_FALSE(env()
                   .servers()
                   .WaitForRequestsFor(game ? "/version_map.txt" : "/launcher_version_map.txt", 1)
                   .empty());
  EXPECT_TRUE(env().servers().RequestsFor(std::string("/") + kHugeFile).empty());
  for (const fs::path& folder : {run_.launcherDir(), run_.gameDir()}) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; it != end; it.increment(error)) {
      EXPECT_EQ(it->path().filename().string().find(kHugeFile), std::string::npos) << it->path();
    }
  }
  // One line says which file and why (the launcher stage's summary of its failure aside).
  std::vector<std::string> lines = log.With(kHugeFile);
  std::erase_if(lines, [](const std::string& line) {
    return line.find("the launcher's own update failed") != std::string::npos;
  });
  ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0] + "\n" + lines.back());
  EXPECT_NE(lines[0].find(c.why), std::string::npos) << lines[0];
  if (game) {
    const std::string error = run_.OnWorker([] {
      State* state = LauncherModel::Instance().currentState();
      return state ? state->errorMessage + " " + state->errorDetail : std::string();
    });
    EXPECT_NE(error.find(kHugeFile), std::string::npos) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothMaps, MapSizeTest,
    ::testing::Values(
        SizeCase{"Game2To40", UpdateStage::Game, int64_t{1} << 40, 0, "over the bound"},
        SizeCase{"Game2To50", UpdateStage::Game, int64_t{1} << 50, 0, "over the bound"},
        // Its part count overflowed: no part, no request, no error, no end.
        SizeCase{"Game2To62", UpdateStage::Game, int64_t{1} << 62, 0, "over the bound"},
        SizeCase{"Launcher2To40", UpdateStage::Launcher, int64_t{1} << 40, 0, "over the bound"},
        SizeCase{"Launcher2To62", UpdateStage::Launcher, int64_t{1} << 62, 0, "over the bound"},
        SizeCase{"GameOverFreeSpace", UpdateStage::Game, 2 * kGiB, kGiB, "bytes free"},
        SizeCase{"LauncherOverFreeSpace", UpdateStage::Launcher, 2 * kGiB, kGiB, "bytes free"}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// The bytes a download cut short holds, where its stage keeps it, count as room: with less free
// space than the whole file but more than what is missing of it, the check goes on and the file is
// asked for.
struct CutShortCase {
  const char* name;
  UpdateStage stage;
  const char* download;  // where the stage keeps the download, below the launcher folder
  int endState;          // once the fetch has failed (the server's few bytes are not the map's)
};

void PrintTo(const CutShortCase& c, std::ostream* out) { *out << c.name; }

class CutShortTest : public HugeFileTest, public ::testing::WithParamInterface<CutShortCase> {};

TEST_P(CutShortTest, ADownloadCutShortIsNotRefusedForWhatItHoldsAlready) {
  const CutShortCase& c = GetParam();
  constexpr int64_t kMiB = int64_t{1} << 20;
  ServeWithHugeFile(c.stage, 4 * kMiB);
  const fs::path partial = run_.launcherDir() / c.download;
  fs::create_directories(partial.parent_path());
  ASSERT_TRUE(WriteFile(partial, std::string(3 * kMiB, 'x')));
  FakeFreeSpace(2 * kMiB);
  // The game's own box about the 4 GiB it likes to have free is answered "continue".
  env().recorder().ScriptAnswers({1});
  LogLines log;
  run_.StartCheck(c.stage);
  if (c.stage == UpdateStage::Game) {
    ASSERT_TRUE(run_.TickUntilState(kExceptionState));
    run_.SyncUi();  // the answer posts the fetch to the worker
  }
  ASSERT_TRUE(run_.TickUntilState(kDownloadFilesState))
      << ::testing::PrintToString(log.With("update"));
  ASSERT_TRUE(run_.TickUntilState(c.endState));
  EXPECT_TRUE(log.With("bytes free").empty());
  EXPECT_FALSE(env().servers().WaitForRequestsFor(std::string("/") + kHugeFile, 1).empty());
}

INSTANTIATE_TEST_SUITE_P(BothStages, CutShortTest,
                         ::testing::Values(CutShortCase{"Launcher", UpdateStage::Launcher,
                                                        "update/huge.bin", kEnterGameState},
                                           CutShortCase{"Game", UpdateStage::Game,
                                                        "update/game/huge.bin", kExceptionState}),
                         [](const ::testing::TestParamInfo<CutShortCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace states_testing
