// A player pre-downloads the next version at the demo: version 10077_0_1 installed and running
// (the stand-in game under its guard), 10077_0_2 offered for pre-download by the demo's gate. The
// panel's pages, the confirmation (in English and in Arabic) and the hover popup are driven by
// mouse clicks where the skin draws them and kept as screenshots in build/test-output/<suite>/;
// the game asks the launcher the pre-download state at each step (on resuming: is told it) and
// writes down the answers.

// The kit first: Xlib's macros (None, KeyPress, ...) would clash with the skin's names.
#include "Launcher/app/tests/launcher_demo_fixture.h"

#include <cstdio>
#include <iostream>

#include "Launcher/game/launcher_messages.h"

namespace {

using namespace launcher_demo_testing;

constexpr char kSuite[] = "qm_launcher_predownload_demo_test";
// How long at most the gate holds the pre-download's first request, so the checking step (with
// its title dots, 500 ms apart) stays on the screen until the test has seen them move; then the
// test lets it go. Well inside the launcher's own limit for the request (60 s).
constexpr int kCheckingHoldSeconds = 30;
// The downloading page is kept once this part of the whole has come (1/10).
constexpr long long kShownFraction = 10;

class LauncherPreDownloadDemoTest : public LauncherDemoTest {
 protected:
  // A folder of screenshots for each test of the suite.
  LauncherPreDownloadDemoTest()
      : LauncherDemoTest(std::string(kSuite) + "/" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

  // The demo with version 10077_0_1 installed by a click on DOWNLOAD and running, then 10077_0_2
  // offered for pre-download by scripts/demo-next-version: the panel shows page 1. The main
  // window in |window|.
  void InstallAndOfferPreDownload(const std::vector<std::string>& launcherArgs,
                                  platform::WindowHandle* window) {
    const std::optional<std::vector<std::string>> wrapper = LongUptime();
    // Not a fault of the launcher: the machine cannot show the offer today.
    if (!wrapper) {
      GTEST_SKIP() << "the machine has been up for less than " << kPreDownloadCheckUptimeSeconds
                   << " s and no time namespace can be made (unshare --time)";
    }
    ASSERT_NO_FATAL_FAILURE(StartDemo({.wrapper = *wrapper, .launcherArgs = launcherArgs}));
    ASSERT_TRUE(WaitForLog("click DOWNLOAD in the launcher window"));
    ASSERT_TRUE(WaitFor([&] { return (*window = MainWindow()) != 0; })) << RunLog();
    ASSERT_TRUE(WaitFor([&] { return platform::IsWindowVisible(*window); })) << RunLog();
    ASSERT_TRUE(ClickUntil(*window, mainButton_, [&] {
      return Requests().find("/game/version_map.txt") != std::string::npos;
    })) << RunLog();
    ASSERT_TRUE(WaitFor([&] { return InstalledVersion() == "10077_0_1"; }))
        << RunLog() << DownloadStory();
    // DOWNLOAD also starts the game: under its guard, it runs as the first instance.
    ASSERT_TRUE(WaitFor([&] { return GameLog().find("\nwindow ") != std::string::npos; }))
        << GameLog();
    ASSERT_EQ(GameLog().find("second-instance"), std::string::npos) << GameLog();
    std::sscanf(GameLog().c_str(), "pid %d", &gamePid_);
    ASSERT_GT(gamePid_, 0) << GameLog();
    // Nothing is on offer yet: the panel's empty page.
    ASSERT_TRUE(WaitFor([&] { return LastMessage("PreDownloadPanel") == Page(0, 0); })) << RunLog();
    ASSERT_TRUE(WaitFor([&] { return SteppedAside(1, *window); })) << RunLog();
    ASSERT_TRUE(Restore(*window));
    EXPECT_TRUE(Shot(*window, "00-nothing-offered")) << RunLog();

    const fs::path offer = temp_.path() / "predownload-offer.log";
    std::vector<std::string> variables = {"QM_BUILD_DIR=" + std::string(QM_BINARY_DIR),
                                          "QM_DEMO_DIR=" + demo_.string()};
    for (char** entry = environ; *entry; ++entry) variables.push_back(*entry);
    const pid_t pid =
        Spawn({std::string(QM_SOURCE_DIR) + "/scripts/demo-next-version", "--predownload"},
              variables, offer);
    ASSERT_GT(pid, 0);
    int status = -1;
    ASSERT_TRUE(WaitForExit(pid, std::chrono::seconds(120), &status)) << ReadText(offer);
    ASSERT_EQ(status, 0) << ReadText(offer);
    ASSERT_TRUE(WaitFor([&] { return LastMessage("PreDownloadPanel") == Page(1, 0); })) << RunLog();
    ASSERT_TRUE(Restore(*window));
  }

  static std::pair<long long, long long> Page(long long page, long long value) {
    return {page, value};
  }
  std::string GameLog() { return ReadText(temp_.path() / "game.log"); }
  // The game asks the launcher the pre-download state now; its answer, or -1.
  int AskGame() {
    const std::string answer = "pre-download state ";
    const int before = Count(GameLog(), answer);
    if (kill(gamePid_, SIGUSR2) != 0) return -1;
    if (!WaitFor([&] { return Count(GameLog(), answer) > before; })) return -1;
    const std::string log = GameLog();
    return std::atoi(log.c_str() + log.rfind(answer) + answer.size());
  }
  // The state the launcher told the game of its own accord (it tells the game of each change)
  // first after |offset| of the game's log; -1 when it never came.
  int ToldAfter(size_t offset) {
    const std::string told = "received " + std::to_string(kMsgGamePreDownloadState) + " 0 ";
    size_t at = std::string::npos;
    if (!WaitFor([&] { return (at = GameLog().find(told, offset)) != std::string::npos; })) {
      return -1;
    }
    return std::atoi(GameLog().c_str() + at + told.size());
  }
  // The window at once, as it is (a running download keeps changing it).
  bool ShotNow(platform::WindowHandle window, const std::string& name,
               platform_testing::WindowSnapshot* out = nullptr) {
    platform_testing::WindowSnapshot snapshot;
    if (!platform_testing::CaptureWindow(window, &snapshot)) {
      ADD_FAILURE() << "no picture of " << name;
      return false;
    }
    const bool written = platform_testing::WritePng(snapshot, shots() + "/" + name + ".png");
    if (out) *out = std::move(snapshot);
    return written;
  }

  void FindControls(SkinLayout& skin) {
    const auto before = SkinLayout::Page("tab_predlc", "main/tab_predlc_before.xml");
    const auto running = SkinLayout::Page("tab_predlc", "main/tab_predlc_download.xml");
    mainButton_ = skin.Find("main/skin.xml", "btn_game");
    panel_ = skin.Find("main/skin.xml", "tab_predlc");
    offerButton_ = skin.Find("main/skin.xml", "btn_download_ctrl", before);
    pauseButton_ = skin.Find("main/skin.xml", "btn_download_ctrl", running);
    hintBox_ = skin.Find("main/skin.xml", "box_hint", running);
    confirm_ = skin.Find("predlc/skin.xml", "btn_confirm");
    cancel_ = skin.Find("predlc/skin.xml", "btn_cancel");
    const std::pair<const char*, const std::optional<SkinLayout::Placed>*> needed[] = {
        {"btn_game", &mainButton_},
        {"tab_predlc", &panel_},
        {"before btn_download_ctrl", &offerButton_},
        {"download btn_download_ctrl", &pauseButton_},
        {"download box_hint", &hintBox_},
        {"predlc btn_confirm", &confirm_},
        {"predlc btn_cancel", &cancel_}};
    for (const auto& [name, placed] : needed) {
      ASSERT_TRUE(placed->has_value()) << name << " is not in the skin";
    }
  }

  int gamePid_ = 0;
  std::optional<SkinLayout::Placed> mainButton_, panel_, offerButton_, pauseButton_, hintBox_,
      confirm_, cancel_;
};

TEST_F(LauncherPreDownloadDemoTest, APlayerPreDownloadsTheNextVersionByMouse) {
  SkinLayout skin;
  ASSERT_NO_FATAL_FAILURE(FindControls(skin));
  platform::WindowHandle window = 0;
  ASSERT_NO_FATAL_FAILURE(InstallAndOfferPreDownload({}, &window));
  if (IsSkipped()) return;
  Shot(window, "01-offered");
  std::vector<int> answers;
  answers.push_back(AskGame());

  // The offer's button asks first: what the version needs and what the drive has.
  ASSERT_TRUE(ClickUntil(window, offerButton_, [] { return Shown("PreDlcForm") != 0; }))
      << RunLog();
  const platform::WindowHandle confirmation = Shown("PreDlcForm");
  DialogShot(confirmation, "02-confirmation-en");
  // The gate holds the pre-download's first request: the check shows until it is let go.
  SetGateFaults(R"({"rules": [{"path": "^/pre_download$", "action": "delay_headers", "seconds": )" +
                std::to_string(kCheckingHoldSeconds) + R"(, "first": 1}]})");
  ASSERT_TRUE(Click(confirmation, confirm_));
  ASSERT_TRUE(WaitFor([] { return Shown("PreDlcForm") == 0; }));

  // Checking: the download page with its title's dots running.
  ASSERT_TRUE(WaitFor([&] { return LastMessage("PreDownloadPanel") == Page(2, 0); })) << RunLog();
  platform_testing::WindowSnapshot first, later;
  ShotNow(window, "03-checking", &first);
  // The next picture that differs, unless the check ends first.
  WaitFor([&] {
    return (platform_testing::CaptureWindow(window, &later) && later.pixels != first.pixels) ||
           LastMessage("PreDownloadPanel") != Page(2, 0);
  });
  EXPECT_EQ(LastMessage("PreDownloadPanel"), Page(2, 0))
      << "the check ended before its title's dots moved";
  platform_testing::WritePng(later, shots() + "/03-checking-later.png");
  SetGateFaults(R"({"rules": []})");

  // Downloading: percent and bar move (a tenth of the way, where both show).
  ASSERT_TRUE(WaitFor([&] {
    const auto [total, done] = LastMessage("DownloadProgress");
    return LastMessage("PreDownloadPanel") == Page(2, 1) && total > 0 &&
           done * kShownFraction >= total;
  })) << RunLog();
  ShotNow(window, "04-downloading");
  answers.push_back(AskGame());

  // Pause (one click: a second one would resume), at once: the demo's download lasts seconds, and
  // a busy machine took longer than that over the popup.
  ASSERT_TRUE(Click(window, pauseButton_));
  ASSERT_TRUE(WaitFor([&] { return LastMessage("DownloadPaused").second == 1; })) << RunLog();
  ASSERT_NE(LastMessage("PreDownloadPanel"), Page(3, 0)) << "finished before the pause";
  Shot(window, "05-paused");
  answers.push_back(AskGame());

  // The pointer over the hint box: the popup with size and time left, above the panel.
  const std::optional<platform::Point> hint = Aim(window, *hintBox_);
  ASSERT_TRUE(hint);
  platform_testing::XTestInput::MoveTo(hint->x, hint->y);
  ASSERT_TRUE(WaitFor([] { return Shown("PreDlcPopupForm") != 0; })) << RunLog();
  const platform::WindowHandle popup = Shown("PreDlcPopupForm");
  // Shown at once, once it has drawn.
  EXPECT_TRUE(DialogPainted(popup)) << "the popup never drew its panel";
  ShotNow(popup, "06-popup");
  ShotNow(window, "06-popup-main-window");
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(XDisplay(), popup, &attributes));
  int popupX = 0, popupY = 0;
  Window child = 0;
  XTranslateCoordinates(XDisplay(), popup, DefaultRootWindow(XDisplay()), 0, 0, &popupX, &popupY,
                        &child);
  const std::optional<platform::Point> panelTop = Aim(window, *panel_, 0, 0);
  ASSERT_TRUE(panelTop);
  EXPECT_LE(popupY + attributes.height, panelTop->y) << "the popup is not above the panel";
  // The pointer leaves: the popup goes.
  const std::optional<platform::Point> away = Aim(window, *mainButton_);
  ASSERT_TRUE(away);
  platform_testing::XTestInput::MoveTo(away->x, away->y);
  ASSERT_TRUE(WaitFor([] { return Shown("PreDlcPopupForm") == 0; }));

  // Resume. What little was left may have come before the game could ask (a busy machine takes
  // its time over the popup and the pause), so the state kept is the one the launcher told the
  // game on resuming.
  const size_t beforeResume = GameLog().size();
  ASSERT_TRUE(Click(window, pauseButton_));
  ASSERT_TRUE(WaitFor([&] { return LastMessage("DownloadPaused").second == 0; })) << RunLog();
  answers.push_back(ToldAfter(beforeResume));
  ShotNow(window, "07-resumed");

  // Finished: the next version waits on disk.
  ASSERT_TRUE(WaitFor([&] { return LastMessage("PreDownloadPanel") == Page(3, 0); })) << RunLog();
  Shot(window, "08-finished");
  answers.push_back(AskGame());
  EXPECT_TRUE(fs::exists(demo_ / "launcher" / "update" / "predownload" / "10077_0_2" /
                         "predownload_version_map.txt"));

  std::string sequence;
  for (int answer : answers) sequence += (sequence.empty() ? "" : ", ") + std::to_string(answer);
  std::cout << "the game's pre-download state answers: " << sequence << "\n";
  EXPECT_EQ(answers, (std::vector<int>{1, 3, 2, 3, 4})) << GameLog();
}

// The confirmation in Arabic reads each value before its caption.
TEST_F(LauncherPreDownloadDemoTest, TheConfirmationInArabic) {
  SkinLayout skin;
  ASSERT_NO_FATAL_FAILURE(FindControls(skin));
  platform::WindowHandle window = 0;
  ASSERT_NO_FATAL_FAILURE(InstallAndOfferPreDownload({"set_language", "ar"}, &window));
  if (IsSkipped()) return;
  ASSERT_TRUE(ClickUntil(window, offerButton_, [] { return Shown("PreDlcForm") != 0; }))
      << RunLog();
  const platform::WindowHandle confirmation = Shown("PreDlcForm");
  DialogShot(confirmation, "01-confirmation-ar");
  ASSERT_TRUE(Click(confirmation, cancel_));
  ASSERT_TRUE(WaitFor([] { return Shown("PreDlcForm") == 0; }));
  // Cancelled: the offer stays.
  EXPECT_EQ(LastMessage("PreDownloadPanel"), Page(1, 0));
}

}  // namespace
