// What counts as the running game under real wine: the process that runs the game folder's
// "DRUV.exe" (the Windows stand-in), however it was started, and only while it runs. A game
// started with plain wine beside the launcher counts; a page the game opened (ShellExecute,
// winebrowser, xdg-open, a browser that lives on) does not keep an ended game running.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Launcher/game/game_process.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/tests/wine_game_fixture.h"
#include "Launcher/game/tests/wine_prefix.h"
#include "Launcher/model/launcher_model.h"
#include "base/files/file_io.h"
#include "platform/named_lock.h"

namespace {

namespace fs = std::filesystem;
using game_testing::Count;
using game_testing::WaitUntil;

constexpr auto kPatience = game_testing::kWinePatience;
// How soon after the game's own end a start must work: the guard looks twice, 250 ms apart, then
// lets the bridge end (it does at once when its stdin closes).
constexpr auto kEndNoticed = std::chrono::seconds(10);
// The fake browser's life: far beyond every wait of the test, as a player's browser stays open.
constexpr char kBrowserLife[] = "300";
constexpr char kPage[] = "https://example.invalid/quellmarch/news";

std::string ReadText(const fs::path& path) {
  std::string text;
  base::ReadFileToString(path, text);
  return text;
}

class WineRunningGameTest : public game_testing::WineGameTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WineGameTest::SetUp());
    // The stand-in never finds a launcher here: it needs none to run.
    setenv("QLM_FAKE_GAME_SILENT", "1", 1);
    UseGameFolder(gameFolder_);
  }

  void TearDown() override {
    EndGame();
    for (const pid_t pid : Browsers()) kill(pid, SIGKILL);
    if (outside_ > 0) {
      if (!WaitUntil([&] { return waitpid(outside_, nullptr, WNOHANG) == outside_; },
                     std::chrono::seconds(20))) {
        kill(outside_, SIGKILL);
        waitpid(outside_, nullptr, 0);
      }
    }
    EndWineServer();
    UseGameFolder({});
    for (const char* name : {"QLM_GAME_RUNNER", "QLM_FAKE_GAME_SILENT", "QLM_FAKE_GAME_PAGE"}) {
      unsetenv(name);
    }
    if (!savedPath_.empty()) setenv("PATH", savedPath_.c_str(), 1);
  }

  // The launcher's game folder, as the settings give it.
  static void UseGameFolder(const fs::path& folder) {
    LauncherModel& model = LauncherModel::Instance();
    model.settings.gamePath = folder.wstring();
    model.PublishSettings();
  }

  bool GameWindows(int count) {
    return WaitUntil([&] { return Count(GameLog(), game_testing::kGameWindowLine) >= count; },
                     kPatience);
  }

  // The commands so far are the last game's: a game started now reads the file from its start.
  void ForgetCommands() { std::ofstream(commandsPath_, std::ios::trunc).flush(); }

  // The player's own start, beside the launcher: `wine DRUV.exe` in the game's folder, in the
  // same prefix, in a session of its own.
  bool StartGameOutside() {
    if (outside_ > 0 && waitpid(outside_, nullptr, WNOHANG) == 0) {
      kill(outside_, SIGKILL);
      waitpid(outside_, nullptr, 0);
    }
    outside_ = game_testing::StartWineIn(gameFolder_, kGameExecutable);
    return outside_ > 0;
  }

  // An xdg-open of the test's first on PATH: it writes down the page and its pid, and becomes a
  // browser that stays open (as a player's does, long after the game that opened the page).
  void InstallFakeBrowser() {
    const fs::path bin = runtime_.path() / "bin";
    fs::create_directories(bin);
    browsersPath_ = runtime_.path() / "browsers";
    std::ofstream(bin / "xdg-open")
        << "#!/bin/sh\n"
           "echo \"$$ $1\" >> '"
        << browsersPath_.string() << "'\nexec sleep " << kBrowserLife << "\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    savedPath_ = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":" + savedPath_).c_str(), 1);
    setenv("QLM_FAKE_GAME_PAGE", kPage, 1);
  }
  // The fake browsers that run.
  std::vector<pid_t> Browsers() {
    std::vector<pid_t> found;
    if (browsersPath_.empty()) return found;
    std::ifstream in(browsersPath_);
    for (long pid = 0; in >> pid;) {
      std::string page;
      in >> page;
      if (kill(static_cast<pid_t>(pid), 0) == 0) found.push_back(static_cast<pid_t>(pid));
    }
    return found;
  }

  fs::path browsersPath_;
  std::string savedPath_;
  pid_t outside_ = -1;
};

// The player starts the game with plain wine, not through the launcher: it holds the game's mutex
// in the prefix and writes its files, so the launcher counts it as running (no second start, its
// files left alone) for as long as it runs; the same executable of another folder is not it.
TEST_F(WineRunningGameTest, AGameStartedWithoutTheLauncherCountsAsRunning) {
  ASSERT_TRUE(FirstWindow([this] { return StartGameOutside(); })) << GameLog();
  EXPECT_FALSE(platform::NamedLock::IsHeld(kGameInstanceLock));
  EXPECT_TRUE(IsGameRunning());
  std::list<int> freeSlots;
  EXPECT_EQ(GetRunningGameCount(freeSlots), 1);
  EXPECT_TRUE(freeSlots.empty());

  // The launcher of another installation (its own folder, its own "DRUV.exe") sees no game.
  const fs::path elsewhere = runtime_.path() / "another game";
  fs::create_directories(elsewhere);
  fs::copy_file(gameFolder_ / kGameExecutable, elsewhere / kGameExecutable);
  UseGameFolder(elsewhere);
  EXPECT_FALSE(IsGameRunning());
  UseGameFolder(gameFolder_);
  EXPECT_TRUE(IsGameRunning());

  // It ends: the launcher's slot is free, and the launcher's own start works.
  Tell("exit");
  ASSERT_TRUE(WaitUntil([&] { return GameLog().find("\nexit") != std::string::npos; }, kPatience))
      << GameLog();
  EXPECT_TRUE(WaitUntil([] { return !IsGameRunning(); }, kEndNoticed));
  ForgetCommands();
  ASSERT_TRUE(StartGame());
  EXPECT_TRUE(GameWindows(2)) << GameLog();
  EXPECT_EQ(Count(GameLog(), "second-instance"), 0) << GameLog();
}

// A copy of the game's folder elsewhere runs in the same prefix, started with plain wine: it
// holds the game's mutex, so the installed game ends at once. The launcher's start says that
// another copy runs and names that copy's folder, not the game's files, which repairing cannot
// mend; once the copy has ended, START works.
TEST_F(WineRunningGameTest, AStartRefusedByAnotherCopyOfTheGameNamesThatCopysFolder) {
  const fs::path copy = runtime_.path() / "Quellmarch copy";
  fs::create_directories(copy);
  fs::copy_file(gameFolder_ / kGameExecutable, copy / kGameExecutable);
  const auto startCopy = [&] {
    outside_ = game_testing::StartWineIn(copy, kGameExecutable);
    return outside_ > 0;
  };
  ASSERT_TRUE(startCopy());
  ASSERT_TRUE(game_testing::AwaitGameWindow(
      logPath_, [&] { return waitpid(outside_, nullptr, WNOHANG) == outside_; }, startCopy,
      kPatience))
      << GameLog();
  EXPECT_FALSE(IsGameRunning()) << "the copy is not the installed game";

  std::mutex lock;
  std::condition_variable told;
  std::optional<GameStartOutcome> outcome;
  ASSERT_TRUE(StartGameProcess(GameRunnerFromEnvironment(), gameFolder_.wstring(), "md5", "", L"",
                               0, [&](const GameStartOutcome& settled) {
                                 std::lock_guard<std::mutex> hold(lock);
                                 outcome = settled;
                                 told.notify_all();
                               }));
  {
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(told.wait_for(hold, kPatience, [&] { return outcome.has_value(); }));
  }
  EXPECT_EQ(Count(GameLog(), "second-instance"), 1) << GameLog();
  EXPECT_FALSE(outcome->started);
  EXPECT_EQ(outcome->cause, GameStartOutcome::Cause::kAnotherCopyRuns) << outcome->reason;
  std::error_code error;
  EXPECT_TRUE(fs::equivalent(outcome->subject, copy, error)) << outcome->subject;

  Tell("exit");
  ASSERT_TRUE(
      WaitUntil([&] { return waitpid(outside_, nullptr, WNOHANG) == outside_; }, kPatience));
  outside_ = -1;
  EXPECT_TRUE(WaitUntil([] { return !IsGameRunning(); }, kEndNoticed));
  ForgetCommands();
  ASSERT_TRUE(StartGame());
  EXPECT_TRUE(GameWindows(2)) << GameLog();
}

// The game opens a page (ShellExecute: wine's winebrowser hands it to xdg-open, here a browser
// that stays open) and then ends. The browser carries the game guard's mark and sits below the
// guard, yet it is not the game: within seconds of the game's end the game no longer runs, and
// START starts it again, while the browser stays open.
TEST_F(WineRunningGameTest, APageTheGameOpenedDoesNotKeepItRunning) {
  InstallFakeBrowser();
  ASSERT_TRUE(FirstWindow([this] { return StartGame(); })) << GameLog();
  Tell("open-page");
  ASSERT_TRUE(WaitUntil([&] { return !Browsers().empty(); }, kPatience))
      << GameLog() << ReadText(browsersPath_);
  const pid_t browser = Browsers().front();
  EXPECT_NE(ReadText(browsersPath_).find(kPage), std::string::npos) << ReadText(browsersPath_);
  // The script writes its number and then becomes the browser (exec): while it does, its
  // environment reads as empty.
  std::string environment;
  ASSERT_TRUE(WaitUntil(
      [&] {
        environment = ReadText("/proc/" + std::to_string(browser) + "/environ");
        return !environment.empty();
      },
      kPatience));
  EXPECT_NE(environment.find(std::string(kGameGuardPidVariable) + "="), std::string::npos)
      << "the browser does not carry the guard's mark: the test no longer shows the case";
  EXPECT_TRUE(IsGameRunning());

  Tell("exit");
  ASSERT_TRUE(WaitUntil([&] { return GameLog().find("\nexit") != std::string::npos; }, kPatience))
      << GameLog();
  const auto ended = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitUntil([] { return !IsGameRunning(); }, kEndNoticed))
      << "the game still counts as running while the page it opened is open";
  std::cout << "the game counted as ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - ended)
                   .count()
            << " ms after its own process ended\n";
  EXPECT_EQ(kill(browser, 0), 0) << "the browser ended with the game";

  ForgetCommands();
  ASSERT_TRUE(StartGame());
  EXPECT_TRUE(GameWindows(2)) << GameLog();
  EXPECT_EQ(Count(GameLog(), "second-instance"), 0) << GameLog();
  EXPECT_TRUE(IsGameRunning());
}

}  // namespace
