// scripts/run's demo as it plays where nobody clicks: its last step (scripts/lib/run-launcher.sh)
// with nothing of the test's own in place of the game, on a display with openbox and a desktop's
// notification server, pressing its own buttons. What the README promises must happen: the
// install, the stand-in game's window and its balloon, then the update by patches, the stand-in
// program's own among them. Screenshots in build/test-output/<suite>/.

// gtest and the skin's layout first: Xlib's macros would clash with their names.
#include <gtest/gtest.h>

#include "Launcher/app/tests/launcher_on_screen.h"
#include "Launcher/app/tests/notification_desk.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/private_x_server.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

using namespace launcher_testing;  // NOLINT(google-build-using-namespace): the suites' kit

constexpr char kSuite[] = "qm_demo_walkthrough_test";
constexpr char kScreen[] = "1600x960x24";
// The stand-in game's face (fake_game_main.cc) as the window's pixels carry it.
constexpr std::uint32_t kStandInColour = 0x2E7D32;
// A sanitizer build's stand-in is some 11 MB: the demo's own 64 KiB/s would take minutes.
constexpr char kRate[] = "QM_DEMO_RATE=4m";
// Long enough for its screenshot on a loaded machine; the script waits for its end.
constexpr char kGameLifetime[] = "QLM_FAKE_GAME_EXIT_AFTER_MS=15000";
// What the test runs with must not choose the game: the script's own choice is under test.
const char* const kNotInherited[] = {
    "QLM_GAME_RUNNER=",       "QM_DEMO_GAME_PROGRAM=",        "QLM_FAKE_GAME_LOG=",
    "QLM_FAKE_GAME_BALLOON=", "QLM_FAKE_GAME_EXIT_AFTER_MS=", "DBUS_SESSION_BUS_ADDRESS="};

class DemoWalkthroughTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xserver_.Start(/*window_manager=*/true, kScreen))
        << "Xvfb or openbox did not start";
    ASSERT_TRUE(desk_.Start()) << "no session bus with a notification server";
    demo_ = temp_.path() / "demo";
    fs::create_directories(temp_.path() / "runtime");
    fs::permissions(temp_.path() / "runtime", fs::perms::owner_all);
  }

  void TearDown() override {
    if (script_ > 0) {
      kill(script_, SIGTERM);
      if (!WaitForExit(script_, std::chrono::seconds(60))) {
        killpg(script_, SIGKILL);
        waitpid(script_, nullptr, 0);
      }
    }
    KillProcessesUnder(temp_.path());
  }

  void StartDemo() {
    std::vector<std::string> variables = {
        "QM_BUILD_DIR=" + std::string(QM_BINARY_DIR),
        "QM_DEMO_DIR=" + demo_.string(),
        "QM_DEMO_AUTOPRESS=1",
        "XDG_RUNTIME_DIR=" + (temp_.path() / "runtime").string(),
        "XDG_DATA_HOME=" + (temp_.path() / "data").string(),
        "DBUS_SESSION_BUS_ADDRESS=" + desk_.address(),
        "QM_DPI=96",
        kRate,
        kGameLifetime,
    };
    for (char** entry = environ; *entry; ++entry) {
      bool inherited = true;
      for (const char* name : kNotInherited) {
        if (std::string(*entry).rfind(name, 0) == 0) inherited = false;
      }
      if (inherited) variables.emplace_back(*entry);
    }
    script_ = Spawn({std::string(QM_SOURCE_DIR) + "/scripts/lib/run-launcher.sh"}, variables,
                    temp_.path() / "run.log");
    ASSERT_GT(script_, 0);
  }

  std::string RunLog() { return ReadText(temp_.path() / "run.log"); }
  std::string GameLog() { return ReadText(demo_ / "servers" / "game.log"); }
  std::string Requests() { return ReadText(demo_ / "servers" / "nginx.log"); }
  // Waits while the desktop's bus is served (the launcher's notifications go through it).
  bool Until(const std::function<bool()>& done) { return desk_.RunUntil(done); }
  bool Logged(const std::string& text) { return RunLog().find(text) != std::string::npos; }

  platform_testing::PrivateXServer xserver_;
  NotificationDesk desk_;
  testing_support::ScopedTempDir temp_;
  fs::path demo_;
  pid_t script_ = 0;
};

TEST_F(DemoWalkthroughTest, InstallsStartsTheStandInGameAndUpdatesItByPatches) {
  Screenshots book(kSuite);
  StartDemo();
  platform::WindowHandle window = 0;
  ASSERT_TRUE(Until([&] { return (window = MainWindow()) != 0; })) << RunLog();
  // Settled once it has checked its own files; the script then presses DOWNLOAD.
  ASSERT_TRUE(Until([&] {
    return Requests().find("/launcher/launcher_version_map.txt") != std::string::npos;
  })) << RunLog();
  book.Shot(window, "01-first-start");

  // Installed, and the game started: the stand-in's own window, drawn in its own colour.
  ASSERT_TRUE(Until([&] { return GameLog().find("\nwindow ") != std::string::npos; }))
      << RunLog() << "\nthe game's record:\n"
      << GameLog();
  const std::string log = GameLog();
  const platform::WindowHandle game =
      std::stoul(log.substr(log.find("\nwindow ") + std::strlen("\nwindow ")));
  platform_testing::WindowSnapshot face;
  ASSERT_TRUE(book.Shot(game, "02-stand-in-game", &face));
  ASSERT_GT(face.width, 0);
  EXPECT_EQ(face.At(face.width / 2, face.height / 2) & 0xFFFFFF, kStandInColour);
  // It was started as the game: the installed "DRUV.exe", from the game's folder.
  const fs::path installed = demo_ / "launcher" / "Quellmarch Game";
  EXPECT_NE(log.find("arg 0 " + (installed / "DRUV.exe").string() + "\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("cwd " + installed.string() + "\n"), std::string::npos) << log;

  // Its balloon, shown by the desktop.
  ASSERT_TRUE(Until([&] { return !desk_.notifications().empty(); }))
      << "no notification; the game's record:\n"
      << GameLog() << "\nthe run:\n"
      << RunLog();
  EXPECT_EQ(desk_.notifications().front().at("summary"), "Quellmarch");

  // Once the game has ended, the next version by patches: DRUV.exe's patch applies to the
  // stand-in program itself.
  ASSERT_TRUE(Until([&] { return Logged("updated to version 10077_0_2 by"); })) << RunLog();
  EXPECT_FALSE(Logged("by 0 patches")) << RunLog();
  EXPECT_FALSE(Logged("Game start failed")) << RunLog();
  EXPECT_EQ(Count(Requests(), "\"path\":\"/game2/patchs/10077_0_1/DRUV.exe.patch\""), 2)
      << "the probe and the patch itself:\n"
      << Requests();
  EXPECT_EQ(Count(Requests(), "\"path\":\"/game2/DRUV.exe\""), 0) << Requests();
  EXPECT_EQ(ReadText(installed / "DRUV.exe"),
            ReadText(demo_ / "stand-in" / "DRUV.exe") + "version 2\n");
  ASSERT_TRUE(Restore(window));
  book.Shot(window, "03-updated");
}

}  // namespace
