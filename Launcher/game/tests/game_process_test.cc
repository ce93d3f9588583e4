#include "Launcher/game/game_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/game/game_guard/game_tree_record.h"
#include "Launcher/game/launcher_messages.h"
#include "base/logging.h"
#include "platform/named_lock.h"
#include "platform/testing/private_x_server.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(GameCommandLineTest, ArgumentTable) {
  struct Case {
    const char* args;
    const char* version;
    const wchar_t* platform;
    std::vector<std::string> expected;
  };
  const std::string exe = "/games/Quell march/DRUV.exe";
  const Case cases[] = {
      {"0123456789abcdef0123456789abcdef",
       "10077_0_0",
       L"",
       {exe, "0123456789abcdef0123456789abcdef", "win", "0|1"}},
      {"", "", L"", {exe, "empty", "win", "0|1"}},  // no version known: the newer client's form
      {"abc",
       "10076_9_9",
       L"",
       {
           exe,
           "abc",
       }},                                // 10076 still gets nothing
      {"abc", "1_2", L"", {exe, "abc"}},  // not three fields
      {"abc", "1_2_3_4", L"", {exe, "abc"}},
      {"abc", "20000_1_1", L"X", {exe, "abc", "winX", "0|1"}},
      {"abc", "x_1_1", L"", {exe, "abc"}},  // no digits: number 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " / " + c.version);
    EXPECT_EQ(BuildGameCommandLine({}, L"/games/Quell march", c.args, c.version, c.platform, 0),
              c.expected);
  }
  // A trailing separator on the folder is not doubled; a runner goes in front.
  EXPECT_EQ(BuildGameCommandLine({"wine"}, L"/g/", "m", "1_2", L"", 0),
            (std::vector<std::string>{"wine", "/g/DRUV.exe", "m"}));
}

TEST(GameCommandLineTest, RunnerComesFromTheEnvironment) {
  setenv("QLM_GAME_RUNNER", "  wine64   --quiet ", 1);
  EXPECT_EQ(GameRunnerFromEnvironment(), (std::vector<std::string>{"wine64", "--quiet"}));
  unsetenv("QLM_GAME_RUNNER");
  EXPECT_TRUE(GameRunnerFromEnvironment().empty());
}

// The real fake game, started the way the launcher starts the client.
class GameProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ASSERT_TRUE(server_.Start());
    gameFolder_ = temp_.path() / "Quell march game";
    fs::create_directories(gameFolder_);
    fs::copy_file(QM_BINARY_DIR "/Launcher/game/qm_fake_game", gameFolder_ / "DRUV.exe");
    logPath_ = temp_.path() / "game.log";
    setenv("QLM_FAKE_GAME_LOG", logPath_.c_str(), 1);
  }
  void TearDown() override {
    if (pid_ > 0) {
      // Let the game end before its X server does; the launcher's reaper collects it.
      kill(pid_, SIGTERM);
      const std::string proc = "/proc/" + std::to_string(pid_);
      for (int i = 0; i < 2000 && fs::exists(proc); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    unsetenv("QLM_FAKE_GAME_LOG");
    unsetenv("QLM_FAKE_GAME_EXIT_AFTER_MS");
  }

  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::ifstream in(logPath_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Waits (generously) until the log has a line starting with |prefix|; returns the rest of it.
  bool WaitForLine(const std::string& prefix, std::string* rest = nullptr) {
    for (int i = 0; i < 2000; ++i) {
      for (const std::string& line : LogLines()) {
        if (line.rfind(prefix, 0) == 0) {
          if (rest) *rest = line.substr(prefix.size());
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  static std::string ReadPid(const fs::path& path) {
    std::string pid;
    std::ifstream(path) >> pid;
    return pid;
  }
  // Asks the stand-in to end and waits until its guard has let the game's instance go.
  void EndGameAndWaitForItsSlot() {
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    ASSERT_TRUE(WaitForLine("exit"));
    pid_ = 0;
    for (int i = 0; i < 3000 && IsGameRunning(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(IsGameRunning());
  }
  // The guard holds the game's instance (the game under it runs).
  static bool WaitForRunning() {
    for (int i = 0; i < 3000 && !IsGameRunning(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return IsGameRunning();
  }

  // Starts the stand-in under its guard and waits until the guard holds the game: the guard's
  // process id, or 0 when the start did not get that far.
  pid_t StartGuardedStandIn(GameStartCallback settled = nullptr) {
    if (!StartGameProcess({QM_BINARY_DIR "/Launcher/game/qm_fake_game"}, gameFolder_.wstring(), "",
                          "", L"", 0, std::move(settled))) {
      return 0;
    }
    std::string pidText;
    std::string guardText;
    if (!WaitForLine("pid ", &pidText)) return 0;
    pid_ = std::stoi(pidText);
    if (!WaitForLine("guarded by ", &guardText) || !WaitForRunning()) return 0;
    return std::stoi(guardText);
  }

  testing_support::ScopedTempDir runtime_;
  testing_support::ScopedTempDir temp_;
  platform_testing::PrivateXServer server_;
  fs::path gameFolder_;
  fs::path logPath_;
  pid_t pid_ = 0;
};

TEST_F(GameProcessTest, StartsTheGameWithItsArgumentsAndReapsIt) {
  EXPECT_FALSE(IsGameRunning());
  std::list<int> freeSlots;
  EXPECT_EQ(GetRunningGameCount(freeSlots), 0);
  EXPECT_EQ(freeSlots, std::list<int>{0});
  EXPECT_TRUE(IsGameExecutablePresent(gameFolder_.wstring()));
  EXPECT_FALSE(IsGameExecutablePresent(temp_.path().wstring()));

  // Slot 1 does not exist: nothing starts.
  EXPECT_FALSE(StartGameProcess({}, gameFolder_.wstring(), "m", "", L"", 1));

  setenv("QLM_FAKE_GAME_EXIT_AFTER_MS", "400", 1);
  ASSERT_TRUE(StartGameProcess({}, gameFolder_.wstring(), "0123456789abcdef0123456789abcdef",
                               "10077_0_0", L"", 0));
  std::string pidText;
  ASSERT_TRUE(WaitForLine("pid ", &pidText));
  pid_ = std::stoi(pidText);
  ASSERT_TRUE(WaitForLine("window "));
  EXPECT_TRUE(IsGameRunning());
  freeSlots.clear();
  EXPECT_EQ(GetRunningGameCount(freeSlots), 1);
  EXPECT_TRUE(freeSlots.empty());

  std::string cwd;
  ASSERT_TRUE(WaitForLine("cwd ", &cwd));
  EXPECT_EQ(fs::path(cwd), gameFolder_);
  std::string arg;
  ASSERT_TRUE(WaitForLine("arg 0 ", &arg));
  EXPECT_EQ(arg, (gameFolder_ / "DRUV.exe").string());
  ASSERT_TRUE(WaitForLine("arg 1 ", &arg));
  EXPECT_EQ(arg, "0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(WaitForLine("arg 2 ", &arg));
  EXPECT_EQ(arg, "win");
  ASSERT_TRUE(WaitForLine("arg 3 ", &arg));
  EXPECT_EQ(arg, "0|1");

  // Once it ended, nothing of it is left: no zombie (the launcher reaped it), no lock.
  ASSERT_TRUE(WaitForLine("exit"));
  const std::string proc = "/proc/" + std::to_string(pid_);
  for (int i = 0; i < 2000 && fs::exists(proc); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(fs::exists(proc));
  pid_ = 0;
  EXPECT_FALSE(IsGameRunning());
  for (const std::string& line : LogLines()) EXPECT_NE(line.rfind("arg 4", 0), 0u) << line;
}

TEST_F(GameProcessTest, ArgumentTableThroughTheGame) {
  struct Case {
    const char* args;
    const char* version;
    const wchar_t* platform;
    std::vector<std::string> expected;  // after the executable
  };
  const Case cases[] = {
      {"", "", L"", {"empty", "win", "0|1"}},
      {"d41d8cd98f00b204e9800998ecf8427e", "10076_9_9", L"", {"d41d8cd98f00b204e9800998ecf8427e"}},
      {"abc", "10077_0_0", L"X", {"abc", "winX", "0|1"}},
  };
  setenv("QLM_FAKE_GAME_EXIT_AFTER_MS", "1", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    fs::remove(logPath_);
    ASSERT_TRUE(StartGameProcess({}, gameFolder_.wstring(), c.args, c.version, c.platform, 0));
    ASSERT_TRUE(WaitForLine("exit"));
    std::vector<std::string> args;
    for (const std::string& line : LogLines()) {
      if (line.rfind("arg ", 0) == 0 && line.rfind("arg 0 ", 0) != 0) {
        args.push_back(line.substr(line.find(' ', 4) + 1));
      }
    }
    EXPECT_EQ(args, c.expected);
    // Its lock goes with it, so the next one can start.
    for (int i = 0; i < 2000 && IsGameRunning(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

// The game started through a runner (wine in real life) is seen as running until the last
// process of its tree has ended, also when the runner hands the game to a child and ends at once.
TEST_F(GameProcessTest, AGameUnderARunnerIsSeenUntilItsLastProcessEnds) {
  const fs::path runner = temp_.path() / "runner";
  const fs::path release = temp_.path() / "release";
  const fs::path runnerLog = temp_.path() / "runner.log";
  ASSERT_EQ(mkfifo(release.c_str(), 0600), 0);
  std::ofstream(runner) << "#!/bin/sh\n"
                           "# Starts the game in a child of its own and ends at once. The\n"
                           "# child lives until the test lets it go (at most two minutes, should\n"
                           "# the test itself die first).\n"
                           "dir=$(dirname \"$0\")\n"
                           "echo \"runner $$ $#\" >> \"$dir/runner.log\"\n"
                           "( timeout 120 cat \"$dir/release\" > /dev/null; echo \"child done\" >> "
                           "\"$dir/runner.log\" ) &\n"
                           "echo \"child $!\" >> \"$dir/runner.log\"\n";
  fs::permissions(runner, fs::perms::owner_all);
  auto runnerLines = [&] {
    std::vector<std::string> lines;
    std::ifstream in(runnerLog);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  auto waitUntil = [](const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  };
  // However the test ends, the stand-in game's child is let go.
  struct Release {
    fs::path fifo;
    ~Release() {
      const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
    }
  } releaseOnExit{release};

  ASSERT_TRUE(StartGameProcess({runner.string()}, gameFolder_.wstring(), "m", "10077_0_0", L"", 0));
  ASSERT_TRUE(waitUntil([&] { return runnerLines().size() >= 2; }));
  const std::vector<std::string> started = runnerLines();
  ASSERT_EQ(started[1].rfind("child ", 0), 0u) << started[1];
  const std::string runnerPid = started[0].substr(7, started[0].find(' ', 7) - 7);
  // The runner is gone, its child is the game now.
  ASSERT_TRUE(waitUntil([&] { return !fs::exists("/proc/" + runnerPid); }));
  EXPECT_TRUE(IsGameRunning());
  std::list<int> freeSlots;
  EXPECT_EQ(GetRunningGameCount(freeSlots), 1);
  EXPECT_TRUE(freeSlots.empty());
  // A second guard for the slot starts nothing while the game runs.
  const std::string guard = QM_BINARY_DIR "/Launcher/game/qm-game-guard";
  const int second = std::system((guard + " 0 '" + runner.string() + "' 2>/dev/null").c_str());
  EXPECT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) == 73) << second;
  EXPECT_EQ(runnerLines().size(), 2u);

  // The game ends: its instance is free again.
  const int fd = open(release.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(waitUntil([&] { return runnerLines().size() >= 3; }));
  EXPECT_EQ(runnerLines()[2], "child done");
  EXPECT_TRUE(waitUntil([] { return !IsGameRunning(); }));
}

TEST_F(GameProcessTest, LookingForTheGameLeavesNoLockBehind) {
  EXPECT_FALSE(IsGameRunning());
  EXPECT_FALSE(fs::exists(platform::NamedLock::PathFor(kGameInstanceLock)));
  // A game started right after the look still gets its lock.
  ASSERT_TRUE(StartGameProcess({}, gameFolder_.wstring(), "", "", L"", 0));
  std::string pidText;
  ASSERT_TRUE(WaitForLine("pid ", &pidText));
  pid_ = std::stoi(pidText);
  ASSERT_TRUE(WaitForLine("window "));
  EXPECT_TRUE(IsGameRunning());
  // A second client started meanwhile finds the first one's lock.
  ASSERT_TRUE(StartGameProcess({}, gameFolder_.wstring(), "", "", L"", 0));
  EXPECT_TRUE(WaitForLine("second-instance"));
}

// A guard started to take over a game whose own guard was killed, coming only once that game has
// ended too (a loaded machine), leaves the game's instance alone: holding it, it would count the
// ended game as running. Held here, the lock would answer a guard that went for it "taken" (73).
TEST_F(GameProcessTest, AGuardThatComesToTakeOverAnEndedGameTakesNoLock) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  game_guard::GameTreeRecord record;
  record.guard = gone;
  record.guardStart = 1;
  record.command = {(gameFolder_ / "DRUV.exe").string()};
  ASSERT_TRUE(game_guard::WriteGameTreeRecord(record));
  platform::NamedLock held(kGameInstanceLock);
  ASSERT_TRUE(held.TryAcquire());
  const std::string guard = QM_BINARY_DIR "/Launcher/game/qm-game-guard";
  const int status = std::system((guard + " --adopt 0 2>/dev/null").c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  game_guard::RemoveGameTreeRecord();
}

// Our stand-in client under its guard (the way the launcher starts a game under a runner) finds the
// instance lock held by that guard for it, and runs; any other client is still a second instance,
// also one that only claims a guard.
TEST_F(GameProcessTest, OurClientUnderItsGuardIsTheFirstInstance) {
  ASSERT_TRUE(StartGameProcess({QM_BINARY_DIR "/Launcher/game/qm_fake_game"}, gameFolder_.wstring(),
                               "", "", L"", 0));
  std::string pidText;
  ASSERT_TRUE(WaitForLine("pid ", &pidText));
  pid_ = std::stoi(pidText);
  ASSERT_TRUE(WaitForLine("window "));
  EXPECT_TRUE(WaitForLine("guarded by "));
  EXPECT_TRUE(IsGameRunning());

  setenv(kGameGuardPidVariable, "1", 1);
  const bool started = StartGameProcess({}, gameFolder_.wstring(), "", "", L"", 0);
  unsetenv(kGameGuardPidVariable);
  ASSERT_TRUE(started);
  EXPECT_TRUE(WaitForLine("second-instance"));

  // Asked to end, it ends: the signals its guard keeps for itself while starting it stay the
  // guard's, and the guard lets the slot go with it.
  EndGameAndWaitForItsSlot();
}

// A guard killed under its game: the game runs on, re-parented, and still counts as running (said
// once in the log); a new guard takes it over and holds its instance until it ends.
TEST_F(GameProcessTest, AGameWhoseGuardWasKilledStillRunsAndIsTakenOver) {
  std::mutex linesLock;
  std::vector<std::string> warnings;
  base::SetLogSinkForTesting([&](base::LogLevel, const std::string& line) {
    std::lock_guard<std::mutex> hold(linesLock);
    if (line.find("without its guard") != std::string::npos) warnings.push_back(line);
  });
  const pid_t guard = StartGuardedStandIn();
  ASSERT_GT(guard, 0);
  const std::string guardText = std::to_string(guard);

  ASSERT_EQ(kill(guard, SIGKILL), 0);
  for (int i = 0; i < 3000 && platform::NamedLock::IsHeld(kGameInstanceLock); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(IsGameRunning());
  EXPECT_TRUE(IsGameRunning());
  std::list<int> freeSlots;
  EXPECT_EQ(GetRunningGameCount(freeSlots), 1);
  EXPECT_TRUE(freeSlots.empty());
  // A new guard holds the game's instance again.
  bool held = false;
  for (int i = 0; i < 3000 && !(held = platform::NamedLock::IsHeld(kGameInstanceLock)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(held);
  {
    std::lock_guard<std::mutex> hold(linesLock);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("pid " + guardText + " ended"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("a new game guard takes it over"), std::string::npos) << warnings[0];
  }

  // The game ends: the new guard lets the instance go, and nothing of the old one is left.
  EndGameAndWaitForItsSlot();
  base::SetLogSinkForTesting({});
  for (const fs::directory_entry& item : fs::directory_iterator(runtime_.path())) {
    EXPECT_NE(item.path().extension(), ".tree") << item.path();
  }
}

// The guard that took a game over may be killed in turn, soon after: the game is offered to a new
// guard again at once, not only after the pause between offers of one game.
TEST_F(GameProcessTest, AGuardThatTookTheGameOverAndIsKilledInTurnIsReplacedAtOnce) {
  const pid_t guard = StartGuardedStandIn();
  ASSERT_GT(guard, 0);

  // The process that holds the game's lock: the guard that took the game over.
  auto lockHolder = [] {
    const int fd =
        open(platform::NamedLock::PathFor(kGameInstanceLock).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return pid_t{-1};
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    const bool asked = fcntl(fd, F_GETLK, &range) == 0;
    close(fd);
    return asked && range.l_type != F_UNLCK ? range.l_pid : pid_t{-1};
  };
  auto waitUntilHeld = [] {
    for (int i = 0; i < 500 && !platform::NamedLock::IsHeld(kGameInstanceLock); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      IsGameRunning();
    }
    return platform::NamedLock::IsHeld(kGameInstanceLock);
  };
  auto killAndWaitForFree = [](pid_t guard) {
    if (kill(guard, SIGKILL) != 0) return false;
    for (int i = 0; i < 500 && platform::NamedLock::IsHeld(kGameInstanceLock); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !platform::NamedLock::IsHeld(kGameInstanceLock);
  };

  ASSERT_TRUE(killAndWaitForFree(guard));
  EXPECT_TRUE(IsGameRunning());
  ASSERT_TRUE(waitUntilHeld());
  const pid_t taker = lockHolder();
  ASSERT_GT(taker, 0);
  ASSERT_NE(taker, guard);
  ASSERT_TRUE(killAndWaitForFree(taker));
  EXPECT_TRUE(IsGameRunning());
  // Within 5 s, where the pause between offers of one game is 30 s.
  EXPECT_TRUE(waitUntilHeld());

  EndGameAndWaitForItsSlot();
}

// The guard starts the wine bridge only for a Windows program, and ends it once the game's whole
// tree has ended: a game whose own process ends while a child of it works on keeps its bridge.
// The runner here stands in for wine: given the bridge it reads its stdin until the guard closes
// it; given the game it leaves a child working until the test lets it go, and ends at once.
TEST_F(GameProcessTest, TheBridgeIsForAWindowsGameAndLastsAsLongAsItsTree) {
  const fs::path app = temp_.path() / "app";
  fs::create_directories(app);
  fs::copy_file(QM_BINARY_DIR "/Launcher/game/qm-game-guard", app / "qm-game-guard");
  std::ofstream(app / "qm-game-bridge.exe") << "stands for the bridge\n";
  const fs::path runner = temp_.path() / "runner";
  std::ofstream(runner) << "#!/bin/sh\n"
                           "dir=$(dirname \"$0\")\n"
                           "case \"$1\" in *qm-game-bridge.exe)\n"
                           "  echo 'bridge started' >> \"$dir/runner.log\"\n"
                           "  cat > /dev/null\n"
                           "  echo 'bridge ended' >> \"$dir/runner.log\"\n"
                           "  exit 0;;\n"
                           "esac\n"
                           "( i=0; while [ ! -e \"$dir/release\" ] && [ $i -lt 2400 ]; do\n"
                           "    sleep 0.05; i=$((i+1)); done\n"
                           "  echo 'child done' >> \"$dir/runner.log\" ) &\n"
                           "echo 'game ended' >> \"$dir/runner.log\"\n";
  fs::permissions(runner, fs::perms::owner_all);
  setenv("QLM_GAME_RUNNER", runner.c_str(), 1);

  // A Windows program: "MZ", e_lfanew at 0x3c naming the "PE\0\0" that follows the header.
  std::string windowsProgram(68, '\0');
  windowsProgram[0] = 'M';
  windowsProgram[1] = 'Z';
  windowsProgram[0x3c] = 64;
  windowsProgram.replace(64, 4, std::string("PE\0\0", 4));
  struct Case {
    const char* name;
    std::string bytes;
    bool bridged;
  };
  const Case cases[] = {
      {"the native stand-in's game file", "demo game executable\n", false},
      {"MZ without a PE signature", "MZ" + std::string(66, '\0'), false},
      {"a Windows program", windowsProgram, true},
  };
  const fs::path log = temp_.path() / "runner.log";
  auto lines = [&] {
    std::vector<std::string> found;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) found.push_back(line);
    return found;
  };
  auto has = [&](const std::string& line) {
    const auto found = lines();
    return std::find(found.begin(), found.end(), line) != found.end();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log);
    fs::remove(temp_.path() / "release");
    const fs::path game = gameFolder_ / "Game.exe";
    std::ofstream(game, std::ios::binary) << c.bytes;
    const pid_t guard = fork();
    ASSERT_GE(guard, 0);
    if (guard == 0) {
      const std::string program = (app / "qm-game-guard").string();
      execl(program.c_str(), program.c_str(), "0", runner.c_str(), game.c_str(), nullptr);
      _exit(127);
    }
    for (int i = 0; i < 3000 && !has("game ended"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(has("game ended"));
    // The game's own process is gone; its child works on, and so does its bridge.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(has("bridge started"), c.bridged);
    EXPECT_FALSE(has("bridge ended"));
    EXPECT_TRUE(IsGameRunning());
    std::ofstream(temp_.path() / "release").flush();
    int status = -1;
    for (int i = 0; i < 3000 && waitpid(guard, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The bridge (started beside the game, so in either order with it) ends last.
    std::vector<std::string> expected = {"game ended", "child done"};
    if (c.bridged) expected = {"bridge started", "game ended", "child done", "bridge ended"};
    std::vector<std::string> got = lines();
    if (c.bridged && got.size() == 4 && got[0] == "game ended") std::swap(got[0], got[1]);
    EXPECT_EQ(got, expected);
  }
  unsetenv("QLM_GAME_RUNNER");
}

TEST_F(GameProcessTest, AFailedStartIsReported) {
  EXPECT_FALSE(StartGameProcess({}, (temp_.path() / "nowhere").wstring(), "", "", L"", 0));
}

// What one start told its caller, and the log lines it wrote meanwhile.
class StartRecord {
 public:
  StartRecord() {
    base::SetLogSinkForTesting([this](base::LogLevel, const std::string& line) {
      std::lock_guard<std::mutex> hold(lock_);
      lines_.push_back(line);
    });
  }
  ~StartRecord() { base::SetLogSinkForTesting(nullptr); }
  StartRecord(const StartRecord&) = delete;
  StartRecord& operator=(const StartRecord&) = delete;

  GameStartCallback Callback() {
    return [this](const GameStartOutcome& outcome) {
      std::lock_guard<std::mutex> hold(lock_);
      outcomes_.push_back(outcome);
      changed_.notify_all();
    };
  }
  // The first outcome, once there is one (at most |limit| from now).
  std::optional<GameStartOutcome> Wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, limit, [this] { return !outcomes_.empty(); });
    if (outcomes_.empty()) return std::nullopt;
    return outcomes_.front();
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return outcomes_.size();
  }
  int LinesWith(const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    }));
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<GameStartOutcome> outcomes_;
  std::vector<std::string> lines_;
};

// Every kind of start the launcher can meet, from the game's process up to the guard's word on
// it: the caller hears once whether the game started, and a start that failed is one log line
// with its reason. The runners stand in for wine: one that cannot run the game ends at once with
// a failure, as wine does for a file that is no program.
TEST_F(GameProcessTest, EveryKindOfStartIsToldOnceAndAFailureLoggedOnceWithItsReason) {
  const fs::path scripts = temp_.path() / "scripts";
  fs::create_directories(scripts);
  const fs::path release = scripts / "release";
  auto script = [&](const std::string& name, const std::string& body,
                    fs::perms perms = fs::perms::owner_all) {
    const fs::path path = scripts / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, perms);
    return path.string();
  };
  // Runs until the test lets it go (at most two minutes, should the test die first).
  const std::string runsOn = script("runs-on", "i=0; while [ ! -e '" + release.string() +
                                                   "' ] && [ $i -lt 2400 ]; do\n"
                                                   "  sleep 0.05; i=$((i+1)); done\n");
  const fs::path stalledPid = scripts / "stalled.pid";
  const std::string game = (gameFolder_ / "DRUV.exe").string();
  auto gameFile = [&](const std::string& bytes, fs::perms perms) {
    fs::remove(game);
    std::ofstream(game) << bytes;
    fs::permissions(game, perms);
  };
  const std::string realGame = QM_BINARY_DIR "/Launcher/game/qm_fake_game";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::vector<std::string> runner;
    std::string guard;  // empty: the real one
    int settleMs;
    int silenceMs;
    bool processStarted;
    bool started;
    std::string reason;  // a part of it
  };
  constexpr int kLong = 60000;  // never reached: the case is decided before
  constexpr int kShort = 700;
  const Case cases[] = {
      {"no such runner",
       nullptr,
       {(scripts / "no-such-runner").string()},
       "",
       kLong,
       kLong,
       true,
       false,
       "no-such-runner: No such file or directory"},
      {"a runner that may not be executed",
       nullptr,
       {script("not-executable", "exit 0\n", fs::perms::owner_read | fs::perms::owner_write)},
       "",
       kLong,
       kLong,
       true,
       false,
       "not-executable: Permission denied"},
      {"a game file that is no program, run directly",
       [&] { gameFile("demo game executable\n", fs::perms::owner_all); },
       {},
       "",
       kLong,
       kLong,
       false,
       false,
       "DRUV.exe: Exec format error"},
      {"a game file that may not be executed, run directly",
       [&] { gameFile("demo game executable\n", fs::perms::owner_read); },
       {},
       "",
       kLong,
       kLong,
       false,
       false,
       "DRUV.exe: Permission denied"},
      {"a runner that cannot run the game and ends at once",
       nullptr,
       {script("fails", "echo 'Bad EXE format' >&2; exit 53\n")},
       "",
       kLong,
       kLong,
       true,
       false,
       "exit status 53"},
      {"a runner that dies at once",
       nullptr,
       {script("dies", "kill -SEGV $$\n")},
       "",
       kLong,
       kLong,
       true,
       false,
       "signal 11"},
      {"a guard that ends without a word",
       nullptr,
       {runsOn},
       script("mute-guard", "exit 0\n"),
       kLong,
       kLong,
       true,
       false,
       "ended without starting the game"},
      {"a guard that says the game started, then ends",
       nullptr,
       {runsOn},
       script("brief-guard", "echo started >&3; exit 0\n"),
       kLong,
       kLong,
       true,
       false,
       "the game guard ended at once"},
      {"a guard that floods its report",
       nullptr,
       {runsOn},
       script("flooding-guard",
              "yes noise | head -n 100000 >&3\n"
              "head -c 200000 /dev/zero | tr '\\0' x >&3\n"
              "printf '\\nstarted\\nnot-started flooded on purpose\\n' >&3\n"),
       kLong,
       kLong,
       true,
       false,
       "flooded on purpose"},
      {"a guard that stalls",
       nullptr,
       {runsOn},
       script("stalled-guard", "echo $$ > '" + stalledPid.string() + "'; exec sleep 60\n"),
       kLong,
       kShort,
       true,
       false,
       "did not say whether the game started"},
      {"a runner that hands the game on and ends well",
       nullptr,
       {script("hands-on", "exit 0\n")},
       "",
       kLong,
       kLong,
       true,
       true,
       ""},
      {"a game that still runs at the end of the settle time",
       nullptr,
       {runsOn},
       "",
       kShort,
       kLong,
       true,
       true,
       ""},
      {"a game run directly",
       [&] { gameFile("#!/bin/sh\nexit 0\n", fs::perms::owner_all); },
       {},
       "",
       kLong,
       kLong,
       true,
       true,
       ""},
      {"our stand-in game under its guard", nullptr, {realGame}, "", kShort, kLong, true, true, ""},
  };
  setenv("QLM_FAKE_GAME_EXIT_AFTER_MS", "1", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(release);
    gameFile("demo game executable\n", fs::perms::owner_read | fs::perms::owner_write);
    if (c.prepare) c.prepare();
    SetGameGuardForTesting(c.guard);
    SetGameStartTimesForTesting(c.settleMs, c.silenceMs);
    StartRecord record;
    EXPECT_EQ(StartGameProcess(c.runner, gameFolder_.wstring(), "m", "", L"", 0, record.Callback()),
              c.processStarted);
    const std::optional<GameStartOutcome> outcome = record.Wait();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->started, c.started) << outcome->reason;
    EXPECT_NE(outcome->reason.find(c.reason), std::string::npos) << outcome->reason;
    EXPECT_EQ(record.LinesWith("game start failed"), c.started ? 0 : 1);
    if (!c.started) {
      EXPECT_EQ(record.LinesWith(c.reason), 1);
    }
    // Whatever the guard or the game does from now on is not a second answer.
    std::ofstream(release).flush();
    if (c.guard.find("stalled") != std::string::npos) {
      for (int i = 0; i < 3000 && ReadPid(stalledPid).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_FALSE(ReadPid(stalledPid).empty());
      kill(std::stoi(ReadPid(stalledPid)), SIGKILL);
    }
    for (int i = 0; i < 3000 && IsGameRunning(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(IsGameRunning());
    EXPECT_EQ(record.Count(), 1u);
  }
  unsetenv("QLM_FAKE_GAME_EXIT_AFTER_MS");
  SetGameGuardForTesting("");
  SetGameStartTimesForTesting(0, 0);
}

// A guard killed while the start is still watched leaves a game that runs on: the start worked,
// and the player is not told otherwise.
TEST_F(GameProcessTest, AGuardKilledWhileTheStartIsWatchedLeavesTheStartStarted) {
  SetGameStartTimesForTesting(/*settleMs=*/60000, /*silenceMs=*/0);
  StartRecord record;
  const pid_t guard = StartGuardedStandIn(record.Callback());
  ASSERT_GT(guard, 0);
  EXPECT_EQ(record.Count(), 0u);

  ASSERT_EQ(kill(guard, SIGKILL), 0);
  const std::optional<GameStartOutcome> outcome = record.Wait();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->started) << outcome->reason;
  EXPECT_EQ(record.LinesWith("game start failed"), 0);
  SetGameStartTimesForTesting(0, 0);
  EndGameAndWaitForItsSlot();
}

// A game that shows a window of its own has started, whatever time is left to watch its start.
TEST_F(GameProcessTest, AGameWithAWindowHasStartedAtOnce) {
  const fs::path release = temp_.path() / "release";
  const fs::path runner = temp_.path() / "runs-on";
  std::ofstream(runner) << "#!/bin/sh\ni=0; while [ ! -e '" << release.string()
                        << "' ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i+1)); done\n";
  fs::permissions(runner, fs::perms::owner_all);
  SetGameStartTimesForTesting(120000, 120000);
  StartRecord record;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(StartGameProcess({runner.string()}, gameFolder_.wstring(), "m", "", L"", 0,
                               record.Callback()));
  ASSERT_TRUE(WaitForRunning());
  ConfirmGameRunning();
  const std::optional<GameStartOutcome> outcome = record.Wait();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->started);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  std::ofstream(release).flush();
  for (int i = 0; i < 3000 && IsGameRunning(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(IsGameRunning());
  EXPECT_EQ(record.Count(), 1u);
  SetGameStartTimesForTesting(0, 0);
}

TEST(OpenUrlTest, OnlyWebAddressesReachTheBrowser) {
  testing_support::ScopedTempDir bin;
  const fs::path record = bin.path() / "opened.txt";
  {
    std::ofstream script(bin.path() / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
  }
  fs::permissions(bin.path() / "xdg-open", fs::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.path().string() + ":" + oldPath).c_str(), 1);

  const char* refused[] = {"",
                           "file:///etc/passwd",
                           "javascript:alert(1)",
                           "/usr/bin/xterm",
                           "ftp://example.com/",
                           "httpx://example.com",
                           "http:example.com",
                           "https://example.com/\nsecond"};
  for (const char* url : refused) EXPECT_FALSE(OpenUrlInBrowser(url)) << url;
  EXPECT_TRUE(OpenUrlInBrowser("https://example.com/faq?a=1&b=2"));
  EXPECT_TRUE(OpenUrlInBrowser("HTTP://example.com/"));
  setenv("PATH", oldPath.c_str(), 1);

  std::vector<std::string> opened;
  for (int i = 0; i < 2000 && opened.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    opened.clear();
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) opened.push_back(line);
  }
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened,
            (std::vector<std::string>{"HTTP://example.com/", "https://example.com/faq?a=1&b=2"}));
}

}  // namespace
