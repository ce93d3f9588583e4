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

#include "Launcher/app/tests/launcher_on_screen.h"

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

extern char** environ;

namespace {

using namespace launcher_testing;  // NOLINT(google-build-using-namespace): the suites' kit

constexpr char kSuite[] = "qm_launcher_click_through_test";
// Room for the main window (1340 x 750) and its shadow.
constexpr char kScreen[] = "1600x960x24";
// The choice box's options: "btn_radio" items 32 px high, 4 px apart in "option_vlist".
constexpr int kOptionHeight = 32;
constexpr int kOptionGap = 4;
// Where a player clicks an option: on its caption, right of the 18-px radio mark.
constexpr int kOptionCaptionX = 48;

class LauncherClickThroughTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xserver_.Start(/*window_manager=*/true, kScreen))
        << "Xvfb or openbox did not start";
    ASSERT_TRUE(platform_testing::XTestInput::Available());
    demo_ = temp_.path() / "demo";
    fs::create_directories(temp_.path() / "runtime");
    fs::permissions(temp_.path() / "runtime", fs::perms::owner_all);
  }

  void TearDown() override { StopEverything(); }

  // scripts/run's last step, as a person on a display gets it (no automatic presses).
  void StartDemo() {
    const fs::path log = temp_.path() / "run.log";
    std::vector<std::string> variables = {
        "QM_BUILD_DIR=" + std::string(QM_BINARY_DIR),
        "QM_DEMO_DIR=" + demo_.string(),
        "QM_DEMO_AUTOPRESS=0",
        // The lock folder and the fonts the launcher installs stay in the test's folder.
        "XDG_RUNTIME_DIR=" + (temp_.path() / "runtime").string(),
        "XDG_DATA_HOME=" + (temp_.path() / "data").string(),
        // The window messages the test waits for are logged at the verbose level.
        "QM_LOG_LEVEL=verbose",
        // The layout the test reads from the skin is the one at 100 %.
        "QM_DPI=96",
        std::string("QLM_GAME_RUNNER=") + QM_BINARY_DIR + "/Launcher/game/qm_fake_game",
        "QLM_FAKE_GAME_LOG=" + (temp_.path() / "game.log").string(),
        "QLM_FAKE_GAME_EXIT_AFTER_MS=6000",
    };
    // Known, reported: a launcher closed while its page is open leaves the browser runtime's
    // context and its browser holding each other at exit (indirect leaks only). Suppressed by
    // name so that any other leak still fails the run.
    const fs::path suppressions = temp_.path() / "lsan-suppressions.txt";
    std::ofstream(suppressions) << "leak:cef_runtime::RuntimeContext\n"
                                   "leak:cef_runtime::BrowserImpl\n"
                                   "leak:web_comp::CefControl::Init\n";
    const char* lsan = std::getenv("LSAN_OPTIONS");
    variables.push_back("LSAN_OPTIONS=" + std::string(lsan && *lsan ? lsan : "") +
                        (lsan && *lsan ? ":" : "") + "suppressions=" + suppressions.string());
    for (char** entry = environ; *entry; ++entry) variables.push_back(*entry);
    script_ = Spawn({std::string(QM_SOURCE_DIR) + "/scripts/lib/run-launcher.sh"}, variables, log);
    ASSERT_GT(script_, 0);
  }

  // The script ends the launcher and the servers when it is told to; whatever still runs from
  // the demo's folders after that (a launcher, its browser, a game) is ended by its id.
  void StopEverything() {
    if (script_ > 0) {
      kill(script_, SIGTERM);
      if (!WaitForExit(script_, std::chrono::seconds(60))) {
        killpg(script_, SIGKILL);
        waitpid(script_, nullptr, 0);
      }
      script_ = 0;
    }
    for (pid_t pid : ProcessesUnder(temp_.path())) kill(pid, SIGKILL);
  }

  std::string RunLog() { return ReadText(temp_.path() / "run.log"); }
  std::string Requests() {
    return ReadText(demo_ / "servers" / "nginx.log") + ReadText(demo_ / "servers" / "python.log");
  }
  bool Logged(const std::string& line) { return RunLog().find(line) != std::string::npos; }
  bool WaitForLog(const std::string& line) {
    if (WaitFor([&] { return Logged(line); })) return true;
    ADD_FAILURE() << "no \"" << line << "\" in the run's output:\n" << RunLog();
    return false;
  }
  std::string InstalledVersion() {
    const std::string map = ReadText(demo_ / "launcher" / "Quellmarch Game" / "version_map.txt");
    const size_t at = map.find("\"version\"");
    if (at == std::string::npos) return "";
    const size_t open = map.find('"', map.find(':', at));
    const size_t close = map.find('"', open + 1);
    return open == std::string::npos || close == std::string::npos
               ? ""
               : map.substr(open + 1, close - open - 1);
  }

  bool Shot(platform::WindowHandle window, const std::string& name,
            platform_testing::WindowSnapshot* out = nullptr) {
    return book_.Shot(window, name, out);
  }
  bool DialogShot(platform::WindowHandle window, const std::string& name) {
    return book_.DialogShot(window, name);
  }

  // How often the game was started, and how often a started game has ended (under the game
  // guard the stand-in game finds the guard's instance lock taken and ends at once).
  int GameStarts() { return Count(ReadText(temp_.path() / "game.log"), "pid "); }
  int GameEnds() {
    const std::string log = ReadText(temp_.path() / "game.log");
    return Count(log, "\nexit") + Count(log, "second-instance");
  }

  // The last (first, second) of a window message in the run's output; {-1, -1} before any.
  std::pair<long long, long long> LastMessage(const std::string& message) {
    const std::string log = RunLog();
    const std::string key = "main window message " + message + " (";
    const size_t at = log.rfind(key);
    if (at == std::string::npos) return {-1, -1};
    long long first = -1;
    long long second = -1;
    std::sscanf(log.c_str() + at + key.size(), "%lld, %lld", &first, &second);
    return {first, second};
  }

  platform_testing::PrivateXServer xserver_;
  testing_support::ScopedTempDir temp_;
  fs::path demo_;
  Screenshots book_{kSuite};
  pid_t script_ = 0;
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
  const auto withCloseChoices = [](ui::Window& window) {
    if (auto* content = dynamic_cast<ui::Label*>(window.FindControlByName(L"content"))) {
      content->SetTextId(L"STRING_SHUT_OPTION_NOTICE", true);
    }
    if (auto* list = dynamic_cast<ui::Box*>(window.FindControlByName(L"option_vlist"))) {
      for (const wchar_t* id : {L"STRING_SHUT_OPTION_TRAYICON", L"STRING_SHUT_OPTION_EXIT"}) {
        auto* option = new ui::Option;
        option->ApplyClasses(L"btn_radio");
        option->SetTextId(id, true);
        list->Add(option);
      }
    }
  };
  const auto options = skin.Find("optionsbox/skin.xml", "option_vlist", withCloseChoices);
  const auto optionsOk = skin.Find("optionsbox/skin.xml", "btn_ok", withCloseChoices);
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
  })) << "the news page did not show in the page area";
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
  ASSERT_TRUE(WaitFor([&] { return InstalledVersion() == "10077_0_1"; })) << RunLog();
  ASSERT_TRUE(WaitForLog("installed version 10077_0_1"));
  ASSERT_TRUE(WaitFor([&] { return GameStarts() == 1 && GameEnds() == 1; }))
      << ReadText(temp_.path() / "game.log");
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
      << RunLog();
  ASSERT_TRUE(Restore(window));
  Shot(window, "05-updating");
  ASSERT_TRUE(WaitFor([&] { return InstalledVersion() == "10077_0_2"; })) << RunLog();
  ASSERT_TRUE(WaitForLog("updated to version 10077_0_2 by"));
  EXPECT_FALSE(Logged("updated to version 10077_0_2 by 0 patches")) << RunLog();
  ASSERT_TRUE(Restore(window));
  Shot(window, "06-updated");

  // START GAME: the stand-in game starts with the installed executable; the launcher steps
  // aside while it runs and is brought back afterwards.
  ASSERT_TRUE(Restore(window));
  const fs::path gameLog = temp_.path() / "game.log";
  ASSERT_TRUE(ClickUntil(window, mainButton, [&] { return GameStarts() == 2; })) << RunLog();
  EXPECT_EQ(Count(ReadText(gameLog),
                  "arg 1 " + (demo_ / "launcher" / "Quellmarch Game" / "DRUV.exe").string() + "\n"),
            2)
      << ReadText(gameLog);
  ASSERT_TRUE(WaitFor([&] { return GameEnds() == 2; })) << ReadText(gameLog);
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
