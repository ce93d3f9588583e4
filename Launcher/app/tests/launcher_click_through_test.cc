// A player at the demo: scripts/run's launcher, demo servers and demo game on a display with a
// window manager, driven only by mouse clicks where the controls are drawn. The positions come
// from the skin (built headless at the window's size, as the launcher builds it); each screen is
// kept as a screenshot of the window's own drawable in build/test-output/<suite>/.

// gtest and the skin's layout first, the kit too: Xlib's macros (None, KeyPress, ...) would clash
// with their names.
#include <gtest/gtest.h>

#include "ui/controls/label.h"
#include "ui/controls/option.h"
#include "ui/core/box.h"

#include "Launcher/app/tests/launcher_demo_fixture.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Launcher/util/json_util.h"
#include "platform/testing/private_x_server.h"
#include "testing/temp_dir.h"

namespace {

using namespace launcher_demo_testing;  // NOLINT(google-build-using-namespace): the suites' kit

constexpr char kSuite[] = "qm_launcher_click_through_test";
// The choice box's options: "btn_radio" items 32 px high, 4 px apart in "option_vlist".
constexpr int kOptionHeight = 32;
constexpr int kOptionGap = 4;
// Where a player clicks an option: on its caption, right of the 18-px radio mark.
constexpr int kOptionCaptionX = 48;

class LauncherClickThroughTest : public LauncherDemoTest {
 protected:
  LauncherClickThroughTest() : LauncherDemoTest(kSuite) {}

  // The stand-in game closes by itself a while after it started, as a player quits it.
  void StartDemo() {
    DemoRun run;
    run.variables = {"QLM_FAKE_GAME_EXIT_AFTER_MS=6000"};
    LauncherDemoTest::StartDemo(run);
  }
};

TEST_F(LauncherClickThroughTest, APlayerInstallsUpdatesStartsAndClosesByMouse) {
  SkinLayout skin;
  const auto setup = SkinLayout::Page("tab_assets", "main/tab_asset_setup.xml");
  const auto mainButton = skin.Find("main/skin.xml", "btn_game");
  const auto changeFolder = skin.Find("main/skin.xml", "btn_set_path", setup);
  const auto settingsButton = skin.Find("main/skin.xml", "btn_settings");
  const auto closeButton = skin.Find("main/skin.xml", "btn_close");
  const auto pageArea = skin.Find("main/skin.xml", "webview");
  const auto chooserClose = skin.Find("setup/skin.xml", "btn_close");
  const auto settingsClose = skin.Find("setting/skin.xml", "btn_close");
  // The first close's choice: the question and its two answers, as the box fills itself.
  const auto options = skin.Find("optionsbox/skin.xml", "option_vlist", FillCloseChoices);
  const auto optionsOk = skin.Find("optionsbox/skin.xml", "btn_ok", FillCloseChoices);
  const std::pair<const char*, const std::optional<SkinLayout::Placed>*> needed[] = {
      {"btn_game", &mainButton},
      {"btn_set_path", &changeFolder},
      {"btn_settings", &settingsButton},
      {"btn_close", &closeButton},
      {"webview", &pageArea},
      {"setup btn_close", &chooserClose},
      {"setting btn_close", &settingsClose},
      {"option_vlist", &options},
      {"optionsbox btn_ok", &optionsOk}};
  for (const auto& [name, placed] : needed) {
    ASSERT_TRUE(placed->has_value()) << name << " is not in the skin";
  }

  StartDemo();
  // First start: the launcher has checked its own files and waits for the player.
  ASSERT_TRUE(WaitForLog("click DOWNLOAD in the launcher window"));
  platform::WindowHandle window = 0;
  ASSERT_TRUE(WaitFor([&] { return (window = MainWindow()) != 0; })) << RunLog();
  ASSERT_TRUE(WaitFor([&] { return platform::IsWindowVisible(window); })) << RunLog();
  // The gate names the demo's news page; the page area shows it once it has loaded.
  EXPECT_TRUE(WaitFor([&] { return Requests().find("\"server\":\"page\"") != std::string::npos; }))
      << RunLog();
  platform_testing::WindowSnapshot first;
  EXPECT_TRUE(WaitFor([&] {
    return platform_testing::CaptureWindow(window, &first) && ShowsThePage(first, pageArea->rect);
  })) << "the news page did not show in the page area\n"
      << PageStory();
  Shot(window, "01-first-start");

  // The install folder: CHANGE opens the chooser, its close button leaves the folder as it was.
  ASSERT_TRUE(ClickUntil(window, changeFolder, [] { return Shown("SetupPathForm") != 0; }))
      << RunLog();
  const platform::WindowHandle chooser = Shown("SetupPathForm");
  DialogShot(chooser, "02-install-folder-chooser");
  ASSERT_TRUE(ClickUntil(chooser, chooserClose, [] { return Shown("SetupPathForm") == 0; }));

  // DOWNLOAD: the game's map is asked for, then the files come at the demo's slow rate.
  ASSERT_TRUE(ClickUntil(window, mainButton, [&] {
    return Requests().find("/game/version_map.txt") != std::string::npos;
  })) << RunLog();
  // The panel with the bar, the speed and the time left, a good part of the way in.
  ASSERT_TRUE(WaitFor([&] {
    const auto [total, done] = LastMessage("DownloadProgress");
    return LastMessage("DownloadSpeed").second > 0 && total > 0 && done * 4 >= total;
  })) << RunLog();
  Shot(window, "03-downloading");

  // Installed; DOWNLOAD also starts the game, and the launcher steps aside while it runs.
  ASSERT_TRUE(WaitFor([&] { return InstalledVersion() == "10077_0_1"; }))
      << RunLog() << DownloadStory();
  ASSERT_TRUE(WaitForLog("installed version 10077_0_1"));
  // The next check must find the game stopped, or it leaves the game's files alone.
  ASSERT_TRUE(WaitFor([&] { return GameStarts() == 1 && GameEnds() == 1 && GameGone(); }))
      << ReadText(temp_.path() / "game.log");
  ASSERT_TRUE(WaitFor([&] { return SteppedAside(1, window); })) << RunLog();
  ASSERT_TRUE(WaitFor([&] { return Logged("press Enter here"); }));
  ASSERT_TRUE(Restore(window));
  Shot(window, "04-installed");

  // The next version, as scripts/demo-next-version offers it: the launcher updates by patches.
  const fs::path next = temp_.path() / "next-version.log";
  std::vector<std::string> variables = {"QM_BUILD_DIR=" + std::string(QM_BINARY_DIR),
                                        "QM_DEMO_DIR=" + demo_.string()};
  for (char** entry = environ; *entry; ++entry) variables.push_back(*entry);
  const pid_t offer =
      Spawn({std::string(QM_SOURCE_DIR) + "/scripts/demo-next-version"}, variables, next);
  ASSERT_GT(offer, 0);
  int status = -1;
  ASSERT_TRUE(WaitForExit(offer, std::chrono::seconds(120), &status)) << ReadText(next);
  ASSERT_EQ(status, 0) << ReadText(next);
  ASSERT_TRUE(WaitFor([&] { return Requests().find("/game2/patchs/") != std::string::npos; }))
      << RunLog() << "\nrequests:\n"
      << Requests();
  ASSERT_TRUE(Restore(window));
  Shot(window, "05-updating");
  ASSERT_TRUE(WaitFor([&] { return InstalledVersion() == "10077_0_2"; }))
      << RunLog() << DownloadStory();
  ASSERT_TRUE(WaitForLog("updated to version 10077_0_2 by"));
  EXPECT_FALSE(Logged("updated to version 10077_0_2 by 0 patches")) << RunLog();
  ASSERT_TRUE(Restore(window));
  Shot(window, "06-updated");

  // START GAME: the stand-in game starts with the installed executable; the launcher steps
  // aside while it runs and is brought back afterwards.
  ASSERT_TRUE(Restore(window));
  const fs::path gameLog = temp_.path() / "game.log";
  // START is taken once the launcher's check runs. The game may start seconds after that on a
  // busy machine, and a click meanwhile would meet the running game's notice, which holds the
  // main window until answered.
  const std::string checking = "main window message CheckProgress (";
  const int checksBefore = Count(RunLog(), checking);
  ASSERT_TRUE(ClickUntil(window, mainButton, [&] {
    return GameStarts() == 2 || Count(RunLog(), checking) > checksBefore;
  })) << RunLog();
  ASSERT_TRUE(WaitFor([&] { return GameStarts() == 2; })) << RunLog();
  // The game writes its arguments after its pid: on a busy machine they may follow later.
  const std::string executableArg =
      "arg 1 " + (demo_ / "launcher" / "Quellmarch Game" / "DRUV.exe").string() + "\n";
  EXPECT_TRUE(WaitFor([&] { return Count(ReadText(gameLog), executableArg) == 2; }))
      << ReadText(gameLog);
  ASSERT_TRUE(WaitFor([&] { return GameEnds() == 2; })) << ReadText(gameLog);
  ASSERT_TRUE(WaitFor([&] { return SteppedAside(2, window); })) << RunLog();
  ASSERT_TRUE(Restore(window));
  Shot(window, "07-after-the-game");

  // The settings window, opened from the caption band and closed with its own close button.
  ASSERT_TRUE(ClickUntil(window, settingsButton, [] { return Shown("SettingForm") != 0; }))
      << RunLog();
  const platform::WindowHandle settings = Shown("SettingForm");
  DialogShot(settings, "08-settings");
  ASSERT_TRUE(ClickUntil(settings, settingsClose, [] { return Shown("SettingForm") == 0; }));

  // The close button: the first close asks what closing means; the player picks "Exit".
  ASSERT_TRUE(ClickUntil(window, closeButton, [] { return Shown("OptionsBox") != 0; })) << RunLog();
  const platform::WindowHandle box = Shown("OptionsBox");
  DialogShot(box, "09-close-choice");
  ASSERT_TRUE(Click(box, options, kOptionCaptionX, kOptionHeight + kOptionGap + kOptionHeight / 2));
  DialogShot(box, "10-close-choice-exit");
  ASSERT_TRUE(Click(box, optionsOk));
  // The launcher ends; the script then stops the servers and ends too.
  status = -1;
  ASSERT_TRUE(WaitForExit(script_, std::chrono::seconds(120), &status)) << RunLog();
  script_ = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << RunLog();
  Json::Value saved;
  std::string errors;
  ASSERT_TRUE(ParseJson(ReadText(demo_ / "launcher" / "save" / "EnvConfig.json"), saved, errors))
      << errors;
  EXPECT_FALSE(saved["closeToHide"].asBool());
}

}  // namespace
