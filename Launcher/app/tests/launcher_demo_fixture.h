// The kit of the tests that play the demo as a person does: scripts/run's launcher, the demo
// servers and the stand-in game on a display with a window manager, driven only by mouse clicks
// where the controls are drawn (the screen kit of launcher_on_screen.h).

#pragma once

#include "Launcher/app/tests/launcher_on_screen.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/private_x_server.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace launcher_demo_testing {

using namespace launcher_testing;  // NOLINT(google-build-using-namespace): the suites' kit

// Room for the main window (1340 x 750) and its shadow.
constexpr char kScreen[] = "1600x960x24";

// A demo run's own words: what goes before scripts/lib/run-launcher.sh (a wrapper such as
// unshare), the launcher's arguments, and variables that come before the environment's.
struct DemoRun {
  std::vector<std::string> wrapper = {};
  std::vector<std::string> launcherArgs = {};
  std::vector<std::string> variables = {};
};

// scripts/run's launcher with the demo servers and the stand-in game on a private display with
// openbox; screenshots in build/test-output/<suite>/. Whatever the run started is ended at
// TearDown, also after a failed assertion.
class LauncherDemoTest : public ::testing::Test {
 protected:
  // Screenshots go to build/test-output/|folder|/.
  explicit LauncherDemoTest(const std::string& folder) : book_(folder) {}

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
  void StartDemo(const DemoRun& run = {}) {
    const fs::path log = temp_.path() / "run.log";
    std::vector<std::string> variables = run.variables;
    variables.insert(
        variables.end(),
        {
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
        });
    for (char** entry = environ; *entry; ++entry) variables.push_back(*entry);
    std::vector<std::string> command = run.wrapper;
    command.push_back(std::string(QM_SOURCE_DIR) + "/scripts/lib/run-launcher.sh");
    command.insert(command.end(), run.launcherArgs.begin(), run.launcherArgs.end());
    script_ = Spawn(command, variables, log);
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
    KillProcessesUnder(temp_.path());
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

  // How often the game was started, and how often a started game has ended (under the game
  // guard the stand-in game finds the guard's instance lock taken and ends at once).
  int GameStarts() { return Count(ReadText(temp_.path() / "game.log"), "pid "); }
  int GameEnds() {
    const std::string log = ReadText(temp_.path() / "game.log");
    return Count(log, "\nexit") + Count(log, "second-instance");
  }
  // Whether the game and its guard have ended, so that the launcher sees the game stopped: the
  // stand-in game logs its exit before the sanitizers' exit checks, which take a while.
  bool GameGone() { return ProcessesUnder(demo_ / "launcher" / "Quellmarch Game").empty(); }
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

  // The window as a player sees it, kept in the suite's folder.
  bool Shot(platform::WindowHandle window, const std::string& name,
            platform_testing::WindowSnapshot* out = nullptr) {
    return book_.Shot(window, name, out);
  }
  bool DialogShot(platform::WindowHandle window, const std::string& name) {
    return book_.DialogShot(window, name);
  }
  const std::string& shots() const { return book_.folder(); }

  Screenshots book_;
  platform_testing::PrivateXServer xserver_;
  testing_support::ScopedTempDir temp_;
  fs::path demo_;
  pid_t script_ = 0;
};

}  // namespace launcher_demo_testing
