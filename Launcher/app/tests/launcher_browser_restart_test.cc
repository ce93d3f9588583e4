// The demo's launcher loses its browser after the news page showed (a crash, the player's task
// manager): the page area shows the skin's art for a moment and then the news page again, drawn
// by a browser the launcher started again by itself, with one line in its log.

// The kit first: Xlib's macros (None, KeyPress, ...) would clash with the skin's names.
#include "Launcher/app/tests/launcher_demo_fixture.h"

#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace launcher_demo_testing;  // NOLINT(google-build-using-namespace): the suites' kit

constexpr char kSuite[] = "qm_launcher_browser_restart_test";
constexpr char kShell[] = "/usr/lib/chromium/chromium-headless-shell";
constexpr char kRestartLine[] = "starting it again in";

class LauncherBrowserRestartTest : public LauncherDemoTest {
 protected:
  LauncherBrowserRestartTest() : LauncherDemoTest(kSuite) {}

  // The launcher's browser: the headless shell whose parent is the demo's launcher; 0 for none.
  pid_t Browser() {
    const fs::path launcher = demo_ / "launcher" / "launcher";
    // The browser runs in the launcher's folder (its working directory), from the system's shell.
    for (pid_t pid : ProcessesUnder(demo_)) {
      std::error_code ignored;
      if (fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ignored) != kShell) {
        continue;
      }
      std::ifstream stat(fs::path("/proc") / std::to_string(pid) / "stat");
      std::string line;
      std::getline(stat, line);
      // "pid (name) state ppid ...": the name may hold spaces, the last ')' ends it.
      const size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      const pid_t parent = static_cast<pid_t>(std::atol(line.c_str() + close + 4));
      if (fs::read_symlink(fs::path("/proc") / std::to_string(parent) / "exe", ignored) ==
          launcher) {
        return pid;
      }
    }
    return 0;
  }
};

TEST_F(LauncherBrowserRestartTest, AKilledBrowserComesBackAndTheNewsPageShowsAgain) {
  SkinLayout skin;
  const auto pageArea = skin.Find("main/skin.xml", "webview");
  ASSERT_TRUE(pageArea) << "webview is not in the skin";

  StartDemo();
  platform::WindowHandle window = 0;
  ASSERT_TRUE(WaitFor([&] { return (window = MainWindow()) != 0; })) << RunLog();
  ASSERT_TRUE(WaitFor([&] { return platform::IsWindowVisible(window); })) << RunLog();
  platform_testing::WindowSnapshot shot;
  ASSERT_TRUE(WaitFor([&] {
    return platform_testing::CaptureWindow(window, &shot) && ShowsThePage(shot, pageArea->rect);
  })) << "the news page did not show in the page area\n"
      << RunLog();
  Shot(window, "01-news-page");

  pid_t first = 0;
  ASSERT_TRUE(WaitFor([&] { return (first = Browser()) != 0; })) << "no browser of the launcher";
  ASSERT_EQ(kill(first, SIGKILL), 0);
  // The launcher waits a second before it starts the browser again: the skin's art shows.
  EXPECT_TRUE(WaitFor([&] {
    return platform_testing::CaptureWindow(window, &shot) && !ShowsThePage(shot, pageArea->rect);
  })) << "the page area kept the lost browser's page";
  Shot(window, "02-browser-gone");
  EXPECT_TRUE(WaitFor([&] {
    return platform_testing::CaptureWindow(window, &shot) && ShowsThePage(shot, pageArea->rect);
  })) << "the news page did not come back\n"
      << RunLog();
  Shot(window, "03-news-page-again");
  const pid_t second = Browser();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(Count(RunLog(), kRestartLine), 1) << RunLog();
  EXPECT_EQ(Count(RunLog(), "ended (killed by signal 9); starting it again"), 1) << RunLog();
}

}  // namespace
