#include "update/self_update/self_update.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/util/file_util.h"
#include "Launcher/util/json_util.h"
#include "Launcher/util/md5.h"
#include "testing/temp_dir.h"
#include "update/self_update/deferred_installs.h"

// Passed to spawned children, so they inherit the XDG_DATA_HOME that SetUp sets.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The read's result is ignored, because WaitUntil polls log files that may not exist yet.
std::string Read(const fs::path& path) {
  std::string text;
  ReadFileToString(path.string(), text);
  return text;
}

// ASSERT_TRUE needs a function returning void. A failure leaves only this helper; the calling test
// is marked failed but runs on.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(WriteStringToFile(path.string(), text)) << path;
}

std::list<std::string> ReadList(const fs::path& path) {
  std::list<std::string> names;
  ReadJsonStringList(path.string(), names);
  return names;
}

// Waits for `done` (the bound only keeps a broken build from hanging).
bool WaitUntil(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Starts words[0] with `folder` as its working folder, which the launcher's relative paths such as
// "./update/launcher" depend on. Returns -1 when the spawn fails. The caller must reap the child
// with WaitExit.
pid_t SpawnIn(const fs::path& folder, const std::vector<std::string>& words) {
  std::vector<std::string> args = words;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // posix_spawn wants mutable char pointers, hence the copy of the words. The pointers refer into
  // `args`, which must stay unchanged until the spawn is done.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Returns the raw wait status: 0 means a normal exit with code 0, while death by a signal gives a
// nonzero value. A wait interrupted by a signal is repeated.
int WaitExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// A launcher folder with the version-1 stand-in as "launcher", and a user data folder of its
// own for the fonts.
class SelfUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(QM_TEST_LAUNCHER_V1, dir() / "launcher");
    setenv("XDG_DATA_HOME", (data_.path()).c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }

  fs::path dir() const { return launcher_.path(); }
  // Must match what UserFontFolder builds from XDG_DATA_HOME, since the spawned hand-off works out
  // the folder by itself.
  fs::path fontDir() const { return data_.path() / "fonts" / "quellmarch"; }
  std::string LinesOf(const char* file) { return Read(dir() / file); }

  testing_support::ScopedTempDir launcher_;
  testing_support::ScopedTempDir data_;
};

// The whole path: version 1 finds "do_update", asks for the hand-off twice and ends; the copy
// waits for it, installs the executable, one runtime file and one font, starts version 2 and
// deletes itself.
TEST_F(SelfUpdateTest, HandOffReplacesRestartsAndRemovesItsCopyOnce) {
  fs::create_directories(dir() / "update");
  fs::copy_file(QM_TEST_LAUNCHER_V2, dir() / "update" / "launcher");
  Write(dir() / "update" / "cef" / "locales" / "ja.pak", "new pak");
  Write(dir() / "cef" / "locales" / "ja.pak", "old pak");
  Write(dir() / "update" / "LomaN.ttf", "font bytes");
  WriteJsonStringList((dir() / "update" / kCefUpdateList).string(), {"cef/locales/ja.pak"});
  WriteJsonStringList((dir() / "update" / kFontUpdateList).string(), {"LomaN.ttf"});
  // Version 1 removes this marker before it asks for the hand-off, so the restarted version 2
  // finds none and the chain ends there.
  Write(dir() / "do_update", "");

  pid_t old = SpawnIn(dir(), {(dir() / "launcher").string()});
  ASSERT_GT(old, 0);
  // Reaping the old launcher matters beyond its exit code: the hand-off is waiting for this very
  // process to be gone.
  EXPECT_EQ(WaitExit(old), 0);
  EXPECT_EQ(LinesOf("starts.log"), "1 0\n") << "the second request starts nothing";

  // The hand-off is not a child of this test, so its end is seen through files. Both conditions
  // are needed: version 2 is started before the copy deletes itself, so the log alone could be
  // complete too early.
  ASSERT_TRUE(WaitUntil([&] {
    return LinesOf("started.log") == "1\n2\n" && !fs::exists(dir() / "launcher_temp");
  })) << LinesOf("started.log");
  EXPECT_EQ(LinesOf("handoffs.log"), "handoff\n");
  EXPECT_EQ(Read(dir() / "launcher"), Read(QM_TEST_LAUNCHER_V2));
  EXPECT_FALSE(fs::exists(dir() / "update" / "launcher")) << "no copy of the launcher is left";
  EXPECT_EQ(Read(dir() / "cef" / "locales" / "ja.pak"), "new pak");
  EXPECT_FALSE(fs::exists(dir() / "update" / "cef" / "locales" / "ja.pak"));
  EXPECT_FALSE(fs::exists(dir() / "update" / kCefUpdateList));
  EXPECT_EQ(Read(fontDir() / "LomaN.ttf"), "font bytes");
  EXPECT_EQ(Read(dir() / "LomaN.ttf"), "font bytes");
  EXPECT_FALSE(fs::exists(dir() / "update" / kFontUpdateList));
  // No temporary file of the atomic writes is left behind.
  for (const auto& entry : fs::directory_iterator(dir())) {
    EXPECT_EQ(entry.path().filename().string().find(".qmtmp"), std::string::npos) << entry.path();
  }
}

// Three empty arguments are the case where the executable stays and nothing is to be started. No
// lists exist either, so the only visible effect is that the copy removes itself.
TEST_F(SelfUpdateTest, WithoutAnExecutableNothingIsReplacedOrRestarted) {
  fs::copy_file(QM_TEST_LAUNCHER_V1, dir() / "launcher_temp");
  pid_t handOff = SpawnIn(dir(), {(dir() / "launcher_temp").string(), "replace", "", "", ""});
  ASSERT_GT(handOff, 0);
  EXPECT_EQ(WaitExit(handOff), 0);
  EXPECT_FALSE(fs::exists(dir() / "launcher_temp"));
  EXPECT_EQ(Read(dir() / "launcher"), Read(QM_TEST_LAUNCHER_V1));
  EXPECT_FALSE(fs::exists(dir() / "started.log"));
}

// The replacement is written beside the target and renamed over it, so a kill at any moment must
// leave either the complete old bytes or the complete new ones.
TEST_F(SelfUpdateTest, KilledDuringTheCopyLeavesAWholeExecutable) {
  // Large enough that the copy takes a while, so the kills land before, during and after it.
  std::string oldBytes(48 << 20, 'o');
  std::string newBytes(48 << 20, 'n');
  std::mt19937 gen(5);
  // One random byte in every 4096 makes the new content vary along its whole length; the fixed
  // seed gives the same bytes on each run.
  for (size_t i = 0; i < newBytes.size(); i += 4096) newBytes[i] = static_cast<char>(gen());
  Write(dir() / "update" / "launcher", newBytes);
  const std::string oldMd5 = Md5Hex(oldBytes), newMd5 = Md5Hex(newBytes);
  int sawOld = 0, sawNew = 0;
  for (int delayMs : {0, 1, 3, 10, 30, 60, 100, 200, 400, 1500}) {
    Write(dir() / "launcher", oldBytes);
    // A killed hand-off never reaches its self-deletion, so the previous round's copy may still be
    // there to overwrite.
    fs::copy_file(QM_TEST_LAUNCHER_V1, dir() / "launcher_temp",
                  fs::copy_options::overwrite_existing);
    pid_t handOff = SpawnIn(dir(), {(dir() / "launcher_temp").string(), "replace",
                                    "./update/launcher", "./launcher", ""});
    ASSERT_GT(handOff, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    kill(handOff, SIGKILL);
    // The killed process must be gone before the file is hashed, and before the next round
    // overwrites the program it was running.
    WaitExit(handOff);
    std::string md5;
    int64_t size = 0;
    ASSERT_TRUE(FileMd5((dir() / "launcher").string(), md5, size));
    EXPECT_TRUE(md5 == oldMd5 || md5 == newMd5) << "killed after " << delayMs << " ms";
    sawOld += md5 == oldMd5;
    sawNew += md5 == newMd5;
    for (const auto& entry : fs::directory_iterator(dir())) {
      std::string name = entry.path().filename().string();
      // A kill in the middle of the copy can leave its temporary file; it is cleared so that each
      // round starts without one.
      if (name.find(".qmtmp") != std::string::npos) fs::remove(entry.path());
    }
  }
  // Recorded, not asserted: how many kills land before or after the rename depends on the speed of
  // the machine.
  RecordProperty("old", sawOld);
  RecordProperty("new", sawNew);
}

// Follows the lists through partial failure: good entries are installed, blocked ones stay listed
// with their downloads, and refused ones vanish from the list.
TEST_F(SelfUpdateTest, DeferredListsKeepWhatFailed) {
  const fs::path update = dir() / "update";
  Write(update / "cef" / "good.so", "good");
  Write(update / "cef" / "blocked.so", "new");
  // A folder where the file should go: the copy cannot replace it.
  fs::create_directories(dir() / "cef" / "blocked.so");
  WriteJsonStringList((update / kCefUpdateList).string(),
                      {"cef/good.so", "cef/blocked.so", "../escape.so", "/etc/passwd"});
  // From the update folder, "../escape.so" names this real file in the launcher folder. Were the
  // entry accepted, it would be copied to the launcher folder's parent, which is checked below.
  Write(update / "../escape.so", "must not move");

  std::list<std::string> failed = ApplyDeferredCef(dir().string());
  // Only the blocked file is reported. The two refused paths are not failures to retry, so they
  // appear neither here nor in the rewritten list.
  EXPECT_EQ(failed, std::list<std::string>{"cef/blocked.so"});
  EXPECT_EQ(ReadList(update / kCefUpdateList), std::list<std::string>{"cef/blocked.so"});
  EXPECT_EQ(Read(dir() / "cef" / "good.so"), "good");
  EXPECT_FALSE(fs::exists(update / "cef" / "good.so"));
  EXPECT_EQ(Read(update / "cef" / "blocked.so"), "new") << "the download stays for a retry";
  EXPECT_FALSE(fs::exists(dir().parent_path() / "escape.so"));

  // Fonts: one whose place in the font folder cannot be written stays listed.
  Write(update / "LomaB.ttf", "bold");
  Write(update / "LomaN.ttf", "regular");
  // The same trick as above: a folder bearing the font's name blocks the copy into the font
  // folder.
  fs::create_directories(fontDir() / "LomaB.ttf");
  WriteJsonStringList((update / kFontUpdateList).string(), {"LomaN.ttf", "LomaB.ttf"});
  failed = ApplyDeferredFonts(dir().string(), fontDir().string());
  EXPECT_EQ(failed, std::list<std::string>{"LomaB.ttf"});
  EXPECT_EQ(ReadList(update / kFontUpdateList), std::list<std::string>{"LomaB.ttf"});
  EXPECT_EQ(Read(fontDir() / "LomaN.ttf"), "regular");
  EXPECT_EQ(Read(update / "LomaB.ttf"), "bold");

  // Next start: the folder is writable again and the pending font goes in.
  fs::remove(fontDir() / "LomaB.ttf");
  for (const char* name : kLauncherFontFiles) Write(dir() / name, std::string("shipped ") + name);
  // LomaN.ttf is already in the font folder and is left alone; the other three are copied from
  // beside the launcher. The pending LomaB.ttf is then installed over its shipped copy, which is
  // why "bold" is expected and not "shipped LomaB.ttf".
  EXPECT_EQ(InstallFonts(dir().string(), fontDir().string()), 1);
  EXPECT_EQ(Read(fontDir() / "LomaB.ttf"), "bold");
  EXPECT_EQ(Read(fontDir() / "SourceHanSansCNBold.ttf"), "shipped SourceHanSansCNBold.ttf");
  EXPECT_FALSE(fs::exists(update / kFontUpdateList));

  // Removal touches the launcher's own fonts in its own folder only.
  Write(fontDir() / "SomeoneElse.ttf", "theirs");
  std::map<std::string, int> failures;
  UninstallFonts(fontDir().string(), failures);
  EXPECT_TRUE(failures.empty());
  for (const char* name : kLauncherFontFiles) EXPECT_FALSE(fs::exists(fontDir() / name)) << name;
  EXPECT_TRUE(fs::exists(fontDir() / "SomeoneElse.ttf"));
}

TEST(SelfUpdateWaitTest, WaitsForTheOldProcessToEnd) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pause();
    _exit(0);
  }
  // The child sleeps in pause(), so the 50 ms run out and the wait reports false.
  EXPECT_FALSE(SelfUpdate::WaitForProcessExit(child, 50)) << "still running";
  // The signal comes from another thread because this one is blocked in the wait, which must
  // return on the child's end, long before its 60 seconds are over.
  std::thread killer([child] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(child, SIGTERM);
  });
  // The child ends as a zombie until reaped; pidfd reports the end all the same.
  EXPECT_TRUE(SelfUpdate::WaitForProcessExit(child, 60000));
  killer.join();
  WaitExit(child);
  // Once the child is reaped its pid no longer exists, so even a timeout of 0 gives true.
  EXPECT_TRUE(SelfUpdate::WaitForProcessExit(child, 0)) << "already gone";
}

TEST(DeferredInstallsTest, ListedPathTable) {
  for (const char* good : {"cef/libcef.so", "LomaN.ttf", "cef/locales/ja.pak"}) {
    EXPECT_TRUE(IsSafeRelativePath(good)) << good;
  }
  // One entry for each refused form: empty, absolute, parent steps at the start or inside, an
  // empty component, "." at the start or end, a trailing slash, and backslashes.
  for (const char* bad : {"", "/etc/passwd", "../x", "cef/../../x", "cef//x", "./cef", "cef/",
                          "cef\\..\\x", "cef/."}) {
    EXPECT_FALSE(IsSafeRelativePath(bad)) << bad;
  }
}

}  // namespace
