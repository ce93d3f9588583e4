// docs/publishing.md's "Make a release" followed as written: scripts/make-release makes a first
// version's folder, then the next one's from it, the local servers serve them, and the launcher
// (the real model and update machine) installs the first and updates to the next by patches, not
// by whole files, whether or not DRUV.exe changed between them.

// gtest first: Xlib's macros must not meet gtest's names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "Launcher/game/update_state.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/file_util.h"
#include "update/states/tests/content_fixture.h"
#include "update/states/tests/make_release.h"
#include "update/states/tests/state_harness.h"

namespace states_testing {
namespace {

namespace fs = std::filesystem;

std::string Pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  unsigned state = static_cast<unsigned>(seed) * 2654435761u;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  return bytes;
}

// Names a game's build may hold that no URL may carry as they are: each must arrive as itself,
// never be refused by the transfer library nor ask for another file ("#", "?"), whole and by patch.
const char* const kOddNames[] = {
    "Read Me/README game.txt",  // a blank
    "a#b.txt",
    "what?.bin",
    "100%.dat",
    "c++ notes/x+y.txt",
    "Donn\u00e9es/\u65e5\u672c\u8a9e \u30d5\u30a1\u30a4\u30eb.bin",  // UTF-8 on disk and in the map
    " leading and trailing .txt ",
    "&=;,@:$!'()*[]{}<>|^`\".txt",
};
// Names the launcher refuses as a path from a server, and so make-release too.
const char* const kRefusedNames[] = {"a\\b.txt", "tab\there.txt", "line\nbreak.txt", "bell\x07.txt",
                                     "del\x7f.txt"};

// A game as its build leaves it: version 2 edits a data file in place, adds one and keeps one.
// With odd names, the odd files too: the first kept, the last added, the others edited in place.
FileSet Game(int version, bool exeChanges, bool oddNames = false) {
  std::string level = Pattern(120000, 3);
  std::string exe = Pattern(30000, 5);
  FileSet files = {{"DRUV.exe", exe},
                   {"DRUV_Data/level0.bin", level},
                   {"DRUV_Data/readme.txt", "the same in both\n"}};
  if (version == 2) {
    files["DRUV_Data/level0.bin"].replace(7000, 8, "EDITED!!");
    files["DRUV_Data/StreamingAssets/new.bank"] = Pattern(20000, 9);
    if (exeChanges) files["DRUV.exe"][1234] ^= 0x21;
  }
  if (oddNames) {
    const size_t count = std::size(kOddNames);
    for (size_t i = 0; i < count; ++i) {
      std::string bytes = Pattern(3000 + 500 * i, static_cast<int>(20 + i));
      if (version == 2 && i > 0) bytes.replace(100, 7, "EDITED!");
      if (version == 2 || i + 1 < count) files[kOddNames[i]] = bytes;
    }
  }
  return files;
}

struct ReleaseCase {
  const char* name;
  bool exeChanges;
  bool oddNames;
};

void PrintTo(const ReleaseCase& c, std::ostream* out) { *out << c.name; }

class ReleaseStepsTest : public ::testing::TestWithParam<ReleaseCase> {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StateEnvironment::Get().Start()); }

  StateEnvironment& env() { return StateEnvironment::Get(); }

  // The gate sends the game to the release folder |folder| of the served root.
  void Offer(const std::string& folder) {
    ASSERT_TRUE(OfferRelease(env().contentRoot(), env().contentUrl(), folder));
  }
  // Runs a game check to its end; true when the machine rests in the ready state.
  bool Check() {
    run_.StartCheck(UpdateStage::Game);
    return run_.TickUntilState(kEnterGameState);
  }
  size_t Requests(const std::string& path, size_t awaited) {
    return env().servers().WaitForRequestsFor(path, awaited).size();
  }

  StateRun run_;
};

TEST_P(ReleaseStepsTest, TheNextVersionArrivesByPatches) {
  const ReleaseCase& c = GetParam();
  const fs::path root = env().contentRoot();
  const fs::path work = run_.gameDir().parent_path();
  for (const char* folder : {"v1", "v2"}) fs::remove_all(root / folder);
  ASSERT_TRUE(WriteFiles(work / "build1", Game(1, c.exeChanges, c.oddNames)));
  ASSERT_TRUE(WriteFiles(work / "build2", Game(2, c.exeChanges, c.oddNames)));

  // docs/publishing.md's two commands.
  std::string output;
  ASSERT_EQ(MakeRelease({kVersion1, (work / "build1").string(), (root / "v1").string()},
                        work / "release1.log", &output),
            0)
      << output;
  ASSERT_EQ(MakeRelease({kVersion2, (work / "build2").string(), (root / "v2").string(),
                         (root / "v1").string()},
                        work / "release2.log", &output),
            0)
      << output;

  Offer("v1");
  ASSERT_TRUE(Check());
  FileSet installed = ReadTree(run_.gameDir());
  installed.erase("version_map.txt");
  EXPECT_EQ(installed, Game(1, c.exeChanges, c.oddNames));

  env().servers().ClearRequests();
  Offer("v2");
  ASSERT_TRUE(Check());
  installed = ReadTree(run_.gameDir());
  installed.erase("version_map.txt");
  EXPECT_EQ(installed, Game(2, c.exeChanges, c.oddNames));
  EXPECT_EQ(run_.OnWorker([] { return LauncherModel::Instance().localGameVersion; }), kVersion2);

  const std::string patches = std::string("/v2/patchs/") + kVersion1 + "/";
  EXPECT_EQ(Requests(patches + "DRUV_Data/level0.bin.patch", 1u), 1u);
  EXPECT_EQ(Requests("/v2/DRUV_Data/level0.bin", 0u), 0u) << "the changed file came whole";
  EXPECT_EQ(Requests("/v2/DRUV_Data/StreamingAssets/new.bank", 1u), 1u);
  EXPECT_EQ(Requests("/v2/DRUV_Data/readme.txt", 0u), 0u);
  EXPECT_EQ(Requests("/v2/DRUV.exe", 0u), 0u);
  // The probe, and DRUV.exe's own patch when it changed.
  EXPECT_EQ(Requests(patches + "DRUV.exe.patch", c.exeChanges ? 2u : 1u), c.exeChanges ? 2u : 1u);
  EXPECT_EQ(Requests(patches + "DRUV.exe.vxdiff", 0u), 0u);
  if (!c.oddNames) return;
  // The servers log each request's path as they decoded it: the file's own name.
  const size_t count = std::size(kOddNames);
  EXPECT_EQ(Requests(std::string("/v2/") + kOddNames[0], 0u), 0u) << "an unchanged file came";
  for (size_t i = 1; i + 1 < count; ++i) {
    EXPECT_EQ(Requests(patches + kOddNames[i] + ".patch", 1u), 1u) << kOddNames[i];
    EXPECT_EQ(Requests(std::string("/v2/") + kOddNames[i], 0u), 0u) << kOddNames[i];
  }
  EXPECT_EQ(Requests(std::string("/v2/") + kOddNames[count - 1], 1u), 1u);
}

INSTANTIATE_TEST_SUITE_P(Releases, ReleaseStepsTest,
                         ::testing::Values(ReleaseCase{"DruvExeUnchanged", false, false},
                                           ReleaseCase{"DruvExeChanged", true, false},
                                           ReleaseCase{"OddFileNames", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A release the launcher could not use is refused before anything is made.
TEST(MakeReleaseTest, RefusesWhatTheLauncherCouldNotUse) {
  testing_support::ScopedTempDir temp;
  const fs::path& dir = temp.path();
  ASSERT_TRUE(WriteFiles(dir / "game", Game(1, false)));
  ASSERT_TRUE(WriteFiles(dir / "odd", {{"DRUV.exe", "x"}, {"a\\b.txt", "y"}}));
  ASSERT_TRUE(WriteFiles(dir / "latin1", {{"DRUV.exe", "x"}, {"caf\xE9.txt", "y"}}));
  std::string output;
  ASSERT_EQ(MakeRelease({kVersion2, (dir / "game").string(), (dir / "made").string()},
                        dir / "made.log", &output),
            0)
      << output;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* said;
  };
  const std::string game = (dir / "game").string(), out = (dir / "out").string();
  const Case cases[] = {
      {"dotted version", {"10077.0.3", game, out}, "is not a version"},
      {"two numbers", {"10077_3", game, out}, "is not a version"},
      {"a number too large for the launcher",
       {"10077_0_2147483648", game, out},
       "is not a version"},
      {"older release not older",
       {"10077_1_0", game, out, (dir / "made").string()},
       "not older than 10077_1_0"},
      {"no older release there",
       {"10077_0_3", game, out, (dir / "absent").string()},
       "cannot read the older release's map"},
      {"no game folder", {"10077_0_3", (dir / "absent").string(), out}, "no such folder"},
      {"a name the launcher refuses", {"10077_0_3", (dir / "odd").string(), out}, "a\\\\b.txt"},
      {"a name a map cannot hold", {"10077_0_3", (dir / "latin1").string(), out}, "not UTF-8"},
      {"release folder already there",
       {"10077_0_3", game, (dir / "made").string()},
       "exists already"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeRelease(c.args, dir / "refused.log", &output), 1) << c.name;
    EXPECT_NE(output.find(c.said), std::string::npos) << c.name << ": " << output;
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
  // Nothing half-made is left beside the folders asked for.
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().filename().string().rfind(".release-", 0), std::string::npos)
        << entry.path();
  }
}

// make-release and the launcher agree on names: what the launcher accepts from a server (and so
// fetches, the odd release above shows) is made, what it refuses is refused with the name.
TEST(MakeReleaseTest, RefusesExactlyTheNamesTheLauncherRefuses) {
  testing_support::ScopedTempDir temp;
  const fs::path& dir = temp.path();
  for (const char* name : kOddNames) EXPECT_TRUE(IsSafeRelativePath(name)) << name;
  std::string output;
  for (const char* name : kRefusedNames) {
    EXPECT_FALSE(IsSafeRelativePath(name)) << name;
    const fs::path game = dir / "game";
    fs::remove_all(game);
    ASSERT_TRUE(WriteFiles(game, {{"DRUV.exe", "x"}, {name, "y"}}));
    EXPECT_EQ(MakeRelease({kVersion1, game.string(), (dir / "out").string()}, dir / "log", &output),
              1)
        << name;
    EXPECT_NE(output.find("the launcher refuses a file named"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(dir / "out")) << name;
  }
}

}  // namespace
}  // namespace states_testing
