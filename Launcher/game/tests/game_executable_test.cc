#include "Launcher/game/game_guard/game_executable.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/game/game_files_in_use.h"
#include "Launcher/game/game_process.h"
#include "Launcher/model/launcher_model.h"
#include "base/files/file_io.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using game_guard::GameExecutable;

constexpr char kProgramLoader[] = "/lib64/ld-linux-x86-64.so.2";
constexpr char kSleep[] = "/bin/sleep";

// Starts |command|: the game's executable in it is a copy of sleep(1) named "DRUV.exe".
pid_t Launch(const std::vector<std::string>& command) {
  // Made before the fork: the child of a threaded process only execs.
  std::vector<char*> words;
  words.reserve(command.size() + 1);
  for (const std::string& word : command) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execv(words[0], words.data());
    _exit(127);
  }
  return pid;
}

// Waits until the process shows |command| as its command line (it has exec'd), as a look would
// find it.
void AwaitExec(pid_t pid, const std::vector<std::string>& command) {
  std::string wanted;
  for (const std::string& word : command) wanted += word + '\0';
  for (int i = 0; i < 500; ++i) {
    std::string shown;
    base::ReadFileToString("/proc/" + std::to_string(pid) + "/cmdline", shown);
    if (shown == wanted) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class GameExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kProgramLoader, X_OK) != 0) GTEST_SKIP() << "no " << kProgramLoader;
    game_ = temp_.path() / "Quell march game";
    other_ = temp_.path() / "another game";
    for (const fs::path& folder : {game_, other_}) {
      fs::create_directories(folder);
      fs::copy_file(kSleep, folder / kGameExecutable);
    }
    setenv("XDG_RUNTIME_DIR", temp_.path().c_str(), 1);
  }
  void TearDown() override {
    for (const pid_t pid : started_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    LauncherModel::Instance().settings.gamePath.clear();
    LauncherModel::Instance().PublishSettings();
  }
  pid_t Start(const std::vector<std::string>& command) {
    const pid_t pid = Launch(command);
    started_.push_back(pid);
    AwaitExec(pid, command);
    return pid;
  }

  testing_support::ScopedTempDir temp_;
  fs::path game_;
  fs::path other_;
  std::vector<pid_t> started_;
};

// The game's process is the one that runs the game folder's file, however it was started; what
// merely names the file, or runs a copy elsewhere, is not.
TEST_F(GameExecutableTest, TheGameIsTheProcessThatRunsTheGameFoldersFile) {
  const std::string exe = (game_ / kGameExecutable).string();
  const std::string elsewhere = (other_ / kGameExecutable).string();
  const GameExecutable executable(exe);
  ASSERT_TRUE(executable.exists());

  struct Case {
    const char* what;
    std::vector<std::string> command;
    bool runs;        // RunBy, and found by the look
    bool startedFor;  // StartedFor, which the guard asks of its own tree
  };
  const Case cases[] = {
      {"run directly", {exe, "30"}, true, true},
      {"run through the program loader", {kProgramLoader, exe, "30"}, true, true},
      {"a copy in another folder", {kProgramLoader, elsewhere, "30"}, false, false},
      {"a shell that names it on its way", {"/bin/sh", "-c", "sleep 30; :", exe}, false, true},
      {"another program", {kSleep, "30"}, false, false},
  };
  std::vector<pid_t> pids;
  for (const Case& c : cases) pids.push_back(Start(c.command));
  const std::vector<pid_t> found = game_guard::FindProcessesRunning(executable);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(executable.RunBy(pids[i]), cases[i].runs);
    EXPECT_EQ(executable.StartedFor(pids[i]), cases[i].startedFor);
    EXPECT_EQ(std::count(found.begin(), found.end(), pids[i]), cases[i].runs ? 1 : 0);
  }

  // IsGameRunning finds the game of the launcher's folder, and none in a folder it does not run.
  LauncherModel& model = LauncherModel::Instance();
  model.settings.gamePath = game_.wstring();
  model.PublishSettings();
  EXPECT_TRUE(IsGameRunning());
  model.settings.gamePath = (temp_.path() / "no game").wstring();
  model.PublishSettings();
  EXPECT_FALSE(IsGameRunning());
}

// A look through the processes answers the window's frequent asks for a second; the choice to
// touch the game's files looks again, so an update asked for at once after the player's own game
// ended is not refused as if it ran, and a game started meanwhile is not missed.
TEST_F(GameExecutableTest, TheChoiceToTouchTheGamesFilesLooksAgain) {
  LauncherModel& model = LauncherModel::Instance();
  model.settings.gamePath = game_.wstring();
  model.PublishSettings();
  const pid_t game = Start({(game_ / kGameExecutable).string(), "30"});
  ASSERT_TRUE(IsGameRunning());
  kill(game, SIGKILL);
  waitpid(game, nullptr, 0);
  started_.clear();
  EXPECT_FALSE(IsGameRunningNow());
  EXPECT_FALSE(GameFilesInUse("the test's update"));

  ASSERT_FALSE(IsGameRunning());
  Start({(game_ / kGameExecutable).string(), "30"});
  EXPECT_TRUE(GameFilesInUse("the test's update"));
}

TEST(GameExecutableInTest, TheGameIsTheWordNamingDruvOrTheOneAfterTheRunner) {
  setenv("QLM_GAME_RUNNER", "/opt/runner --quiet", 1);
  EXPECT_EQ(game_guard::GameExecutableIn({"wine", "/g/DRUV.exe", "md5"}), "/g/DRUV.exe");
  EXPECT_EQ(game_guard::GameExecutableIn({"/opt/runner", "--quiet", "/g/Game.exe", "x"}),
            "/g/Game.exe");
  EXPECT_EQ(game_guard::GameExecutableIn({"/g/game", "x"}), "/g/game");
  EXPECT_EQ(game_guard::GameExecutableIn({}), "");
  unsetenv("QLM_GAME_RUNNER");
}

}  // namespace
