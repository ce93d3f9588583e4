/*
 * Tests the file helpers against real files, links and mounts in a temporary folder made anew for
 * each test that needs one. Path helpers are checked with tables of cases, and tree walks,
 * whole-file writes, disk space and the setting aside of damaged files by what is left on disk
 * afterwards. Several tests fill an output with a marker first, to show whether a call replaces
 * it, appends to it or leaves it alone. The free-space tests depend on an environment variable,
 * which a scoped helper sets and restores.
 */
#include "Launcher/util/file_util.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "testing/small_disk.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Makes the parent folders first, because an ofstream creates a file but no folders.
void Touch(const fs::path& path, const std::string& content = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Each case runs through the narrow and the wide overload. Backslashes become slashes, and the
// flag decides whether the result ends in exactly one slash or in none; an empty path with the
// flag set gives "/".
TEST(FileUtilTest, NormalizePathTable) {
  struct Case {
    const char* in;
    bool trailing;
    const char* out;
  } cases[] = {
      {"/a/b/", false, "/a/b"},
      {"/a//", false, "/a"},
      {"/a", true, "/a/"},
      {"/a/", true, "/a/"},
      {"", true, "/"},
      {"a\\b\\", false, "a/b"},
      {"C:\\x\\y", true, "C:/x/y/"},
      {"./save", true, "./save/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizePath(std::string(c.in), c.trailing), c.out) << c.in;
    // Widening char by char is enough because the table holds only ASCII.
    std::wstring wide(c.in, c.in + strlen(c.in));
    std::wstring expected(c.out, c.out + strlen(c.out));
    EXPECT_EQ(NormalizePath(wide, c.trailing), expected) << c.in;
  }
}

// The outputs start as "-", so the failing cases also show that a failed split leaves them
// untouched. A path whose only slash is its first character fails just like one without a slash,
// while "a/" succeeds with an empty name.
TEST(FileUtilTest, SplitPathTable) {
  struct Case {
    const char* in;
    bool ok;
    const char* folder;
    const char* name;
  } cases[] = {
      {"a/b/c.txt", true, "a/b", "c.txt"},
      {"a\\b\\c.txt", true, "a/b", "c.txt"},
      {"/c.txt", false, "-", "-"},
      {"c.txt", false, "-", "-"},
      {"", false, "-", "-"},
      {"a/", true, "a", ""},
  };
  for (const Case& c : cases) {
    std::string folder = "-", name = "-";
    EXPECT_EQ(SplitPath(std::string(c.in), folder, name), c.ok) << c.in;
    EXPECT_EQ(folder, c.folder) << c.in;
    EXPECT_EQ(name, c.name) << c.in;
  }
}

TEST(FileUtilTest, MakeDirsCreatesEveryLevelAndIsIdempotent) {
  testing_support::ScopedTempDir temp;
  // Mixes both separators, so the backslash has to be taken as a folder boundary rather than as
  // part of a name.
  std::string deep = temp.dir() + "update\\predownload/1_2_3/x";
  EXPECT_TRUE(MakeDirs(deep));
  EXPECT_TRUE(IsDirectory(temp.dir() + "update/predownload/1_2_3/x"));
  EXPECT_TRUE(MakeDirs(deep));
  // The wide overload gets a path whose upper levels exist already and has to add only the last
  // one.
  EXPECT_TRUE(MakeDirs(std::wstring(L"") + std::wstring(deep.begin(), deep.end()) + L"/y"));
  EXPECT_TRUE(IsDirectory(temp.dir() + "update/predownload/1_2_3/x/y"));
  EXPECT_FALSE(MakeDirs(std::string()));
}

TEST(FileUtilTest, RemoveDirectoryTreeNeverLeavesTheTree) {
  testing_support::ScopedTempDir temp;
  fs::path tree = temp.path() / "tree";
  fs::path outside = temp.path() / "outside";
  Touch(outside / "keep.txt");
  Touch(tree / "a" / "b" / "deep.txt");
  Touch(tree / "readonly.txt");
  chmod((tree / "readonly.txt").c_str(), 0444);
  fs::create_directories(tree / "locked");
  Touch(tree / "locked" / "inner.txt");
  // Without write permission on the folder, an ordinary user cannot unlink inner.txt until the
  // mode is changed, so the removal has to cope with that too.
  chmod((tree / "locked").c_str(), 0555);
  fs::create_directory_symlink(outside, tree / "link_to_dir");
  fs::create_symlink(outside / "keep.txt", tree / "link_to_file");
  fs::create_directory_symlink(outside, temp.path() / "top_link");

  RemoveDirectoryTree((tree).string());
  // symlink_status looks at the name itself; a plain exists would follow a link and report a
  // dangling one as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));

  // A link given as the tree itself is removed as a link.
  RemoveDirectoryTree((temp.path() / "top_link").string());
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp.path() / "top_link")));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));

  RemoveDirectoryTree((temp.path() / "missing").string());  // nothing to do, no crash
}

TEST(FileUtilTest, ListFilesRecursiveExcludesAtEveryDepth) {
  testing_support::ScopedTempDir temp;
  fs::path root = temp.path() / "root";
  Touch(root / "top.txt");
  Touch(root / "logs" / "skip1.txt");
  Touch(root / "sub" / "mid.txt");
  Touch(root / "sub" / "logs" / "skip2.txt");
  Touch(root / "sub" / "deeper" / "low.txt");
  fs::create_directory_symlink(temp.path(), root / "loop");  // never followed

  // The entry already in the list shows that the walk appends, and the count of 4 includes it: the
  // return value is the size of the list, not the number of files added.
  std::list<std::string> files = {"before"};
  int count = ListFilesRecursive(root.string(), files, {"logs"});
  std::string r = root.string() + "/";
  // A folder's own files come before those of its subfolders, and both "logs" folders are left
  // out, the nested one as well.
  std::list<std::string> expected = {"before", r + "top.txt", r + "sub/mid.txt",
                                     r + "sub/deeper/low.txt"};
  EXPECT_EQ(files, expected);
  EXPECT_EQ(count, 4);

  std::list<std::string> none;
  EXPECT_EQ(ListFilesRecursive((temp.path() / "missing").string(), none, {}), -1);
  EXPECT_TRUE(none.empty());

  // Unlike the file walk, this call replaces what the list held. The link "loop" is not counted as
  // a subdirectory.
  std::list<std::string> names = {"stale"};
  EXPECT_EQ(ListSubdirectories(root.string(), names), 2);
  EXPECT_EQ(names, (std::list<std::string>{"logs", "sub"}));
  EXPECT_EQ(ListSubdirectories((temp.path() / "missing").string(), names), -1);
}

// Walks given a stop flag: one whose flag is set lists nothing more and removes nothing more, and
// says so; one whose flag stays clear walks the whole tree.
TEST(FileUtilTest, WalksGivenAStopFlagEndOnceItIsSet) {
  testing_support::ScopedTempDir temp;
  const fs::path root = temp.path() / "root";
  Touch(root / "top.txt");
  Touch(root / "sub" / "low.txt");
  const std::string r = root.string() + "/";
  // The stopped pass has to come first: it leaves the tree whole for the second pass, which
  // removes it.
  for (const bool stopped : {true, false}) {
    SCOPED_TRACE(stopped ? "stopped" : "not stopped");
    const std::atomic<bool> stop{stopped};
    std::list<std::string> files;
    EXPECT_EQ(ListFilesRecursive(root.string(), files, {}, stop), stopped ? kWalkStopped : 2);
    const std::list<std::string> whole = {r + "top.txt", r + "sub/low.txt"};
    EXPECT_EQ(files, stopped ? std::list<std::string>() : whole);
    // The removal returns true only for the walk that ran to its end.
    EXPECT_EQ(RemoveDirectoryTree(root.string(), stop), !stopped);
    EXPECT_EQ(fs::exists(root / "sub" / "low.txt"), stopped);
    EXPECT_EQ(fs::exists(root), stopped);
  }
}

// Trees that would lead a walk in circles: each walk ends, lists every file once and removes
// nothing outside the tree.
TEST(FileUtilTest, WalksEndWhateverTheTreeLeadsTo) {
  testing_support::ScopedTempDir temp;
  const fs::path root = temp.path() / "root";
  Touch(root / "top.txt");
  Touch(root / "sub" / "low.txt");
  const std::string r = root.string() + "/";
  const std::list<std::string> expected = {r + "top.txt", r + "sub/low.txt"};

  // A path from a file may hold a NUL: the system sees the folder before it under every name
  // the walk would make below it.
  std::list<std::string> files;
  // The NUL is built as a one-character string, since a literal would end at it.
  EXPECT_EQ(ListFilesRecursive(r + std::string(1, '\0') + "/x", files, {}), -1);
  EXPECT_TRUE(files.empty());

  // A folder mounted below itself is the same folder (device and inode) met again.
  const fs::path loop = root / "sub" / "loop";
  fs::create_directories(loop);
  if (!testing_support::kPrivateMounts ||
      mount(root.c_str(), loop.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    // GTEST_SKIP leaves the test here; the NUL check above has already run by then.
    GTEST_SKIP() << "no bind mount can be made here";
  }
  files.clear();
  // Still 2, though top.txt and low.txt can also be reached through sub/loop.
  EXPECT_EQ(ListFilesRecursive(root.string(), files, {}), 2);
  EXPECT_EQ(files, expected);
  RemoveDirectoryTree(root.string());
  // Unmounted before the check and before the temporary folder is cleaned up; MNT_DETACH works
  // even if the mount is still busy. Only top.txt is checked, because a folder serving as a mount
  // point cannot be removed while the mount stands.
  umount2(loop.c_str(), MNT_DETACH);
  EXPECT_FALSE(fs::exists(root / "top.txt"));
}

TEST(FileUtilTest, WholeFileReadAndWrite) {
  testing_support::ScopedTempDir temp;
  std::string path = temp.dir() + "f.bin";
  // The length is given because the text holds a NUL, at which a plain literal would end; the
  // other bytes would show any newline or character conversion.
  std::string bytes("a\0b\xff\r\n", 6);
  ASSERT_TRUE(WriteStringToFile(path, bytes));
  std::string read = "old";
  ASSERT_TRUE(ReadFileToString(path, read));
  EXPECT_EQ(read, bytes);
  ASSERT_TRUE(WriteStringToFile(path, ""));
  ASSERT_TRUE(ReadFileToString(path, read));
  EXPECT_EQ(read, "");

  // A failed read must leave the output as it was, not empty it.
  read = "unchanged";
  EXPECT_FALSE(ReadFileToString(temp.dir() + "missing", read));
  EXPECT_EQ(read, "unchanged");

  // Failures are reported and leave what was there.
  EXPECT_FALSE(WriteStringToFile(temp.dir() + "no/such/folder/f", "x"));
  fs::create_directory(temp.path() / "dir");
  Touch(temp.path() / "dir" / "inside");
  // The target is a folder with something in it, so the write has to fail without clearing the
  // folder away.
  EXPECT_FALSE(WriteStringToFile(temp.dir() + "dir", "x"));
  EXPECT_TRUE(fs::exists(temp.path() / "dir" / "inside"));
  // Runs after the successful and the failed writes alike, so neither kind may leave a file with
  // "tmp" in its name.
  for (const auto& entry : fs::directory_iterator(temp.path())) {
    EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos)
        << "temporary left behind: " << entry.path();
  }
}

// A writer killed at any moment leaves the old or the new file, never a mix or a short one.
TEST(FileUtilTest, WriterKilledMidSaveLeavesAWholeFile) {
  testing_support::ScopedTempDir temp;
  std::string path = temp.dir() + "EnvConfig.json";
  // The two contents differ in both letter and length, so a mixed or cut-off file equals neither
  // of them.
  const std::string a(2 * 1024 * 1024, 'a');
  const std::string b(3 * 1024 * 1024 + 5, 'b');
  ASSERT_TRUE(WriteStringToFile(path, a));

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child never leaves this loop by itself, so it cannot run on into the rest of the test;
    // the first write is b, since a is already in place.
    for (int i = 0;; ++i) WriteStringToFile(path, i % 2 ? a : b);
  }
  // Kill it only once it has visibly replaced the file at least twice.
  bool sawA = false, sawB = false;
  // The number of reads is capped so that a writer making no progress fails the test instead of
  // hanging it.
  for (int reads = 0; reads < 1000000 && !(sawA && sawB); ++reads) {
    std::string now;
    ASSERT_TRUE(ReadFileToString(path, now));
    ASSERT_TRUE(now == a || now == b) << "read a file of " << now.size() << " bytes";
    (now == a ? sawA : sawB) = true;
  }
  kill(child, SIGKILL);
  int status = 0;
  // Waiting for the child makes sure that no write is still under way when the file is read for
  // the last time.
  waitpid(child, &status, 0);
  // Checked only after the kill, so the child is ended even when this fails.
  ASSERT_TRUE(sawA && sawB);
  std::string final_text;
  ASSERT_TRUE(ReadFileToString(path, final_text));
  EXPECT_TRUE(final_text == a || final_text == b);
}

// Sets the assumed free space for one test, and puts back what the suite's environment held.
class ScopedAssumedFreeBytes {
 public:
  // A null value removes the variable, so that the real free space is measured. The old value is
  // copied into a string because a later setenv may invalidate the pointer getenv gave.
  explicit ScopedAssumedFreeBytes(const char* value) {
    if (const char* old = std::getenv(kAssumedFreeBytesVariable)) saved_ = old;
    if (value) {
      setenv(kAssumedFreeBytesVariable, value, 1);
    } else {
      unsetenv(kAssumedFreeBytesVariable);
    }
  }
  ~ScopedAssumedFreeBytes() {
    // The optional tells a variable that was unset from one set to an empty text, and each is
    // restored as it was.
    if (saved_) {
      setenv(kAssumedFreeBytesVariable, saved_->c_str(), 1);
    } else {
      unsetenv(kAssumedFreeBytesVariable);
    }
  }
  // A copy would restore the variable a second time, possibly over a value set in between.
  ScopedAssumedFreeBytes(const ScopedAssumedFreeBytes&) = delete;
  ScopedAssumedFreeBytes& operator=(const ScopedAssumedFreeBytes&) = delete;

 private:
  std::optional<std::string> saved_;
};

TEST(FileUtilTest, DiskSpaceAndDriveOfAFolderStillToBeMade) {
  // Clears any assumed value the suite runs with, since this test is about the measured one.
  ScopedAssumedFreeBytes measured(nullptr);
  testing_support::ScopedTempDir temp;
  uint64_t total = 0, free = 0;
  // None of these folders exists, yet the query has to succeed and must not fail for the missing
  // levels.
  ASSERT_TRUE(GetDiskSpace(temp.dir() + "not/yet/made", total, free));
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  std::string drive = GetDriveName(temp.dir() + "not/yet");
  ASSERT_FALSE(drive.empty());
  EXPECT_EQ(drive[0], '/');
  EXPECT_TRUE(IsDirectory(drive)) << drive;
}

// Only a whole positive decimal number that fits is taken: an empty text, a sign, trailing
// letters, zero and an overflowing number all fall back to the measured space.
TEST(FileUtilTest, AnAssumedFreeSpaceStandsInForTheMeasuredOneUnlessMalformed) {
  testing_support::ScopedTempDir temp;
  uint64_t measuredTotal = 0, measuredFree = 0;
  {
    ScopedAssumedFreeBytes measured(nullptr);
    ASSERT_TRUE(GetDiskSpace(temp.dir(), measuredTotal, measuredFree));
  }
  // Adds 2^40 bytes to the measured total, so the assumed free space is larger than the disk and
  // the total has to be raised to match.
  const uint64_t huge = measuredTotal + (uint64_t{1} << 40);
  const std::string hugeText = std::to_string(huge);
  struct Case {
    const char* value;
    bool assumed;
  } cases[] = {
      {"7", true},
      {hugeText.c_str(), true},
      {"", false},
      {"-5", false},
      {"12abc", false},
      {"0", false},
      {"99999999999999999999999", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ScopedAssumedFreeBytes assumed(c.value);
    uint64_t total = 0, free = 0, queried = 0, device = 0;
    ASSERT_TRUE(GetDiskSpace(temp.dir() + "not/yet", total, free));
    ASSERT_TRUE(QueryFreeSpace(temp.dir(), queried, device));
    EXPECT_LE(free, total);
    if (c.assumed) {
      EXPECT_EQ(free, std::stoull(c.value));
      EXPECT_EQ(queried, free);
      // With "7" the total stays the measured one; with the huge value it becomes that value,
      // which keeps free within total.
      EXPECT_EQ(total, std::max(measuredTotal, free));
    } else {
      // Only the total is compared, since other programs may change the free space between the two
      // measurements.
      EXPECT_EQ(total, measuredTotal);
    }
  }
}

TEST(FileUtilTest, CanOpenForReading) {
  testing_support::ScopedTempDir temp;
  Touch(temp.path() / "f");
  EXPECT_TRUE(CanOpenForReading(temp.dir() + "f"));
  EXPECT_FALSE(CanOpenForReading(temp.dir() + "g"));
  // A folder exists but does not count as a readable file.
  EXPECT_FALSE(CanOpenForReading(temp.dir()));
  EXPECT_TRUE(DeleteFileIfExists(temp.dir() + "f"));
  // The second call finds nothing to delete and still reports success.
  EXPECT_TRUE(DeleteFileIfExists(temp.dir() + "f"));
  EXPECT_FALSE(fs::exists(temp.path() / "f"));
}

// A damaged file moves out of the way under a name that says so, never over an earlier copy.
TEST(FileUtilTest, KeepAsideUnreadableNeverReplacesAnEarlierCopy) {
  testing_support::ScopedTempDir temp;
  const std::string path = temp.dir() + "EnvConfig.json";
  const std::string expected[] = {".unreadable", ".unreadable.2", ".unreadable.3"};
  for (int i = 0; i < 3; ++i) {
    // The number in each text later shows which copy ended up under which name.
    Touch(path, "damage " + std::to_string(i));
    EXPECT_EQ(KeepAsideUnreadable(path), path + expected[i]);
    // The original name is free again after each round, so the next Touch makes a new file.
    EXPECT_FALSE(fs::exists(path));
  }
  for (int i = 0; i < 3; ++i) {
    std::string text;
    ASSERT_TRUE(ReadFileToString(path + expected[i], text));
    EXPECT_EQ(text, "damage " + std::to_string(i));
  }
  // A folder standing in the file's place moves with what it holds.
  fs::create_directories(path + "/inside");
  // A folder takes the next number in the same sequence as the files.
  EXPECT_EQ(KeepAsideUnreadable(path), path + ".unreadable.4");
  EXPECT_TRUE(fs::is_directory(path + ".unreadable.4/inside"));
  // With every name taken the file stays where it is.
  for (int i = 5; i <= 9; ++i) Touch(path + ".unreadable." + std::to_string(i));
  Touch(path, "last");
  // Names without a number and with 2 to 9 are now all taken, so the empty result means that
  // nothing was moved; a missing file gives the same result.
  EXPECT_EQ(KeepAsideUnreadable(path), "");
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(KeepAsideUnreadable(temp.dir() + "missing"), "");
}

}  // namespace
