// The whole launcher with a Windows game under real wine: scripts/run's launcher and demo servers
// on a display with openbox, the game's "DRUV.exe" the Windows stand-in run through
// $QLM_GAME_RUNNER (wine, in the build's prepared prefix) and the game guard, which puts the game
// bridge beside it in the prefix. Driven by mouse where the skin draws the controls: the game
// registers and its ping is answered, it asks the pre-download state along a pre-download, its
// balloons reach the desktop's notification server (one with noncharacters too) and mark its
// window, START brings its window to the front while a second start is refused, "Repair" leaves
// the running game's files alone also once its bridge is gone, and the game outlives the launcher
// and is found by the next one.
// Screenshots, the launcher's output and the stand-in's record in build/test-output/<suite>/.

// gtest and the skin's layout first, the kit too: Xlib's macros (None, KeyPress, ...) would clash
// with their names.
#include <gtest/gtest.h>

#include "ui/controls/label.h"
#include "ui/controls/option.h"
#include "ui/core/box.h"

#include "Launcher/app/tests/launcher_wine_fixture.h"
#include "Launcher/app/tests/notification_desk.h"
#include "Launcher/game/tests/wine_prefix.h"
#include "testing/folder_record.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "platform/session_bus.h"
#include "platform/testing/fake_desktop_bus.h"
#include "platform/testing/private_session_bus.h"
#include "platform/ui_message_loop.h"

namespace {

using namespace launcher_demo_testing;  // NOLINT(google-build-using-namespace): the suites' kit

constexpr char kSuite[] = "qm_launcher_wine_game_test";
// The downloading page is kept once this part of the whole has come (1/10).
constexpr long long kShownFraction = 10;
// The next version's largest file (most of the pre-download), held halfway until the test has
// seen the pre-download run, paused and resumed.
constexpr char kNextVersionFolder[] = "game2";
constexpr char kHeldFile[] = "DRUV_Data/StreamingAssets/voices.bank";
// The close box's options: "btn_radio" items 32 px high, 4 px apart; a click on the caption.
constexpr int kOptionHeight = 32;
constexpr int kOptionGap = 4;
constexpr int kOptionCaptionX = 48;
// The guard's exit status when the game's slot is taken.
constexpr int kGuardSlotTaken = 73;
constexpr char kPing[] = "received 2532 0 0";

class LauncherWineGameTest : public LauncherWineTest {
 protected:
  LauncherWineGameTest() : LauncherWineTest(kSuite) {}

  void TearDown() override {
    KeepRecords();
    EndGame();
    if (relaunched_ > 0) StopGroup(relaunched_);
    LauncherWineTest::TearDown();
  }

  // The variables of the launcher's environment that matter to the game under wine, its balloons
  // and the desktop's bus among them.
  std::vector<std::string> WineVariables(const std::string& busAddress) {
    std::vector<std::string> variables = LauncherWineTest::WineVariables();
    variables.push_back("QLM_FAKE_GAME_BALLOON=" + std::string(kBalloonTitle) + "|" + kBalloonText +
                        "|");
    variables.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
    return variables;
  }
  // The game asks the launcher the pre-download state now; its answer, or -1.
  int AskGame() {
    const std::string answer = "pre-download state ";
    const int before = Count(GameLog(), answer);
    Tell("ask-state");
    if (!WaitFor([&] { return Count(GameLog(), answer) > before; })) return -1;
    const std::string log = GameLog();
    return std::atoi(log.c_str() + log.rfind(answer) + answer.size());
  }
  // A ping the game sends now is answered by the launcher within |limit|.
  bool PingAnswered(std::chrono::seconds limit = kPatience) {
    const int before = Count(GameLog(), kPing);
    Tell("ping");
    return WaitFor([&] { return Count(GameLog(), kPing) > before; }, limit);
  }
  static unsigned long ActiveWindow() {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long active = 0;
    if (XGetWindowProperty(XDisplay(), DefaultRootWindow(XDisplay()),
                           XInternAtom(XDisplay(), "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && count == 1) {
      active = *reinterpret_cast<unsigned long*>(data);
    }
    if (data) XFree(data);
    return active;
  }
  // Whether the window manager shows |window| as wanting attention.
  static bool WantsAttention(unsigned long window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool wants = false;
    const Atom attention = XInternAtom(XDisplay(), "_NET_WM_STATE_DEMANDS_ATTENTION", False);
    if (XGetWindowProperty(XDisplay(), window, XInternAtom(XDisplay(), "_NET_WM_STATE", False), 0,
                           32, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data) {
      const auto* atoms = reinterpret_cast<const unsigned long*>(data);
      wants = std::find(atoms, atoms + count, attention) != atoms + count;
    }
    if (data) XFree(data);
    return wants;
  }
  // START, once the launcher has seen the game that DOWNLOAD started end without a window: the
  // launcher steps aside for it all the same, and is brought back first.
  bool StartAgain(platform::WindowHandle window,
                  const std::optional<SkinLayout::Placed>& mainButton) {
    if (!WaitFor([&] { return SteppedAside(1, window); }) || !Restore(window)) return false;
    // START is taken once the launcher's check runs; the game may start seconds after that on a
    // busy machine, and a click meanwhile would meet the running game's notice.
    const std::string checking = "main window message CheckProgress (";
    const int checksBefore = Count(RunLog(), checking);
    return ClickUntil(
               window, mainButton,
               [&] { return GameStarts() == 1 || Count(RunLog(), checking) > checksBefore; }) &&
           WaitFor([&] { return GameStarts() == 1; });
  }
  // For a click that brought nothing: every settings window and whether it shows, the active
  // window, the top-level window under the pointer, and a picture of |settings| (which page it
  // shows), so that a lost click tells apart from a window that did not answer.
  std::string WindowStory(platform::WindowHandle settings, platform::WindowHandle main,
                          unsigned long game) {
    std::string story = "settings " + std::to_string(settings) + ", main " + std::to_string(main) +
                        ", game " + std::to_string(game) + ", active " +
                        std::to_string(ActiveWindow()) + "\n";
    for (platform::WindowHandle w : platform::ListTopLevelWindows()) {
      XClassHint hint{};
      if (!XGetClassHint(XDisplay(), w, &hint)) continue;
      if (hint.res_class && std::strcmp(hint.res_class, "SettingForm") == 0) {
        story += "a settings window " + std::to_string(w) +
                 (platform::IsWindowVisible(w) ? ", shown\n" : ", not shown\n");
      }
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (XQueryPointer(XDisplay(), DefaultRootWindow(XDisplay()), &root, &child, &rx, &ry, &wx, &wy,
                      &mask)) {
      story += "under the pointer (" + std::to_string(rx) + ", " + std::to_string(ry) +
               "): " + std::to_string(child) + "\n";
    }
    if (platform::IsWindow(settings)) Shot(settings, "settings-without-an-answer");
    return story;
  }
  static constexpr char kBalloonTitle[] = "Quellmarch";
  static constexpr char kBalloonText[] = "The raid begins at dusk.";
  pid_t relaunched_ = 0;
};

TEST_F(LauncherWineGameTest, TheGameUnderWineMeetsTheLauncherDrivenByMouse) {
  SkinLayout skin;
  const auto before = SkinLayout::Page("tab_predlc", "main/tab_predlc_before.xml");
  const auto running = SkinLayout::Page("tab_predlc", "main/tab_predlc_download.xml");
  const auto mainButton = skin.Find("main/skin.xml", "btn_game");
  const auto offerButton = skin.Find("main/skin.xml", "btn_download_ctrl", before);
  const auto pauseButton = skin.Find("main/skin.xml", "btn_download_ctrl", running);
  const auto confirm = skin.Find("predlc/skin.xml", "btn_confirm");
  const auto closeButton = skin.Find("main/skin.xml", "btn_close");
  const auto settingsButton = skin.Find("main/skin.xml", "btn_settings");
  const auto filesTab =
      skin.Find("setting/skin.xml", "tab" + std::to_string(kGameFilesPage), FillSettingPages);
  const auto repair = FindOnSettingPage(skin, "btn_repair_game", kGameFilesPage);
  const auto noticeOk = skin.Find("msgbox/skin.xml", "btn_yes");
  const auto options = skin.Find("optionsbox/skin.xml", "option_vlist", FillCloseChoices);
  const auto optionsOk = skin.Find("optionsbox/skin.xml", "btn_ok", FillCloseChoices);
  std::vector<std::string> wrapper;
  ASSERT_NO_FATAL_FAILURE(ReadyForWine({{"btn_game", &mainButton},
                                        {"before btn_download_ctrl", &offerButton},
                                        {"download btn_download_ctrl", &pauseButton},
                                        {"predlc btn_confirm", &confirm},
                                        {"btn_close", &closeButton},
                                        {"option_vlist", &options},
                                        {"optionsbox btn_ok", &optionsOk},
                                        {"btn_settings", &settingsButton},
                                        {"setting tab1", &filesTab},
                                        {"btn_repair_game", &repair},
                                        {"msgbox btn_yes", &noticeOk}},
                                       &wrapper));
  if (IsSkipped()) return;

  NotificationDesk desk;
  ASSERT_TRUE(desk.Start()) << "no notification server on a private session bus";

  // DOWNLOAD installs version 10077_0_1 and starts the game: wine runs the Windows stand-in, which
  // finds the bridge's window as the launcher's, registers and pings.
  std::ofstream(commands()).flush();
  // Through env(1): the demo kit's own runner (the native stand-in) would win over a variable
  // handed to it.
  std::vector<std::string> run = {"/usr/bin/env"};
  for (const std::string& variable : WineVariables(desk.address())) run.push_back(variable);
  run.insert(run.end(), wrapper.begin(), wrapper.end());
  platform::WindowHandle window = 0;
  ASSERT_NO_FATAL_FAILURE(StartDemoToItsWindow({.wrapper = run}, &window));
  Shot(window, "01-first-start");
  ASSERT_TRUE(ClickDownload(window, mainButton)) << RunLog();
  ASSERT_TRUE(WaitFor([&] { return InstalledVersion() == "10077_0_1"; }))
      << RunLog() << DownloadStory();
  ASSERT_TRUE(game_testing::AwaitGameWindow(
      temp_.path() / "game.log", [&] { return GameGone() && GameProcesses().empty(); },
      [&] { return StartAgain(window, mainButton); }, kPatience))
      << GameLog() << RunLog();
  ASSERT_TRUE(WaitFor([&] { return Count(GameLog(), kPing) >= 1; })) << GameLog() << RunLog();
  EXPECT_EQ(Count(GameLog(), "sent 2525"), 1) << GameLog();
  EXPECT_TRUE(Logged("game bridge: connected")) << RunLog();
  // Its window, as wine made it on the X server.
  const std::string log = GameLog();
  const size_t at = log.find("x-window ");
  ASSERT_NE(at, std::string::npos) << log;
  const unsigned long gameWindow = std::stoul(log.substr(at + std::strlen("x-window ")));
  Shot(gameWindow, "02-game-under-wine");

  // The next version offered for pre-download; the game asks at each step of it.
  ASSERT_TRUE(WaitFor([&] { return LastMessage("PreDownloadPanel") == std::make_pair(0LL, 0LL); }))
      << RunLog();
  const fs::path offer = temp_.path() / "predownload-offer.log";
  std::vector<std::string> variables = {"QM_BUILD_DIR=" + std::string(QM_BINARY_DIR),
                                        "QM_DEMO_DIR=" + demo_.string()};
  for (char** entry = environ; *entry; ++entry) variables.push_back(*entry);
  const pid_t offering =
      Spawn({std::string(QM_SOURCE_DIR) + "/scripts/demo-next-version", "--predownload"}, variables,
            offer);
  ASSERT_GT(offering, 0);
  int status = -1;
  ASSERT_TRUE(WaitForExit(offering, std::chrono::seconds(120), &status)) << ReadText(offer);
  ASSERT_EQ(status, 0) << ReadText(offer);
  ASSERT_TRUE(WaitFor([&] { return LastMessage("PreDownloadPanel") == std::make_pair(1LL, 0LL); }))
      << RunLog();
  ASSERT_TRUE(Restore(window));
  Shot(window, "03-predownload-offered");
  std::vector<int> answers;
  answers.push_back(AskGame());
  // However long the game's questions take under wine, the pre-download cannot end before the
  // test lets it.
  std::error_code noSize;
  const std::uintmax_t heldSize =
      fs::file_size(ContentRoot() / kNextVersionFolder / kHeldFile, noSize);
  ASSERT_FALSE(noSize) << noSize.message();
  SetGateFaults(HeldPreDownloadRules(kNextVersionFolder, kHeldFile, heldSize / 2));
  ASSERT_TRUE(ClickUntil(window, offerButton, [] { return Shown("PreDlcForm") != 0; })) << RunLog();
  const platform::WindowHandle confirmation = Shown("PreDlcForm");
  ASSERT_TRUE(Click(confirmation, confirm));
  ASSERT_TRUE(WaitFor([] { return Shown("PreDlcForm") == 0; }));
  ASSERT_TRUE(WaitFor([&] {
    const auto [total, done] = LastMessage("DownloadProgress");
    return LastMessage("PreDownloadPanel") == std::make_pair(2LL, 1LL) && total > 0 &&
           done * kShownFraction >= total;
  })) << RunLog();
  answers.push_back(AskGame());
  ASSERT_TRUE(Click(window, pauseButton));
  ASSERT_TRUE(WaitFor([&] { return LastMessage("DownloadPaused").second == 1; })) << RunLog();
  ASSERT_NE(LastMessage("PreDownloadPanel"), std::make_pair(3LL, 0LL))
      << "finished before the pause";
  Shot(window, "04-predownload-paused");
  answers.push_back(AskGame());
  ASSERT_TRUE(Click(window, pauseButton));
  ASSERT_TRUE(WaitFor([&] { return LastMessage("DownloadPaused").second == 0; })) << RunLog();
  answers.push_back(AskGame());
  SetGateFaults(R"({"rules": []})");
  ASSERT_TRUE(WaitFor([&] { return LastMessage("PreDownloadPanel") == std::make_pair(3LL, 0LL); }))
      << RunLog();
  Shot(window, "05-predownload-finished");
  answers.push_back(AskGame());
  std::string sequence;
  for (int answer : answers) sequence += (sequence.empty() ? "" : ", ") + std::to_string(answer);
  std::cout << "the game's pre-download state answers under wine: " << sequence << "\n";
  EXPECT_EQ(answers, (std::vector<int>{1, 3, 2, 3, 4})) << GameLog();

  // The game's balloon: the launcher's tray hands it to the desktop's notification server, and
  // the game's own window (wine's X window for it) is marked as wanting attention.
  ASSERT_TRUE(Restore(window));
  ASSERT_TRUE(WaitFor([&] { return ActiveWindow() != gameWindow; }, std::chrono::seconds(20)));
  Tell("balloon");
  ASSERT_TRUE(desk.RunUntil([&] { return !desk.notifications().empty(); }))
      << GameLog() << RunLog();
  EXPECT_EQ(desk.notifications()[0].at("summary"), kBalloonTitle);
  EXPECT_EQ(desk.notifications()[0].at("body"), kBalloonText);
  EXPECT_TRUE(WaitFor([&] { return WantsAttention(gameWindow); }, std::chrono::seconds(20)))
      << RunLog();
  // A balloon whose text holds noncharacters (valid UTF-16, refused by the bus) still shows,
  // each of them as U+FFFD.
  Tell("noncharacter-balloon");
  ASSERT_TRUE(desk.RunUntil([&] { return desk.notifications().size() >= 2; }))
      << GameLog() << RunLog();
  EXPECT_EQ(desk.notifications()[1].at("summary"), kBalloonTitle);
  EXPECT_EQ(desk.notifications()[1].at("body"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xEF\xBF\xBD"
            "d\xEF\xBF\xBD"
            "e");
  {
    std::ofstream record(shots() + "/notifications.txt");
    for (const std::map<std::string, std::string>& notification : desk.notifications()) {
      for (const auto& [key, value] : notification) record << key << ": " << value << "\n";
      record << "\n";
    }
  }

  // START while the game runs: its one slot is taken, so the launcher refuses a second game with
  // its notice, and none starts.
  ASSERT_TRUE(Restore(window));
  ASSERT_TRUE(ClickUntil(window, mainButton, [] { return Shown("MsgBox") != 0; })) << RunLog();
  const platform::WindowHandle refusal = Shown("MsgBox");
  DialogShot(refusal, "06-second-start-refused");
  ASSERT_TRUE(ClickUntil(refusal, noticeOk, [] { return Shown("MsgBox") == 0; }));
  EXPECT_EQ(Count(GameLog(), "pid "), 1) << GameLog();
  // A second start of the game as the launcher makes one: the guard refuses it.
  const std::string guard = (demo_ / "launcher" / "qm-game-guard").string();
  const std::string druv = (demo_ / "launcher" / "Quellmarch Game" / "DRUV.exe").string();
  const int second = std::system(("XDG_RUNTIME_DIR='" + (temp_.path() / "runtime").string() +
                                  "' '" + guard + "' 0 wine '" + druv + "' 2>/dev/null")
                                     .c_str());
  EXPECT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) == kGuardSlotTaken) << second;
  EXPECT_EQ(Count(GameLog(), "pid "), 1) << GameLog();

  // A check asked for by message while the game runs, as `scripts/demo-next-version` and any
  // program of the player may ask: the launcher says the game runs and writes nothing under it,
  // not even the installed map with its own bytes.
  const fs::path gameFolder = demo_ / "launcher" / "Quellmarch Game";
  const std::string folderBefore = testing_support::FolderRecord(gameFolder);
  const int refusalsBefore = Count(RunLog(), "leaves its files alone");
  ASSERT_TRUE(platform::PostWindowMessage(window, kMsgShowMainWindow, 1, 1));
  ASSERT_TRUE(WaitFor([] { return Shown("MsgBox") != 0; })) << RunLog();
  const platform::WindowHandle checkRefused = Shown("MsgBox");
  DialogShot(checkRefused, "06b-check-by-message-while-the-game-runs");
  ASSERT_TRUE(ClickUntil(checkRefused, noticeOk, [] { return Shown("MsgBox") == 0; }));
  const std::string folderAfter = testing_support::FolderRecord(gameFolder);
  std::ofstream(shots() + "/06b-game-folder-before.txt") << folderBefore;
  std::ofstream(shots() + "/06b-game-folder-after.txt") << folderAfter;
  EXPECT_EQ(folderAfter, folderBefore);
  EXPECT_EQ(Count(RunLog(), "leaves its files alone"), refusalsBefore + 1) << RunLog();

  // The settings' "Repair" while the game runs: the launcher leaves the game's files alone and
  // brings the game's window to the front instead.
  ASSERT_TRUE(Restore(window));
  ASSERT_TRUE(WaitFor([&] { return ActiveWindow() != gameWindow; }, std::chrono::seconds(20)));
  ASSERT_TRUE(ClickUntil(window, settingsButton, [] { return Shown("SettingForm") != 0; }))
      << RunLog();
  const platform::WindowHandle settings = Shown("SettingForm");
  // A click before the window has drawn itself is lost (and "Repair" then never shows).
  ASSERT_TRUE(DialogPainted(settings));
  ASSERT_TRUE(Click(settings, filesTab));
  DialogShot(settings, "07-settings-game-files");
  ASSERT_TRUE(ClickUntil(settings, repair, [] { return Shown("SettingForm") == 0; }));
  // Hidden is not gone: the window manager minimises a settings window still fading out with the
  // main window, and restores it with it. The next opening must find a window of its own.
  EXPECT_TRUE(WaitFor([&] { return !platform::IsWindow(settings); }, std::chrono::seconds(30)))
      << "the first settings window is still there\n"
      << WindowStory(settings, window, gameWindow) << RunLog();
  EXPECT_TRUE(WaitFor([&] { return ActiveWindow() == gameWindow; }, std::chrono::seconds(30)))
      << "active " << ActiveWindow() << ", the game's " << gameWindow << "\n"
      << RunLog();
  Shot(gameWindow, "08-game-brought-to-front");
  EXPECT_EQ(Count(GameLog(), "pid "), 1) << GameLog();
  // The game's balloons and "Repair" looked the game's windows up across the bridge, which may
  // wait for wine: never on the UI thread, which would hold the window for the player.
  EXPECT_EQ(Count(RunLog(), "the UI thread waits for"), 0) << RunLog();

  // The bridge is gone for good (killed inside wine, and no program to start again): the game's
  // window is out of reach, but the game runs, so "Repair" still leaves its files alone and says
  // the game runs.
  const fs::path bridgeProgram = demo_ / "launcher" / "qm-game-bridge.exe";
  const fs::path bridgeAway = demo_ / "launcher" / "qm-game-bridge.exe.away";
  const fs::path versionMap = demo_ / "launcher" / "Quellmarch Game" / "version_map.txt";
  const std::string mapBefore = ReadText(versionMap);
  // A game started again in a prefix started anew lost its first bridge with it.
  const int lostBefore = Count(RunLog(), "game bridge: lost");
  fs::rename(bridgeProgram, bridgeAway);
  ASSERT_EQ(std::system("wine taskkill /F /IM qm-game-bridge.exe >/dev/null 2>&1"), 0);
  ASSERT_TRUE(WaitFor([&] { return Count(RunLog(), "game bridge: lost") > lostBefore; }))
      << RunLog();
  ASSERT_TRUE(Restore(window));
  ASSERT_TRUE(ClickUntil(window, settingsButton, [] { return Shown("SettingForm") != 0; }))
      << RunLog();
  const platform::WindowHandle settingsAgain = Shown("SettingForm");
  EXPECT_NE(settingsAgain, settings);
  ASSERT_TRUE(DialogPainted(settingsAgain));
  ASSERT_TRUE(Click(settingsAgain, filesTab));
  ASSERT_TRUE(ClickUntil(settingsAgain, repair, [] { return Shown("MsgBox") != 0; }))
      << WindowStory(settingsAgain, window, gameWindow) << RunLog();
  const platform::WindowHandle gameRuns = Shown("MsgBox");
  DialogShot(gameRuns, "09-repair-with-the-bridge-gone");
  // The settings window fades out as the notice comes up.
  EXPECT_TRUE(WaitFor([] { return Shown("SettingForm") == 0; }));
  ASSERT_TRUE(ClickUntil(gameRuns, noticeOk, [] { return Shown("MsgBox") == 0; }));
  EXPECT_EQ(ReadText(versionMap), mapBefore);
  EXPECT_FALSE(mapBefore.empty());
  EXPECT_FALSE(GameProcesses().empty()) << GameLog();
  EXPECT_EQ(Count(GameLog(), "pid "), 1) << GameLog();
  // The program is back: the guard starts the bridge again, and the game finds it.
  fs::rename(bridgeAway, bridgeProgram);
  ASSERT_TRUE(WaitFor([&] { return PingAnswered(std::chrono::seconds(5)); }))
      << GameLog() << RunLog();

  // The player exits the launcher (the close button, "Exit"): the game runs on.
  ASSERT_TRUE(Restore(window));
  ASSERT_TRUE(ClickUntil(window, closeButton, [] { return Shown("OptionsBox") != 0; })) << RunLog();
  const platform::WindowHandle box = Shown("OptionsBox");
  platform_testing::WindowSnapshot asked, picked;
  book_.DialogShot(box, "10-close-choice", &asked);
  // "Exit", clicked again until the box shows it picked (a click that only gave the box the focus
  // picks nothing).
  ASSERT_TRUE(WaitFor(
      [&] {
        Click(box, options, kOptionCaptionX, kOptionHeight + kOptionGap + kOptionHeight / 2);
        std::this_thread::sleep_for(kClickInterval);
        return platform_testing::CaptureWindow(box, &picked) && picked.pixels != asked.pixels;
      },
      std::chrono::seconds(60)));
  DialogShot(box, "11-close-choice-exit");
  ASSERT_TRUE(Click(box, optionsOk));
  status = -1;
  ASSERT_TRUE(WaitForExit(script_, std::chrono::seconds(120), &status)) << RunLog();
  script_ = 0;
  EXPECT_FALSE(GameProcesses().empty()) << GameLog();
  EXPECT_EQ(GameLog().find("\nexit"), std::string::npos) << GameLog();

  // A launcher started again finds the bridge: it answers the game's next ping, which it sends
  // to a window it has not been told of (the game registered with the first launcher only).
  std::vector<std::string> again = {"XDG_RUNTIME_DIR=" + (temp_.path() / "runtime").string(),
                                    "XDG_DATA_HOME=" + (temp_.path() / "data").string(),
                                    "QM_LOG_LEVEL=verbose", "QM_DPI=96"};
  for (const std::string& variable : WineVariables(desk.address())) again.push_back(variable);
  for (char** entry = environ; *entry; ++entry) again.push_back(*entry);
  relaunched_ =
      Spawn({(demo_ / "launcher" / "launcher").string()}, again, temp_.path() / "relaunch.log");
  ASSERT_GT(relaunched_, 0);
  platform::WindowHandle windowAgain = 0;
  ASSERT_TRUE(WaitFor([&] { return (windowAgain = MainWindow()) != 0; }))
      << ReadText(temp_.path() / "relaunch.log");
  ASSERT_TRUE(WaitFor([&] {
    return ReadText(temp_.path() / "relaunch.log").find("game bridge: connected") !=
           std::string::npos;
  })) << ReadText(temp_.path() / "relaunch.log");
  EXPECT_TRUE(PingAnswered()) << GameLog() << ReadText(temp_.path() / "relaunch.log");
  EXPECT_TRUE(WaitFor([&] {
    return ReadText(temp_.path() / "relaunch.log").find("first frame is presented") !=
           std::string::npos;
  }));
  if (Restore(windowAgain)) Shot(windowAgain, "12-launcher-started-again");
  EXPECT_EQ(Count(GameLog(), "pid "), 1) << GameLog();
}

}  // namespace
