// Whatever names a game ships, a release made by scripts/make-release installs and updates as
// made: no game file meets a file the launcher keeps for itself (its resume records, patches, its
// own new program, its maps), or make-release refuses the name and the launcher refuses a map that
// lists it, with one line. The real model and update machine against the local servers.

// gtest first: Xlib's macros must not meet gtest's names.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "Launcher/game/update_state.h"
#include "Launcher/model/launcher_model.h"
#include "base/strings/string_util.h"
#include "ui/resource/language_table.h"
#include "update/download/downloader.h"
#include "update/states/tests/content_fixture.h"
#include "update/states/tests/log_lines.h"
#include "update/states/tests/make_release.h"
#include "update/states/tests/state_harness.h"

namespace states_testing {
namespace {

namespace fs = std::filesystem;

std::string Pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  std::mt19937 random(static_cast<unsigned>(seed));
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Names at the file system's limit, one at the top and one in a folder.
const std::string kLongName(255, 'n');
const std::string kTopLong(255, 't');

struct NameCase {
  const char* name;
  FileSet first, second;  // the game's two builds; the second edits the first's files in place
  // The file the launcher's own update leaves for the hand-off, there while the game updates.
  bool launcherUpdatePending;
  // A file the server sends slowly at the first install, so its resume record is written while
  // it downloads; nullptr for none.
  const char* slowFile;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

FileSet Edited(FileSet files, const FileSet& added = {}) {
  for (auto& [path, bytes] : files) {
    if (path != "DRUV.exe") bytes.replace(bytes.size() / 2, 7, "EDITED!");
  }
  for (const auto& [path, bytes] : added) files[path] = bytes;
  return files;
}

NameCase Case(const char* name, const FileSet& first, const FileSet& added = {},
              bool pending = false, const char* slowFile = nullptr) {
  return NameCase{name, first, Edited(first, added), pending, slowFile};
}

// Releases made by make-release, offered by the gate, checked by the real machine.
class ReleaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StateEnvironment::Get().Start()); }

  StateEnvironment& env() { return StateEnvironment::Get(); }

  // The gate sends the game to the release folder |folder| of the served root, on the server that
  // injects faults when |faults| is set.
  void Offer(const std::string& folder, bool faults = false) {
    ASSERT_TRUE(
        OfferRelease(env().contentRoot(), faults ? env().gateUrl() : env().contentUrl(), folder));
  }
  int Check() {
    run_.StartCheck(UpdateStage::Game);
    EXPECT_TRUE(run_.TickUntil([] {
      const State* state = LauncherModel::Instance().currentState();
      const int type = state ? state->GetType() : -1;
      return type == kEnterGameState || type == kExceptionState;
    }));
    return run_.CurrentType();
  }
  std::string ErrorMessage() {
    return run_.OnWorker([] {
      const State* state = LauncherModel::Instance().currentState();
      return state ? state->errorMessage + state->errorDetail : std::string();
    });
  }
  FileSet GameTree() {
    FileSet tree = ReadTree(run_.gameDir());
    tree.erase("version_map.txt");
    return tree;
  }
  size_t Requests(const std::string& path, size_t awaited) {
    return env().servers().WaitForRequestsFor(path, awaited).size();
  }
  // Makes the releases v1 and v2 (v2 patches from v1 unless |patches| is false) of the builds.
  void MakeReleases(const FileSet& first, const FileSet& second, bool patches = true) {
    const fs::path root = env().contentRoot();
    const fs::path work = run_.gameDir().parent_path();
    for (const char* folder : {"v1", "v2"}) fs::remove_all(root / folder);
    ASSERT_TRUE(WriteFiles(work / "build1", first));
    ASSERT_TRUE(WriteFiles(work / "build2", second));
    std::string output;
    ASSERT_EQ(MakeRelease({kVersion1, (work / "build1").string(), (root / "v1").string()},
                          work / "release1.log", &output),
              0)
        << output;
    std::vector<std::string> args = {kVersion2, (work / "build2").string(), (root / "v2").string()};
    if (patches) args.push_back((root / "v1").string());
    ASSERT_EQ(MakeRelease(args, work / "release2.log", &output), 0) << output;
  }

  // Starts installing v1 and quits as the player would once a megabyte has arrived, the server
  // holding back the file whose path begins with |pathStart| after that much: what arrived stays
  // for the next start.
  void InstallCutOffIn(const std::string& pathStart) {
    constexpr int64_t kHeldAt = 1 << 20;
    ASSERT_TRUE(env().servers().SetFaults(R"({"rules":[{"path":"^/v1/)" + pathStart +
                                          R"(","first":1,"action":"rate","bytes_per_sec":1,)"
                                          R"("after":)" +
                                          std::to_string(kHeldAt) + "}]}"));
    Offer("v1", true);
    run_.StartCheck(UpdateStage::Game);
    ASSERT_TRUE(run_.TickUntil([] { return Downloader::Instance().GetDoneBytes() >= kHeldAt; }));
    run_.OnWorker([] {
      LauncherModel::Instance().SetState(nullptr);
      Downloader::Instance().CancelAll(0);
      return 0;
    });
    env().servers().ClearFaults();
  }

  StateRun run_;
};

class GameFileNamesTest : public ReleaseTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(GameFileNamesTest, InstallsAndUpdatesByPatches) {
  const NameCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakeReleases(c.first, c.second));
  const fs::path ownProgram = run_.launcherDir() / "update" / "launcher";
  const std::string program = "the launcher's own new program, waiting for the hand-off";
  if (c.launcherUpdatePending) {
    ASSERT_TRUE(WriteFile(ownProgram, program));
  }

  if (c.slowFile) {
    // A second's worth of checkpoints at the least.
    ASSERT_TRUE(env().servers().SetFaults(std::string(R"({"rules":[{"path":"^/v1/)") + c.slowFile +
                                          R"($","first":1,"action":"rate",)"
                                          R"("bytes_per_sec":1048576,"after":1048576}]})"));
  }
  Offer("v1", c.slowFile != nullptr);
  ASSERT_EQ(Check(), kEnterGameState) << ErrorMessage();
  env().servers().ClearFaults();
  EXPECT_EQ(GameTree(), c.first);

  env().servers().ClearRequests();
  Offer("v2");
  ASSERT_EQ(Check(), kEnterGameState) << ErrorMessage();
  EXPECT_EQ(GameTree(), c.second);
  EXPECT_EQ(run_.OnWorker([] { return LauncherModel::Instance().localGameVersion; }), kVersion2);
  const std::string patches = std::string("/v2/patchs/") + kVersion1 + "/";
  for (const auto& [path, bytes] : c.first) {
    if (path == "DRUV.exe") continue;
    // A name that leaves no room for ".patch" on the server has no patch there.
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t patched = name.size() + std::strlen(".patch") <= kLongName.size() ? 1u : 0u;
    EXPECT_EQ(Requests(patches + path + ".patch", patched), patched) << path;
    EXPECT_EQ(Requests("/v2/" + path, 1u - patched), 1u - patched) << path;
  }
  if (c.launcherUpdatePending) {
    EXPECT_EQ(ReadFile(ownProgram), program);
  }
  // Nothing of the game's is left in the launcher's update folder once it is installed.
  const FileSet left = ReadTree(run_.launcherDir() / "update", {"predownload"});
  for (const auto& [path, bytes] : left) {
    EXPECT_TRUE(c.launcherUpdatePending && path == "launcher") << path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, GameFileNamesTest,
    ::testing::Values(
        // The launcher's own new program is "update/launcher".
        Case("Launcher", {{"DRUV.exe", Pattern(3000, 1)}, {"launcher", Pattern(4600, 2)}}, {},
             true),
        // A patch of X was "update/X.patch".
        Case("PatchedFileBesideItsPatchName",
             {{"DRUV.exe", Pattern(3000, 1)}, {"data/a.bin", Pattern(120000, 3)}},
             {{"data/a.bin.patch", Pattern(5000, 4)}}),
        // X's resume record was "update/X.cfg".
        Case("FileBesideItsRecordName",
             {{"DRUV.exe", Pattern(3000, 1)},
              {"data/a.bin", Pattern(size_t{3} << 20, 3)},
              {"data/a.bin.cfg", "[settings]\nquality=high\n" + Pattern(2000, 6)}},
             {}, false, "data/a\\\\.bin"),
        // "<name>.patch" and "<name>.cfg" passed the file system's 255 bytes. The longest
        // names have no patch on the server (make-release fetches them whole), the rest do.
        Case("NamesOfTheLongestLength", {{"DRUV.exe", Pattern(3000, 1)},
                                         {kTopLong, Pattern(30000, 7)},
                                         {"data/" + kLongName, Pattern(30000, 8)},
                                         {"data/" + kLongName.substr(0, 249), Pattern(30000, 9)},
                                         {kTopLong.substr(0, 246) + ".bin", Pattern(30000, 10)}})),
    [](const auto& info) { return std::string(info.param.name); });

// A name the launcher keeps for itself at the top of the game: make-release says so and makes
// nothing; a map made otherwise that lists it is refused by the launcher with one line, and
// nothing is installed.
TEST_F(GameFileNamesTest, ReservedNamesAreRefusedByMakeReleaseAndByTheLauncher) {
  const fs::path root = env().contentRoot();
  const fs::path work = run_.gameDir().parent_path();
  for (const std::string reserved : {"version_map.txt", "tmp_version_map.txt", "version"}) {
    SCOPED_TRACE(reserved);
    const std::string bytes = "the game's own " + reserved + "\n";
    const fs::path build = work / ("build-" + reserved);
    ASSERT_TRUE(WriteFiles(build, {{"DRUV.exe", Pattern(3000, 1)}, {reserved, bytes}}));
    std::string output;
    EXPECT_EQ(MakeRelease({kVersion1, build.string(), (work / "refused").string()},
                          work / "refused.log", &output),
              1)
        << output;
    EXPECT_NE(output.find("may not have a top-level file '" + reserved + "'"), std::string::npos)
        << output;
    EXPECT_FALSE(fs::exists(work / "refused"));

    // The same release made by hand: the map lists the name.
    fs::remove_all(root / "v1");
    ASSERT_TRUE(WriteFiles(root / "v1", {{"DRUV.exe", Pattern(3000, 1)}, {reserved, bytes}}));
    ASSERT_TRUE(WriteFile(
        root / "v1" / "version_map.txt",
        VersionMapText(kVersion1, {{"DRUV.exe", Pattern(3000, 1)}, {reserved, bytes}}, true)));
    Offer("v1");
    LogLines said;
    EXPECT_EQ(Check(), kExceptionState);
    EXPECT_NE(ErrorMessage().find('"' + reserved + '"'), std::string::npos) << ErrorMessage();
    const std::vector<std::string> lines = said.With("a name the launcher keeps for itself");
    ASSERT_EQ(lines.size(), 1u);
    // It names the map's server, as the publisher finds it.
    EXPECT_NE(lines[0].find("https://"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("/v1/version_map.txt lists"), std::string::npos) << lines[0];
    EXPECT_FALSE(fs::exists(run_.gameDir() / "version_map.txt"));
    EXPECT_FALSE(fs::exists(run_.gameDir() / "tmp_version_map.txt"));
    run_.OnWorker([] {
      LauncherModel::Instance().SetState(nullptr);
      return 0;
    });
  }
}

// A fresh install cut off during a large file, then a version without that file: its partial
// download and record go, and nothing else of the game stays in the update folder.
TEST_F(GameFileNamesTest, PartialDownloadsOfFilesNoLongerOfferedAreDropped) {
  const fs::path root = env().contentRoot();
  const std::string old = Pattern(size_t{3} << 20, 20);
  ASSERT_NO_FATAL_FAILURE(MakeReleases({{"DRUV.exe", Pattern(3000, 1)}, {"data/old.bin", old}},
                                       {{"DRUV.exe", Pattern(3000, 2)}}));
  ASSERT_NO_FATAL_FAILURE(InstallCutOffIn("data/old.bin"));
  auto leftovers = [&] {
    std::vector<std::string> found;
    for (const auto& [path, bytes] : ReadTree(run_.launcherDir() / "update")) {
      if (path.find("old.bin") != std::string::npos) found.push_back(path);
    }
    return found;
  };
  ASSERT_FALSE(leftovers().empty()) << "the cut left no partial download";

  Offer("v2");
  for (int start = 0; start < 2; ++start) {
    ASSERT_EQ(Check(), kEnterGameState) << ErrorMessage();
  }
  EXPECT_EQ(GameTree(), FileSet({{"DRUV.exe", Pattern(3000, 2)}}));
  EXPECT_EQ(leftovers(), std::vector<std::string>());
  EXPECT_EQ(ReadTree(run_.launcherDir() / "update"), FileSet());
}

// A file of a name at the file system's limit, cut off during its download, goes on from where it
// was cut at the next start: its resume record is written and read like any other's.
TEST_F(GameFileNamesTest, ALongestNameResumesWhereItWasCut) {
  const std::string path = "data/" + kLongName;
  const FileSet files = {{"DRUV.exe", Pattern(3000, 1)}, {path, Pattern(size_t{3} << 20, 21)}};
  ASSERT_NO_FATAL_FAILURE(MakeReleases(files, Edited(files)));
  ASSERT_NO_FATAL_FAILURE(InstallCutOffIn("data/nnnn"));
  env().servers().ClearRequests();
  ASSERT_EQ(Check(), kEnterGameState) << ErrorMessage();
  EXPECT_EQ(GameTree(), files);
  const std::vector<testing_support::ServedRequest> resumed =
      env().servers().WaitForRequestsFor("/v1/" + path, 1);
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0].range.rfind("bytes=", 0), 0u) << resumed[0].range;
  EXPECT_NE(resumed[0].range.rfind("bytes=0-", 0), 0u) << "fetched again from its first byte";
}

// An update an older launcher left half done, its downloads beside the game's names in the update
// folder: a partial one (with its "<file>.cfg") is dropped and fetched again, a complete one is
// taken as it is, and the update ends with the served files, nothing of the old layout left.
TEST_F(GameFileNamesTest, AnUpdateAnOlderLauncherLeftIsFinished) {
  const FileSet first = {{"DRUV.exe", Pattern(3000, 1)},
                         {"data/a.bin", Pattern(50000, 2)},
                         {"data/b.bin", Pattern(50000, 3)}};
  const FileSet second = Edited(first);
  ASSERT_NO_FATAL_FAILURE(MakeReleases(first, second, false));
  Offer("v1");
  ASSERT_EQ(Check(), kEnterGameState) << ErrorMessage();

  const fs::path update = run_.launcherDir() / "update";
  const std::string& a = second.at("data/a.bin");
  ASSERT_TRUE(WriteFile(update / "data/a.bin", a.substr(0, a.size() / 2)));
  ASSERT_TRUE(WriteFile(update / "data/a.bin.cfg",
                        R"({"infoList":[{"begin":)" + std::to_string(a.size() / 2) + R"(,"end":)" +
                            std::to_string(a.size() - 1) + R"(,"index":0}],"md5":")" + Md5Of(a) +
                            R"("})"));
  ASSERT_TRUE(WriteFile(update / "data/b.bin", second.at("data/b.bin")));
  env().servers().ClearRequests();
  Offer("v2");
  ASSERT_EQ(Check(), kEnterGameState) << ErrorMessage();
  EXPECT_EQ(GameTree(), second);
  EXPECT_EQ(Requests("/v2/data/b.bin", 0u), 0u) << "the complete download was fetched again";
  const std::vector<testing_support::ServedRequest> fetched =
      env().servers().WaitForRequestsFor("/v2/data/a.bin", 1);
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_TRUE(fetched[0].range.empty() || fetched[0].range.rfind("bytes=0-", 0) == 0)
      << fetched[0].range;
  EXPECT_EQ(ReadTree(update), FileSet());
}

// An older launcher's update, cut short, then this launcher in its place: at its first game check
// the complete patches are taken over (not fetched again), a preallocated download without a
// record, a partial download of a file no map names and the emptied folders go, with one line of
// what was freed. The launcher's own files there, and what is no download, stay.
TEST_F(ReleaseTest, WhatAnOlderLauncherLeftIsTakenOverOrFreed) {
  const FileSet first = {{"DRUV.exe", Pattern(3000, 1)}, {"data/big.bin", Pattern(200000, 2)}};
  FileSet second = Edited(first);
  second["DRUV.exe"] = Pattern(3000, 3);
  ASSERT_NO_FATAL_FAILURE(MakeReleases(first, second));
  Offer("v1");
  ASSERT_EQ(Check(), kEnterGameState) << ErrorMessage();

  const fs::path update = run_.launcherDir() / "update";
  const fs::path served = env().contentRoot() / "v2" / "patchs" / kVersion1;
  for (const char* patch : {"DRUV.exe.patch", "data/big.bin.patch"}) {
    ASSERT_TRUE(WriteFile(update / patch, ReadFile(served / patch)));
  }
  ASSERT_TRUE(WriteFile(update / "data/big.bin", std::string(300000, '\0')));
  ASSERT_TRUE(WriteFile(update / "data/gone/gone.bin", Pattern(150000, 9)));
  ASSERT_TRUE(WriteFile(update / "data/gone/gone.bin.cfg",
                        R"({"infoList":[{"begin":150000,"end":299999,"index":0}],"md5":")" +
                            Md5Of("gone") + R"("})"));
  fs::create_directories(update / "data/emptied");
  const FileSet kept = {{"launcher", "the launcher's own new program, waiting for the hand-off"},
                        {"x.txt", "a launcher file its map lists"},
                        {"tmp_resources.zip", "the skin package in use"},
                        {"notes.txt", "no download of any launcher's"}};
  ASSERT_TRUE(WriteFiles(update, kept));
  ASSERT_TRUE(WriteFile(run_.launcherDir() / "launcher_version_map.txt",
                        VersionMapText("1.0.0", {{"x.txt", kept.at("x.txt")}}, true)));

  env().servers().ClearRequests();
  Offer("v2");
  LogLines log;
  ASSERT_EQ(Check(), kEnterGameState) << ErrorMessage();
  EXPECT_EQ(GameTree(), second);
  const std::string patches = std::string("/v2/patchs/") + kVersion1 + "/";
  // (DRUV.exe's patch is asked about by name whatever happens.)
  EXPECT_EQ(Requests(patches + "data/big.bin.patch", 0), 0u) << "taken over, not fetched again";
  EXPECT_EQ(ReadTree(update), kept);
  EXPECT_FALSE(fs::exists(update / "data"));
  const std::vector<std::string> lines = log.With("what an older launcher left");
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("2 downloads taken over, 3 files removed"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("bytes ("), std::string::npos) << lines[0];
}

// A release that makes a file of the game a folder, or a folder a file: what the installed
// version has in the new file's place gives way, the update installs as made and Repair finds
// nothing left to do.
struct KindCase {
  const char* name;
  FileSet first, second;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

class KindChangeTest : public ReleaseTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(KindChangeTest, TheInstalledVersionsFileOrFolderGivesWay) {
  const KindCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakeReleases(c.first, c.second));
  Offer("v1");
  ASSERT_EQ(Check(), kEnterGameState) << ErrorMessage();
  ASSERT_EQ(GameTree(), c.first);
  Offer("v2");
  LogLines log;
  ASSERT_EQ(Check(), kEnterGameState) << ErrorMessage();
  EXPECT_EQ(GameTree(), c.second);
  EXPECT_EQ(run_.OnWorker([] { return LauncherModel::Instance().localGameVersion; }), kVersion2);
  EXPECT_EQ(log.With("gives way").size(), 1u);
  EXPECT_EQ(ReadTree(run_.launcherDir() / "update"), FileSet());
  // Repair rebuilds from the served map and finds every file as it should be.
  fs::remove(run_.gameDir() / "version_map.txt");
  ASSERT_EQ(Check(), kEnterGameState) << ErrorMessage();
  EXPECT_EQ(GameTree(), c.second);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KindChangeTest,
    ::testing::Values(KindCase{"FileBecomesFolder",
                               {{"DRUV.exe", Pattern(3000, 1)}, {"data/pack", Pattern(40000, 2)}},
                               {{"DRUV.exe", Pattern(3000, 3)},
                                {"data/pack/a.bin", Pattern(40000, 4)}}},
                      KindCase{"FileBecomesFolderOfFolders",
                               {{"DRUV.exe", Pattern(3000, 1)}, {"data/pack", Pattern(40000, 2)}},
                               {{"DRUV.exe", Pattern(3000, 1)},
                                {"data/pack/sub/a.bin", Pattern(40000, 4)},
                                {"data/pack/b.bin", Pattern(1000, 5)}}},
                      KindCase{"FolderBecomesFile",
                               {{"DRUV.exe", Pattern(3000, 1)},
                                {"data/pack/a.bin", Pattern(40000, 2)},
                                {"data/pack/sub/b.bin", Pattern(1000, 5)}},
                               {{"DRUV.exe", Pattern(3000, 3)}, {"data/pack", Pattern(40000, 4)}}}),
    [](const auto& info) { return std::string(info.param.name); });

// What no version listed (the player's own) stands where the new version puts a file of the other
// kind: it is kept as it is, the update stops with a box that names it, and once the player has
// moved it the update goes on.
struct PlayersOwnCase {
  const char* name;
  FileSet first, second;
  const char* own;  // the player's file, put into the installed game
  bool folder;      // the player's is an empty folder there, not a file
};

void PrintTo(const PlayersOwnCase& c, std::ostream* out) { *out << c.name; }

class PlayersOwnInTheWayTest : public ReleaseTest,
                               public ::testing::WithParamInterface<PlayersOwnCase> {};

TEST_P(PlayersOwnInTheWayTest, IsKeptAndNamedInTheBox) {
  const PlayersOwnCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakeReleases(c.first, c.second));
  Offer("v1");
  ASSERT_EQ(Check(), kEnterGameState) << ErrorMessage();
  const std::string mine = "the player's own notes\n";
  if (c.folder) {
    fs::create_directories(run_.gameDir() / c.own);
  } else {
    ASSERT_TRUE(WriteFile(run_.gameDir() / c.own, mine));
  }
  ASSERT_TRUE(ui::LanguageTable::Instance().LoadFromFile(
      Utf8ToWide(std::string(QM_SOURCE_DIR) + "/resources/lang/en.ini")));
  Offer("v2");
  LogLines log;
  EXPECT_EQ(Check(), kExceptionState);
  run_.SyncUi();
  ui::LanguageTable::Instance().Clear();
  if (c.folder) {
    EXPECT_TRUE(fs::is_directory(run_.gameDir() / c.own));
  } else {
    EXPECT_EQ(ReadFile(run_.gameDir() / c.own), mine);
  }
  const std::string own = (fs::canonical(run_.gameDir()) / c.own).string();
  const std::vector<std::string> lines = log.With("no version of the game listed it");
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find(own), std::string::npos) << lines[0];
  const std::vector<RecordedDialog> dialogs = env().recorder().Dialogs();
  ASSERT_FALSE(dialogs.empty());
  const std::wstring content = dialogs.back().box.content.value;
  EXPECT_NE(content.find(L"Please move it elsewhere"), std::wstring::npos) << WideToUtf8(content);
  EXPECT_EQ(content.substr(content.rfind(L'\n') + 1), Utf8ToWide(own)) << WideToUtf8(content);

  // Moved away by the player, the rest of the way gives way and the update installs.
  fs::rename(run_.gameDir() / c.own, run_.gameDir().parent_path() / "moved");
  run_.OnWorker([] {
    LauncherModel::Instance().SetState(nullptr);
    return 0;
  });
  ASSERT_EQ(Check(), kEnterGameState) << ErrorMessage();
  EXPECT_EQ(GameTree(), c.second);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PlayersOwnInTheWayTest,
    ::testing::Values(
        PlayersOwnCase{"FileWhereAFolderGoes",
                       {{"DRUV.exe", Pattern(3000, 1)}},
                       {{"DRUV.exe", Pattern(3000, 3)}, {"data/pack/a.bin", Pattern(40000, 4)}},
                       "data/pack",
                       false},
        PlayersOwnCase{"InAFolderWhereAFileGoes",
                       {{"DRUV.exe", Pattern(3000, 1)}, {"data/pack/a.bin", Pattern(40000, 2)}},
                       {{"DRUV.exe", Pattern(3000, 3)}, {"data/pack", Pattern(40000, 4)}},
                       "data/pack/notes.txt",
                       false},
        // No version had a folder there: even empty, it is the player's.
        PlayersOwnCase{"AnEmptyFolderWhereAFileGoes",
                       {{"DRUV.exe", Pattern(3000, 1)}},
                       {{"DRUV.exe", Pattern(3000, 3)}, {"data/pack", Pattern(40000, 4)}},
                       "data/pack",
                       true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace states_testing
