/*
 * Runs the release commands on a temporary folder and compares what they wrote with what the test
 * put there. Put returns the entry computed from the content in memory, the command hashes the
 * file on disk, and ReadBack parses the written map, so the two sides meet only in the final
 * comparison. ReleaseVersionTest adds a table of versions and collects the log lines, to check
 * refusals as well as successes.
 */
#include "update/release/release_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "Launcher/model/version_map.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/md5.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "testing/temp_dir.h"

namespace {

class ReleaseCommandsTest : public ::testing::Test {
 protected:
  // Writes a file below the folder (creating its sub-folders) and returns its expected entry.
  VersionMapEntry Put(const std::string& relative, const std::string& content) {
    const std::filesystem::path path = dir_.path() / relative;
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before a command reads it.
    std::ofstream(path, std::ios::binary) << content;
    return {Md5Hex(content), static_cast<int64_t>(content.size())};
  }

  std::string Folder() const { return dir_.path().string(); }

  // Reads a written map back through the launcher's own reader.
  void ReadBack(const char* name, VersionMap* map, std::string* version, std::string* text) {
    // A failed ASSERT here leaves this helper but not the calling test, which goes on with
    // whatever the outputs hold.
    const std::string path = Folder() + "/" + name;
    ASSERT_TRUE(ReadFileToString(path, *text)) << name;
    std::string error;
    ASSERT_TRUE(ParseVersionMap(*text, *map, error)) << error;
    ReadVersionString(path, *version, "none");
  }

  testing_support::ScopedTempDir dir_;
};

TEST_F(ReleaseCommandsTest, LauncherMapListsTheExecutableAndTheRuntimeTree) {
  VersionMap expected;
  expected["launcher"] = Put("launcher", "launcher bytes");
  expected["cef/libcef.so"] = Put("cef/libcef.so", "runtime");
  // More than 64 KiB (65536 bytes), so a reader using blocks of that size or less has to hash
  // across several.
  expected["cef/y/x.dat"] = Put("cef/y/x.dat", std::string(70000, 'x'));
  Put("dependence/other.dll", "not part of the launcher map");
  Put("unlisted.txt", "nor this");

  ASSERT_EQ(MakeVersionMapIn(Folder(), L"10077_5_3"), 0);
  VersionMap map;
  std::string version, text;
  ReadBack("launcher_version_map.txt", &map, &version, &text);
  EXPECT_EQ(version, "10077_5_3");
  // Three entries, together with the three expected keys found below, prove that neither
  // "dependence/other.dll" nor "unlisted.txt" got in.
  ASSERT_EQ(map.size(), 3u);
  for (const auto& [key, entry] : expected) {
    // Fatal on purpose: map[key] below would insert an empty entry for a missing key.
    ASSERT_EQ(map.count(key), 1u) << key;
    EXPECT_EQ(map[key].md5, entry.md5) << key;
    EXPECT_EQ(map[key].size, entry.size) << key;
  }
  // The launcher's file form: tab indentation, members in key order.
  EXPECT_EQ(text.rfind("{\n\t\"list\" : \n\t{\n\t\t\"cef/libcef.so\" : ", 0), 0u) << text;
  EXPECT_NE(text.find("\n\t\"version\" : \"10077_5_3\"\n}"), std::string::npos) << text;
}

TEST_F(ReleaseCommandsTest, FixedNamesAndEmptyLists) {
  for (const char* name : {"resources.zip", "SourceHanSansCNRegular.ttf", "SourceHanSansCNBold.ttf",
                           "LomaN.ttf", "LomaB.ttf"}) {
    // Each file holds its own name, so no two share an MD5.
    Put(name, name);
  }
  ASSERT_EQ(MakeVersionMapIn(Folder(), L"1.0.0"), 0);
  VersionMap map;
  std::string version, text;
  ReadBack("launcher_version_map.txt", &map, &version, &text);
  EXPECT_EQ(version, "1.0.0");
  // Three of the eight fixed names and the whole "cef" folder are absent, and the command still
  // succeeds.
  EXPECT_EQ(map.size(), 5u);
  EXPECT_EQ(map.count("launcher"), 0u);

  // No "dependence" folder: the list is null, and the map still reads back.
  ASSERT_EQ(MakeDependenceVersionMapIn(Folder(), L"2_0_1"), 0);
  ReadBack("dependence_version_map.txt", &map, &version, &text);
  EXPECT_NE(text.find("\"list\" : null"), std::string::npos) << text;
  EXPECT_EQ(version, "2_0_1");
  // `map` held this key after the first ReadBack, so this also shows that reading a map replaces
  // the earlier entries.
  EXPECT_EQ(map.count("resources.zip"), 0u);

  const VersionMapEntry dll = Put("dependence/sub/a.dll", "dll");
  ASSERT_EQ(MakeDependenceVersionMapIn(Folder(), L"2_0_2"), 0);
  ReadBack("dependence_version_map.txt", &map, &version, &text);
  ASSERT_EQ(map.size(), 1u);
  // The key keeps its "dependence/" part: keys are relative to the launcher folder, not to the
  // listed tree.
  EXPECT_EQ(map["dependence/sub/a.dll"].md5, dll.md5);
}

TEST_F(ReleaseCommandsTest, UnreadableOrUnlistableFilesFailWithoutWriting) {
  Put("launcher", "exe");
  // A good map comes first, and the failing runs use another version, so a map written by mistake
  // would differ from `before`.
  ASSERT_EQ(MakeVersionMapIn(Folder(), L"1_0_0"), 0);
  std::string before;
  ASSERT_TRUE(ReadFileToString(Folder() + "/launcher_version_map.txt", before));

  // A folder where a file is expected cannot be hashed.
  std::filesystem::create_directories(dir_.path() / "resources.zip");
  EXPECT_EQ(MakeVersionMapIn(Folder(), L"1_0_1"), 1);
  std::string after;
  ASSERT_TRUE(ReadFileToString(Folder() + "/launcher_version_map.txt", after));
  EXPECT_EQ(after, before);
  // Removed so that the next failure can come from the file name alone.
  std::filesystem::remove(dir_.path() / "resources.zip");

  // A name the map reader would refuse is not published.
  Put("cef/bad\\name.dat", "x");
  EXPECT_EQ(MakeVersionMapIn(Folder(), L"1_0_1"), 1);
  ASSERT_TRUE(ReadFileToString(Folder() + "/launcher_version_map.txt", after));
  EXPECT_EQ(after, before);
}

TEST_F(ReleaseCommandsTest, CommandsWorkOnTheWorkingDirectory) {
  const VersionMapEntry exe = Put("launcher", "exe");
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  const int result = MakeVersionMap(L"3_2_1");
  const int dependence = MakeDependenceVersionMap(L"1.0.7");
  // The working directory belongs to the whole process, so it is restored before the first ASSERT;
  // an early return would otherwise leave later tests in this temporary folder.
  std::filesystem::current_path(saved);
  ASSERT_EQ(result, 0);
  ASSERT_EQ(dependence, 0);
  VersionMap map;
  std::string version, text;
  ReadBack("launcher_version_map.txt", &map, &version, &text);
  EXPECT_EQ(version, "3_2_1");
  ASSERT_EQ(map.count("launcher"), 1u);
  EXPECT_EQ(map["launcher"].md5, exe.md5);
  ReadBack("dependence_version_map.txt", &map, &version, &text);
  EXPECT_EQ(version, "1.0.7");
}

struct VersionCase {
  const wchar_t* version;
  bool accepted;
};

// gtest finds this by argument-dependent lookup and shows the version in its messages instead of
// the bytes of the struct.
void PrintTo(const VersionCase& c, std::ostream* out) {
  *out << '"' << WideToUtf8(c.version) << '"';
}

// Takes WithParamInterface rather than TestWithParam, which would bring in a second
// ::testing::Test base beside the one from ReleaseCommandsTest.
class ReleaseVersionTest : public ReleaseCommandsTest,
                           public ::testing::WithParamInterface<VersionCase> {
 protected:
  void SetUp() override {
    base::SetLogSinkForTesting([this](base::LogLevel, const std::string& line) {
      // The lock keeps `lines_` whole should lines be logged from more than one thread.
      std::lock_guard<std::mutex> hold(linesLock_);
      lines_.push_back(line);
    });
  }
  // The sink holds `this`, so it has to be taken out before the fixture is destroyed.
  void TearDown() override { base::SetLogSinkForTesting({}); }

  std::mutex linesLock_;
  std::vector<std::string> lines_;
};

// A mistyped version is a map every player's launcher then compares against: it is refused with
// one line and nothing is written, over an earlier map either; a version is written as given, and
// the command says which map it wrote and how many files that lists.
TEST_P(ReleaseVersionTest, OnlyThreeNumbersAreWritten) {
  const VersionCase& c = GetParam();
  Put("launcher", "exe");
  Put("cef/a.pak", "a");
  Put("dependence/b.dll", "b");
  const std::string launcherMap = Folder() + "/launcher_version_map.txt";
  const std::string dependenceMap = Folder() + "/dependence_version_map.txt";
  // Not a valid map, so any write over it shows. The dependence map starts out absent, which
  // covers the other case: a refusal must not create one.
  std::ofstream(launcherMap) << "the published map";

  ::testing::internal::CaptureStdout();
  const int launcher = MakeVersionMapIn(Folder(), c.version);
  const int dependence = MakeDependenceVersionMapIn(Folder(), c.version);
  // Ends the capture before any check can return early; both results are kept in variables until
  // then.
  const std::string said = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(IsReleaseVersion(c.version), c.accepted);
  std::string text;
  if (!c.accepted) {
    EXPECT_NE(launcher, 0);
    EXPECT_NE(dependence, 0);
    EXPECT_EQ(said, "");
    // One line for each command, the launcher's first.
    ASSERT_EQ(lines_.size(), 2u) << ::testing::PrintToString(lines_);
    EXPECT_NE(lines_[0].find("is not a version"), std::string::npos) << lines_[0];
    EXPECT_NE(lines_[0].find(launcherMap + " not written"), std::string::npos) << lines_[0];
    EXPECT_NE(lines_[1].find(dependenceMap + " not written"), std::string::npos) << lines_[1];
    ASSERT_TRUE(ReadFileToString(launcherMap, text));
    EXPECT_EQ(text, "the published map");
    EXPECT_FALSE(std::filesystem::exists(dependenceMap));
    return;
  }
  EXPECT_EQ(launcher, 0);
  EXPECT_EQ(dependence, 0);
  EXPECT_TRUE(lines_.empty()) << ::testing::PrintToString(lines_);
  const std::string version = WideToUtf8(c.version);
  // The launcher map counts "launcher" and "cef/a.pak", not the old map lying beside them; the
  // dependence map counts one, which also checks the singular "file".
  EXPECT_EQ(said, "make_version: wrote " + launcherMap + ", version " + version +
                      ", listing 2 files\nmake_dependence_version: wrote " + dependenceMap +
                      ", version " + version + ", listing 1 file\n");
  VersionMap map;
  std::string written;
  ReadBack("launcher_version_map.txt", &map, &written, &text);
  EXPECT_EQ(written, version);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReleaseVersionTest,
    ::testing::Values(VersionCase{L"1.0.1", true}, VersionCase{L"10077_0_2", true},
                      VersionCase{L"0.0.0", true}, VersionCase{L"2147483647_0_9", true},
                      VersionCase{L"", false}, VersionCase{L"v1.0.1", false},
                      VersionCase{L"1.0.1 beta", false}, VersionCase{L" 1.0.1", false},
                      VersionCase{L"1.0", false}, VersionCase{L"1.0.1.2", false},
                      VersionCase{L"1.0.1.", false}, VersionCase{L"1..1", false},
                      VersionCase{L"1.0_1", false}, VersionCase{L"+1.0.1", false},
                      VersionCase{L"1.-0.1", false}, VersionCase{L"2147483648.0.0", false},
                      VersionCase{L"1.0.\u0661", false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
