/*
 * Runs the version map reader, the map diff, the version string functions and the apply list
 * through fixed examples. Map text goes through ParseVersionMap, while entries that are awkward to
 * write as JSON are built as a Json::Value and handed to VersionMapFromJson. The diff cases fill
 * their maps directly, and because DiffVersionMaps consumes the local map they refill it before
 * each call. Only the apply list cases touch the disk, so only they use the folder fixture.
 */
#include "Launcher/model/version_map.h"

#include <gtest/gtest.h>

#include "Launcher/model/apply_list.h"
#include "Launcher/model/version_string.h"
#include "model_fixture.h"

namespace {

// Both are 32 lower-case hex characters, so entries holding them pass the md5 check; they differ,
// so one in place of the other counts as a changed file in a diff.
const std::string kMd5A = "0123456789abcdef0123456789abcdef";
const std::string kMd5B = "fedcba9876543210fedcba9876543210";

// For texts that must be accepted. It uses EXPECT because a gtest ASSERT cannot stand in a
// function that returns a value; after a refusal the test goes on with whatever map is left.
VersionMap Parse(const std::string& text) {
  VersionMap map;
  std::string error;
  EXPECT_TRUE(ParseVersionMap(text, map, error)) << text << ": " << error;
  return map;
}

TEST(VersionMapTest, ReadsBothShapes) {
  VersionMap wrapped = Parse(R"({"version": "1_0_0", "list": {"a/b.dll": {"md5": ")" + kMd5A +
                             R"(", "size": 3000000000}}})");
  ASSERT_EQ(wrapped.size(), 1u);
  EXPECT_EQ(wrapped["a/b.dll"].md5, kMd5A);
  EXPECT_EQ(wrapped["a/b.dll"].size, 3000000000LL) << "sizes beyond 2 GiB";
  // Only the members of "list" become entries, so the version beside a non-null list is checked
  // but never stored in the map.
  EXPECT_EQ(GetVersionMapVersion(wrapped), "");

  // In the flat shape the version is a key like the files, hence two entries for one file.
  VersionMap flat = Parse(R"({"a.dll": {"md5": ")" + kMd5A +
                          R"(", "size": 5}, "version": {"md5": "10077_2_1", "size": 0}})");
  ASSERT_EQ(flat.size(), 2u);
  EXPECT_EQ(GetVersionMapVersion(flat), "10077_2_1");

  // Absent and null fields both leave the entry's defaults, an empty md5 and size 0. The text
  // names no version at all, which the reader accepts.
  VersionMap missing = Parse(R"({"list": {"x": {}, "y": {"md5": null, "size": null}}})");
  EXPECT_EQ(missing["x"].md5, "");
  EXPECT_EQ(missing["x"].size, 0);
  EXPECT_EQ(missing["y"].md5, "");

  // A wrapped map whose list is null lists no files; its version is still known.
  VersionMap empty = Parse(R"({"version": "1.0.0", "list": null})");
  // With a null list the root itself is walked: "list" is skipped and the string "version" becomes
  // the single entry, its text stored as the md5.
  EXPECT_EQ(empty.size(), 1u);
  EXPECT_EQ(GetVersionMapVersion(empty), "1.0.0");

  // Both failures return before VersionMapFromJson clears the map, so "keep" survives. The empty
  // text sets no error; the text checked below comes from the parser's refusal of "{".
  VersionMap untouched = {{"keep", {}}};
  std::string error;
  EXPECT_FALSE(ParseVersionMap("", untouched, error));
  EXPECT_FALSE(ParseVersionMap("{", untouched, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(untouched.size(), 1u);
}

TEST(VersionMapTest, HostileEntriesRejectTheWholeMap) {
  const std::string entry = R"({"md5": ")" + kMd5A + R"(", "size": 1})";
  // Member names that must not become paths in the game folder. The explicit length 3 keeps the
  // NUL inside the string, where a plain literal would end at "a".
  const std::string hostileKeys[] = {
      "../x",
      "/etc/x",
      "a/../../b",
      "a/./b",
      "a//b",
      "a/",
      "a\\b",
      ".",
      "..",
      "",
      "a\tb",
      std::string("a\0b", 3),
      std::string(300, 'n'),
  };
  for (const std::string& key : hostileKeys) {
    Json::Value root;
    root["list"]["good/file"] = Json::Value(Json::objectValue);
    // A harmless entry stands beside the bad one to show that nothing is kept. Members come in key
    // order, so before the name of 300 'n' the reader has already stored "good/file" and must
    // clear it again.
    root["list"][key]["md5"] = kMd5A;
    VersionMap map = {{"stale", {}}};
    std::string error;
    EXPECT_FALSE(VersionMapFromJson(root, map, error)) << key;
    EXPECT_TRUE(map.empty()) << key;
    EXPECT_FALSE(error.empty()) << key;
  }
  // Each text is valid JSON that breaks one rule. In these raw strings \n is a JSON escape, so the
  // version "1_2_3\n" reaches the check with a real line break at its end.
  const std::string hostileTexts[] = {
      R"({"list": {"a": {"md5": "0123456789ABCDEF0123456789ABCDEF"}}})",
      R"({"list": {"a": {"md5": "../../etc/passwd"}}})",
      R"({"list": {"a": {"md5": 5}}})",
      R"({"list": {"a": {"size": -1}}})",
      R"({"list": {"a": {"size": 1.5}}})",
      R"({"list": {"a": {"size": "12"}}})",
      R"({"list": {"a": "not an object"}})",
      R"({"list": [1, 2]})",
      R"({"a": {}, "version": {"md5": "../1_2_3"}})",
      R"({"a": {}, "version": {"md5": "1_2_3/.."}})",
      R"({"version": "1_2", "list": null})",
      R"([1])",
      // A wrapped map's own version is checked like every entry: the check states would
      // otherwise commit a map whose version nobody can read.
      R"({"version": 10077, "list": {}})",
      R"({"version": 10077.5, "list": {"a": {}}})",
      R"({"version": true, "list": {}})",
      R"({"version": {"md5": "10077_0_1"}, "list": {}})",
      R"({"version": ["10077_0_1"], "list": {}})",
      R"({"version": "", "list": {}})",
      R"({"version": "10077_0", "list": {}})",
      R"({"version": "10077_0_1_2", "list": {}})",
      R"({"version": "x_y_z", "list": {}})",
      R"({"version": "../1_2_3", "list": {}})",
      R"({"version": "1_2_3\n", "list": {}})",
  };
  for (const std::string& text : hostileTexts) {
    VersionMap map;
    std::string error;
    EXPECT_FALSE(ParseVersionMap(text, map, error)) << text;
    EXPECT_TRUE(map.empty()) << text;
  }
}

TEST(VersionMapTest, DiffCases) {
  VersionMap remote = {{"a", {kMd5A, 1}}, {"b", {kMd5B, 2}}, {"version", {"1_0_1", 0}}};

  // An empty local map copies all three remote entries and then drops "version", leaving two.
  // Removals are appended, never cleared by the call, so "earlier" stays.
  VersionMap local, updates;
  std::list<std::string> removals = {"earlier"};
  DiffVersionMaps(local, remote, updates, removals);
  EXPECT_EQ(updates.size(), 2u) << "everything but the version";
  EXPECT_EQ(removals, (std::list<std::string>{"earlier"}));

  // Every key the remote also has is erased from local, so equal maps leave it empty. The list of
  // removals is cleared by hand here, whereas updates is cleared by the call itself.
  local = remote;
  removals.clear();
  DiffVersionMaps(local, remote, updates, removals);
  EXPECT_TRUE(updates.empty());
  EXPECT_TRUE(local.empty());
  EXPECT_TRUE(removals.empty());

  local = {{"a", {kMd5A, 999}},  // size only: not an update
           {"b", {kMd5A, 2}},    // md5 changed
           {"gone2", {kMd5A, 1}},
           {"gone1", {kMd5A, 1}},
           {"version", {"1_0_0", 0}}};  // the old version is no file to remove
  // Only "b" changed its md5; "a" differs in size alone, 999 against 1. The leftovers come out in
  // the map's key order, gone1 before gone2, although they were listed the other way round.
  DiffVersionMaps(local, remote, updates, removals);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates.begin()->first, "b");
  EXPECT_EQ(removals, (std::list<std::string>{"gone1", "gone2"}));
}

// A malformed candidate gives -2, an unreadable installed version -3 and an unreadable pending one
// -4. With 1_0_0 installed and 1_0_2 offered, a pending 1_0_0 or 1_0_2 gives 1 but a pending 1_0_3
// gives -7; offering 1_0_3 over a pending 1_0_2 gives -5.
TEST(VersionStringTest, CompareVersionsTable) {
  struct Case {
    const char *candidate, *installed, *pending;
    int result;
  } cases[] = {
      {"", "1_0_0", "", 0},
      {"1_0_0", "", "", -1},
      {"1_0", "1_0_0", "", -2},
      {"1_0_0", "x", "", -3},
      {"1_0_1", "1_0_0", "", 1},
      {"1_1_0", "1_0_1", "", -6},
      {"1_0_0", "1_0_0", "", -6},
      {"1_0_2", "1_0_0", "1_0_0", 1},
      {"1_0_2", "1_0_0", "1_0_3", -7},
      {"1_0_3", "1_0_0", "1_0_2", -5},
      {"1_0_2", "1_0_0", "1_0_2", 1},
      {"1_0_2", "1_0_0", "x", -4},
      {"a_b_c", "1_0_0", "", -2},
      {"10077_1_9", "10077_0_10", "", -6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersions(c.candidate, c.installed, c.pending), c.result)
        << c.candidate << " " << c.installed << " " << c.pending;
  }
}

// The first number is cut into two-digit groups from the right and the other two parts swap
// places: 1010077_1_2 becomes 1, 1, 0, 77, then 2, 1. A short number is filled up with zeros in
// front, and a remaining 100 stays whole, as in 0.100.0. Text that is not three numbers comes back
// unchanged.
TEST(VersionStringTest, FormatDisplayVersionTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"10077_5_3", "1.0.77.3.5"},
      {"10105_0_2", "1.1.5.2.0"},
      {"1010077_1_2", "1.1.0.77.2.1"},
      {"77_0_0", "0.0.77.0.0"},
      {"10000_1_2", "0.100.0.2.1"},
      {"abc", "abc"},
      {"1_2", "1_2"},
      {"a_b_c", "a_b_c"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(FormatDisplayVersion(in), out) << in;
}

using ApplyListTest = LauncherFolderTest;

TEST_F(ApplyListTest, RoundTripAllOrNothing) {
  ApplyList list{"10077_0_5", {"a/b.dll", "\xc3\xa9.txt"}};
  ASSERT_TRUE(WriteApplyList("apply_list.txt", list));
  // Compares the exact bytes: tab indentation, keys in alphabetical order, no newline at the end,
  // and the two UTF-8 bytes c3 a9 written as an ASCII escape.
  EXPECT_EQ(Read("apply_list.txt"),
            "{\n\t\"fileList\" : \n\t[\n\t\t\"a/b.dll\",\n\t\t\"\\u00e9.txt\"\n\t],\n"
            "\t\"version\" : \"10077_0_5\"\n}");
  ApplyList read;
  ASSERT_TRUE(ReadApplyList("apply_list.txt", read));
  EXPECT_EQ(read.version, list.version);
  EXPECT_EQ(read.fileList, list.fileList);

  // An empty list writes nothing and leaves the older journal.
  EXPECT_TRUE(WriteApplyList("apply_list.txt", ApplyList{"10077_0_6", {}}));
  // The write above reported success, yet the version read back is still 10077_0_5: true does not
  // mean that the file was replaced.
  ASSERT_TRUE(ReadApplyList("apply_list.txt", read));
  EXPECT_EQ(read.version, "10077_0_5");

  // In the third text the version and the first name are good and only the last element is not a
  // string, so a reader that filled its result as it went would fail the checks below.
  const char* bad[] = {R"({"version": 5, "fileList": []})",
                       R"({"version": "9_9_9", "fileList": {}})",
                       R"({"version": "9_9_9", "fileList": ["a", ["b"]]})", "[]", "{"};
  for (const char* text : bad) {
    Write("apply_list.txt", text);
    ApplyList untouched{"keep", {"x"}};
    EXPECT_FALSE(ReadApplyList("apply_list.txt", untouched)) << text;
    EXPECT_EQ(untouched.version, "keep") << text;
    EXPECT_EQ(untouched.fileList, (std::list<std::string>{"x"})) << text;
  }
  ApplyList none;
  EXPECT_FALSE(ReadApplyList("missing.txt", none));
}

}  // namespace
