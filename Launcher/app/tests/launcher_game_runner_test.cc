// The player's own runner in front of the game, at the demo: a runner in a folder with a blank
// (as Proton ships wine), named in $QLM_GAME_RUNNER in quotes. When it fails the player is told
// why: wine's prefix is another user's, or the runner is not there; each box kept as a screenshot
// in build/test-output/<suite>/. Once it runs the game, scripts/demo-next-version says that the
// launcher holds the update back while the game runs, and waits for the update once it has ended.

// gtest and the skin's layout first, the kit too: Xlib's macros (None, KeyPress, ...) would clash
// with their names.
#include <gtest/gtest.h>

#include "Launcher/app/tests/launcher_demo_fixture.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace launcher_demo_testing;  // NOLINT(google-build-using-namespace): the suites' kit

constexpr char kSuite[] = "qm_launcher_game_runner_test";
constexpr char kStandIn[] = QM_BINARY_DIR "/Launcher/game/qm_fake_game";
// scripts/demo-next-version's status when the game runs and the launcher holds the update back.
constexpr int kHeldBack = 3;
// How long the script may take to update the game (its own limit is 300 s).
constexpr auto kUpdateWait = std::chrono::seconds(360);

class LauncherGameRunnerTest : public LauncherDemoTest {
 protected:
  LauncherGameRunnerTest() : LauncherDemoTest(kSuite) {}

  void SetUp() override {
    LauncherDemoTest::SetUp();
    runner_ = temp_.path() / "Proton 8.0" / "files" / "bin" / "wine";
    fs::create_directories(runner_.parent_path());
    prefix_ = temp_.path() / "root's prefix";
  }

  // The runner: says what wine says in a prefix of another user's and fails, or runs the stand-in
  // game, as the mode file tells it.
  void WriteRunner() {
    std::ofstream(runner_) << "#!/bin/sh\n"
                           << "if [ \"$(cat '" << mode().string()
                           << "' 2>/dev/null)\" = not-owned ]; then\n"
                           << "  echo \"wine: '" << prefix_.string()
                           << "' is not owned by you\" >&2\n"
                           << "  exit 1\n"
                           << "fi\n"
                           << "exec '" << kStandIn << "' \"$@\"\n";
    fs::permissions(runner_, fs::perms::owner_all);
  }
  fs::path mode() const { return temp_.path() / "runner-mode"; }
  void SetMode(const std::string& mode) { std::ofstream(this->mode()) << mode << "\n"; }

  // START, once the launcher's check has run: its notice, or the game, follows the check.
  bool Start(platform::WindowHandle window, const std::optional<SkinLayout::Placed>& mainButton) {
    const std::string checking = "main window message CheckProgress (";
    const int checksBefore = Count(RunLog(), checking);
    return ClickUntil(window, mainButton, [&] {
      return Count(RunLog(), checking) > checksBefore || Shown("MsgBox") != 0;
    });
  }

  // The failed start's notice: kept as a screenshot, then closed by its button.
  void NoticeOfAFailedStart(const std::optional<SkinLayout::Placed>& noticeOk,
                            const std::string& name) {
    ASSERT_TRUE(WaitFor([] { return Shown("MsgBox") != 0; })) << RunLog();
    const platform::WindowHandle notice = Shown("MsgBox");
    DialogShot(notice, name);
    ASSERT_TRUE(ClickUntil(notice, noticeOk, [] { return Shown("MsgBox") == 0; }));
  }

  // scripts/demo-next-version run to its end: its status, its output in |output|.
  int NextVersion(const std::string& name, std::string* output) {
    const fs::path log = temp_.path() / (name + ".log");
    std::vector<std::string> variables = {"QM_BUILD_DIR=" + std::string(QM_BINARY_DIR),
                                          "QM_DEMO_DIR=" + demo_.string()};
    for (char** entry = environ; *entry; ++entry) variables.push_back(*entry);
    const pid_t script =
        Spawn({std::string(QM_SOURCE_DIR) + "/scripts/demo-next-version"}, variables, log);
    int status = -1;
    const bool ended = script > 0 && WaitForExit(script, kUpdateWait, &status);
    *output = ReadText(log);
    if (!ended) {
      if (script > 0) StopGroup(script);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path runner_;
  fs::path prefix_;
};

TEST_F(LauncherGameRunnerTest, ARunnerInAFolderWithABlankIsToldTrulyWhenItFailsAndRunsTheGame) {
  SkinLayout skin;
  const auto mainButton = skin.Find("main/skin.xml", "btn_game");
  const auto noticeOk = skin.Find("msgbox/skin.xml", "btn_yes");
  ASSERT_TRUE(mainButton.has_value());
  ASSERT_TRUE(noticeOk.has_value());

  WriteRunner();
  SetMode("not-owned");
  // Through env(1): the demo kit's own runner would win over a variable handed to it. The game
  // runs until the test ends it.
  platform::WindowHandle window = 0;
  ASSERT_NO_FATAL_FAILURE(StartDemoToItsWindow(
      {.wrapper = {"/usr/bin/env", "QLM_GAME_RUNNER='" + runner_.string() + "'",
                   "QLM_FAKE_GAME_EXIT_AFTER_MS=900000"}},
      &window));

  // DOWNLOAD installs 10077_0_1 and starts the game: wine refuses a prefix that is not the
  // player's, and the notice says so, wine's words in the launcher's log.
  ASSERT_TRUE(ClickDownload(window, mainButton)) << RunLog();
  ASSERT_TRUE(WaitFor([&] { return InstalledVersion() == "10077_0_1"; }))
      << RunLog() << DownloadStory();
  ASSERT_NO_FATAL_FAILURE(NoticeOfAFailedStart(noticeOk, "01-prefix-not-owned"));
  EXPECT_EQ(Count(RunLog(),
                  "game start failed: the game ended at once with exit status 1; it "
                  "said: \"wine: '" +
                      prefix_.string() + "' is not owned by you\""),
            1)
      << RunLog();
  EXPECT_EQ(GameStarts(), 0);

  // The runner is not there: the notice says so; the guard's lines name the runner.
  fs::rename(runner_, runner_.string() + ".away");
  ASSERT_TRUE(Start(window, mainButton)) << RunLog();
  ASSERT_NO_FATAL_FAILURE(NoticeOfAFailedStart(noticeOk, "02-runner-missing"));
  EXPECT_EQ(Count(RunLog(), "game start failed: cannot start " + runner_.string() +
                                ": No such file or directory"),
            1)
      << RunLog();
  EXPECT_EQ(Count(RunLog(), "qm-game-bridge.exe: No such file"), 0) << RunLog();

  // The runner back, running the game: the launcher steps aside for it.
  fs::rename(runner_.string() + ".away", runner_);
  SetMode("run");
  ASSERT_TRUE(Start(window, mainButton)) << RunLog();
  ASSERT_TRUE(WaitFor([&] { return GameStarts() == 1; })) << RunLog();
  ASSERT_TRUE(WaitFor([&] { return SteppedAside(1, window); })) << RunLog();

  // The next version while the game runs: the launcher holds the update back, and the script
  // says so instead of claiming an update.
  std::string said;
  EXPECT_EQ(NextVersion("next-version-while-the-game-runs", &said), kHeldBack) << said;
  EXPECT_NE(said.find("the game runs: the launcher leaves its files alone"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("updated"), std::string::npos) << said;
  ASSERT_TRUE(WaitFor([] { return Shown("MsgBox") != 0; })) << RunLog();
  const platform::WindowHandle heldBack = Shown("MsgBox");
  DialogShot(heldBack, "03-update-held-back-while-the-game-runs");
  ASSERT_TRUE(ClickUntil(heldBack, noticeOk, [] { return Shown("MsgBox") == 0; }));
  EXPECT_EQ(InstalledVersion(), "10077_0_1");

  // The player closes the game; the script then waits for the update itself.
  const std::string log = ReadText(temp_.path() / "game.log");
  const size_t at = log.find("pid ");
  ASSERT_NE(at, std::string::npos) << log;
  ASSERT_EQ(kill(std::stoi(log.substr(at + 4)), SIGTERM), 0);
  ASSERT_TRUE(WaitFor([&] { return GameGone(); })) << RunLog();
  EXPECT_EQ(NextVersion("next-version", &said), 0) << said << RunLog();
  EXPECT_NE(said.find("the launcher updated the game to version 10077_0_2"), std::string::npos)
      << said;
  EXPECT_EQ(InstalledVersion(), "10077_0_2") << said;
  ASSERT_TRUE(Restore(window));
  Shot(window, "04-updated");
}

}  // namespace
