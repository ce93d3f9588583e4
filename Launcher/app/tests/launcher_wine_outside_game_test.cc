// The whole launcher beside a Windows game the player started without it: scripts/run's launcher
// and demo servers on a display with openbox, the game's "DRUV.exe" the Windows stand-in, run by
// plain `wine DRUV.exe` in the game's folder and the launcher's prefix (as a desktop entry, another
// launcher or a terminal starts it). The launcher counts it as running: an offered update does
// not start by itself, and START, a check asked for by message and "Repair" each show the
// running game's notice; the game's folder keeps every byte and time. Once the game has ended,
// the next check updates the game by itself.
// Screenshots, the launcher's output and the stand-in's record in build/test-output/<suite>/.

// gtest and the skin's layout first, the kit too: Xlib's macros (None, KeyPress, ...) would clash
// with their names.
#include <gtest/gtest.h>

#include "Launcher/app/tests/launcher_wine_fixture.h"
#include "Launcher/game/tests/wine_prefix.h"
#include "testing/folder_record.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace launcher_demo_testing;  // NOLINT(google-build-using-namespace): the suites' kit

constexpr char kSuite[] = "qm_launcher_wine_outside_game_test";
// The main window ticks every 500 ms and starts an offered update at a tick: this many ticks
// without one is a launcher that holds it back.
constexpr auto kTicksWatched = std::chrono::seconds(10);
class LauncherWineOutsideGameTest : public LauncherWineTest {
 protected:
  LauncherWineOutsideGameTest() : LauncherWineTest(kSuite) {}

  void TearDown() override {
    KeepRecords();
    EndGame();
    if (outside_ > 0) {
      kill(outside_, SIGKILL);
      waitpid(outside_, nullptr, 0);
    }
    unsetenv("QLM_FAKE_GAME_LOG");
    unsetenv("QLM_FAKE_GAME_COMMANDS");
    LauncherWineTest::TearDown();
  }

  fs::path gameFolder() { return demo_ / "launcher" / "Quellmarch Game"; }

  // The player's own start: `wine DRUV.exe` in the game's folder, in a session of its own, the
  // launcher's prefix and display.
  bool StartGameOutside() {
    if (outside_ > 0) {
      kill(outside_, SIGKILL);
      waitpid(outside_, nullptr, 0);
    }
    // The launcher took its environment at its start: the game's is this process's.
    setenv("QLM_FAKE_GAME_LOG", gameLog().c_str(), 1);
    setenv("QLM_FAKE_GAME_COMMANDS", commands().c_str(), 1);
    outside_ = game_testing::StartWineIn(gameFolder(), kGameProcessName);
    return outside_ > 0;
  }

  // The box the launcher shows now: kept in a picture and closed with its button.
  bool NoticeShownAndClosed(const std::optional<SkinLayout::Placed>& ok, const std::string& shot) {
    if (!WaitFor([] { return Shown("MsgBox") != 0; })) return false;
    const platform::WindowHandle box = Shown("MsgBox");
    DialogShot(box, shot);
    return ClickUntil(box, ok, [] { return Shown("MsgBox") == 0; });
  }

  pid_t outside_ = -1;
};

TEST_F(LauncherWineOutsideGameTest, AGameStartedWithoutTheLauncherIsLeftAlone) {
  SkinLayout skin;
  const auto mainButton = skin.Find("main/skin.xml", "btn_game");
  const auto settingsButton = skin.Find("main/skin.xml", "btn_settings");
  const auto filesTab =
      skin.Find("setting/skin.xml", "tab" + std::to_string(kGameFilesPage), FillSettingPages);
  const auto repair = FindOnSettingPage(skin, "btn_repair_game", kGameFilesPage);
  const auto noticeOk = skin.Find("msgbox/skin.xml", "btn_yes");
  // The check the tray asks for looks for the next version as the ready state does when entered.
  std::vector<std::string> wrapper;
  ASSERT_NO_FATAL_FAILURE(ReadyForWine({{"btn_game", &mainButton},
                                        {"btn_settings", &settingsButton},
                                        {"setting tab1", &filesTab},
                                        {"btn_repair_game", &repair},
                                        {"msgbox btn_yes", &noticeOk}},
                                       &wrapper));
  if (IsSkipped()) return;

  // DOWNLOAD installs version 10077_0_1; the game the launcher then starts is not this test's,
  // and is ended.
  std::ofstream(commands()).flush();
  std::vector<std::string> run = {"/usr/bin/env"};
  for (const std::string& variable : WineVariables()) run.push_back(variable);
  run.insert(run.end(), wrapper.begin(), wrapper.end());
  platform::WindowHandle window = 0;
  ASSERT_NO_FATAL_FAILURE(StartDemoToItsWindow({.wrapper = run}, &window));
  ASSERT_TRUE(ClickDownload(window, mainButton)) << RunLog();
  ASSERT_TRUE(WaitFor([&] { return InstalledVersion() == "10077_0_1"; }))
      << RunLog() << DownloadStory();
  ASSERT_TRUE(WaitFor([&] {
    const std::string log = GameLog();
    return log.find(game_testing::kGameWindowLine) != std::string::npos ||
           log.find("no-display") != std::string::npos;
  })) << GameLog()
      << RunLog();
  Tell("exit");
  ASSERT_TRUE(WaitFor([&] { return GameGone() && GameProcesses().empty(); }))
      << GameLog() << RunLog();
  // A game that got no window from a cold prefix ended at once: the launcher said so.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  if (Shown("MsgBox") != 0) {
    ASSERT_TRUE(NoticeShownAndClosed(noticeOk, "00-first-start"));
  }
  ASSERT_TRUE(Restore(window));

  // The player starts the game with plain wine.
  std::ofstream(commands(), std::ios::trunc).flush();
  std::ofstream(gameLog(), std::ios::trunc).flush();
  ASSERT_TRUE(StartGameOutside());
  ASSERT_TRUE(game_testing::AwaitGameWindow(
      gameLog(), [&] { return waitpid(outside_, nullptr, WNOHANG) == outside_; },
      [&] { return StartGameOutside(); }, kPatience))
      << GameLog();
  const std::string before = testing_support::FolderRecord(gameFolder());
  std::ofstream(shots() + "/game-folder-before.txt") << before;
  Shot(window, "01-game-started-without-the-launcher");

  // The next version is offered and the launcher checks (as a double click on its tray icon asks):
  // the update does not start by itself while the game runs.
  std::vector<std::string> variables = {"QM_BUILD_DIR=" + std::string(QM_BINARY_DIR),
                                        "QM_DEMO_DIR=" + demo_.string()};
  for (char** entry = environ; *entry; ++entry) variables.push_back(*entry);
  const fs::path offer = temp_.path() / "offer.log";
  const fs::path servers = demo_ / "servers";
  const auto line = [](std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  const pid_t offering =
      Spawn({std::string(QM_SOURCE_DIR) + "/scripts/lib/write-demo-gate.py",
             line(ReadText(servers / "description.json")), line(ReadText(servers / "content-root")),
             (demo_ / "launcher" / "save").string(), "game2"},
            variables, offer);
  int status = -1;
  ASSERT_TRUE(WaitForExit(offering, std::chrono::seconds(60), &status)) << ReadText(offer);
  ASSERT_EQ(status, 0) << ReadText(offer);
  const std::string available = "main window message GameUpdateAvailable (";
  const int availableBefore = Count(RunLog(), available);
  const pid_t press =
      Spawn({QM_BINARY_DIR "/tools/demo-press/qm-demo-press", "--check", "60"}, variables, offer);
  ASSERT_TRUE(WaitForExit(press, std::chrono::seconds(90), &status)) << ReadText(offer);
  ASSERT_EQ(status, 0) << ReadText(offer);
  ASSERT_TRUE(WaitFor([&] { return Count(RunLog(), available) > availableBefore; })) << RunLog();
  const int game2Before = Count(Requests(), "/game2/");
  std::this_thread::sleep_for(kTicksWatched);
  EXPECT_EQ(Count(Requests(), "/game2/"), game2Before) << "the update started under the game";
  EXPECT_EQ(testing_support::FolderRecord(gameFolder()), before);
  ASSERT_TRUE(Restore(window));
  Shot(window, "02-update-offered-while-the-game-runs");

  // A check asked for by message, as any program of the player may ask.
  const int refusalsBefore = Count(RunLog(), "leaves its files alone");
  ASSERT_TRUE(platform::PostWindowMessage(window, kMsgShowMainWindow, 1, 1));
  EXPECT_TRUE(NoticeShownAndClosed(noticeOk, "03-check-by-message")) << RunLog();
  EXPECT_EQ(Count(RunLog(), "leaves its files alone"), refusalsBefore + 1) << RunLog();
  EXPECT_EQ(testing_support::FolderRecord(gameFolder()), before);

  // START: the game's one slot is taken.
  ASSERT_TRUE(Restore(window));
  ASSERT_TRUE(ClickUntil(window, mainButton, [] { return Shown("MsgBox") != 0; })) << RunLog();
  EXPECT_TRUE(NoticeShownAndClosed(noticeOk, "04-start"));
  EXPECT_EQ(Count(GameLog(), "pid "), 1) << GameLog();
  EXPECT_EQ(testing_support::FolderRecord(gameFolder()), before);

  // "Repair": the game's window is out of the launcher's reach (no bridge beside a game it did
  // not start), so it says the game runs and repairs nothing.
  ASSERT_TRUE(Restore(window));
  ASSERT_TRUE(ClickUntil(window, settingsButton, [] { return Shown("SettingForm") != 0; }))
      << RunLog();
  const platform::WindowHandle settings = Shown("SettingForm");
  // A click before the window has drawn itself is lost.
  ASSERT_TRUE(DialogPainted(settings));
  ASSERT_TRUE(Click(settings, filesTab));
  DialogShot(settings, "05-settings-game-files");
  ASSERT_TRUE(ClickUntil(settings, repair, [] { return Shown("MsgBox") != 0; })) << RunLog();
  EXPECT_TRUE(NoticeShownAndClosed(noticeOk, "06-repair"));
  const std::string after = testing_support::FolderRecord(gameFolder());
  std::ofstream(shots() + "/game-folder-after.txt") << after;
  EXPECT_EQ(after, before);
  EXPECT_EQ(Count(GameLog(), "pid "), 1) << GameLog();
  EXPECT_EQ(Count(GameLog(), "second-instance"), 0) << GameLog();
  EXPECT_GE(Count(RunLog(), "the game runs without the launcher"), 1) << RunLog();

  // The game ends: at the next check the offered update goes ahead by itself.
  Tell("exit");
  ASSERT_TRUE(WaitFor([&] { return waitpid(outside_, nullptr, WNOHANG) == outside_; }))
      << GameLog();
  outside_ = -1;
  const pid_t pressAgain =
      Spawn({QM_BINARY_DIR "/tools/demo-press/qm-demo-press", "--check", "60"}, variables, offer);
  ASSERT_TRUE(WaitForExit(pressAgain, std::chrono::seconds(90), &status)) << ReadText(offer);
  EXPECT_TRUE(WaitFor([&] { return InstalledVersion() == "10077_0_2"; }))
      << RunLog() << DownloadStory();
}

}  // namespace
