#pragma once

// Test-only: what the whole-launcher suites with the Windows game under real wine share. The
// launcher runs with the build's prepared prefix, the game's "DRUV.exe" the Windows stand-in; the
// stand-in's commands come from a file and its record goes to "game.log" beside the demo.

// gtest and the skin's layout first, the kit too: Xlib's macros (None, KeyPress, ...) would clash
// with their names.
#include <gtest/gtest.h>

#include "Launcher/app/tests/launcher_demo_fixture.h"
#include "Launcher/app/tests/launcher_setting_pages.h"
#include "Launcher/game/tests/wine_prefix.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace launcher_demo_testing {

constexpr char kWindowsStandIn[] = QM_BINARY_DIR "/Launcher/game/qm_fake_game_windows.exe";
// The game's process name under wine (the kernel keeps 15 bytes of it).
constexpr char kGameProcessName[] = "DRUV.exe";

// The settings window's game files' page: "Repair" is there whatever the texts around it say.
constexpr int kGameFilesPage = 1;

// The demo's launcher with the game under wine. A suite's TearDown ends the game (EndGame) and
// then calls this one's, which ends the launcher and the prefix.
class LauncherWineTest : public LauncherDemoTest {
 protected:
  explicit LauncherWineTest(const std::string& folder) : LauncherDemoTest(folder) {}

  // One prefix for the run (made by wineboot once, under a lock shared with the other wine
  // suites, and kept in the build folder).
  static void SetUpTestSuite() { game_testing::UseWinePrefix(); }

  void TearDown() override {
    LauncherDemoTest::TearDown();
    game_testing::EndWinePrefix();
  }

  // The variables of the launcher's environment that matter to the game under wine.
  std::vector<std::string> WineVariables() {
    return {"QLM_GAME_RUNNER=wine",
            "QM_DEMO_GAME_PROGRAM=" + std::string(kWindowsStandIn),
            "WINEPREFIX=" + std::string(game_testing::kWinePrefix),
            "WINEDLLOVERRIDES=mscoree,mshtml=",
            "WINEDEBUG=-all",
            "QLM_FAKE_GAME_COMMANDS=" + commands().string()};
  }

  // Every control the test clicks is in the skin, the prefix is made, and |wrapper| runs the
  // launcher where the machine has been up long enough for the pre-download check (LongUptime);
  // the test is skipped where no such wrapper can be.
  void ReadyForWine(
      std::initializer_list<std::pair<const char*, const std::optional<SkinLayout::Placed>*>>
          needed,
      std::vector<std::string>* wrapper) {
    for (const auto& [name, placed] : needed) {
      ASSERT_TRUE(placed->has_value()) << name << " is not in the skin";
    }
    ASSERT_TRUE(game_testing::PrepareWinePrefix()) << "wineboot could not make the prefix";
    const std::optional<std::vector<std::string>> longUptime = LongUptime();
    if (!longUptime) {
      GTEST_SKIP() << "the machine has been up for less than " << kPreDownloadCheckUptimeSeconds
                   << " s and no time namespace can be made (unshare --time)";
    }
    *wrapper = *longUptime;
  }

  fs::path commands() { return temp_.path() / "game-commands"; }
  fs::path gameLog() { return temp_.path() / "game.log"; }
  std::string GameLog() { return ReadText(gameLog()); }
  void Tell(const std::string& command) {
    std::ofstream(commands(), std::ios::app) << command << "\n";
  }
  // The game's processes under wine (the stand-in as "DRUV.exe").
  static std::vector<pid_t> GameProcesses() {
    return game_testing::WinePrefixProcessesNamed(kGameProcessName);
  }
  void EndGame() {
    Tell("exit");
    WaitFor([&] { return GameProcesses().empty(); }, std::chrono::seconds(20));
  }

  // The launcher's output (the demo script's, with the launcher's log in it, and a second
  // launcher's), its download trace, the content server's logs and the stand-in's record, beside
  // the screenshots.
  void KeepRecords() {
    std::error_code ignored;
    const std::pair<fs::path, const char*> records[] = {
        {temp_.path() / "run.log", "launcher-run.log"},
        {temp_.path() / "relaunch.log", "launcher-started-again.log"},
        {gameLog(), "game-stand-in.log"},
        {demo_ / "launcher" / "save" / "dltrace.log", "launcher-dltrace.log"},
        {demo_ / "servers" / "nginx.log", "content-server-requests.log"},
        {demo_ / "servers" / "nginx-error.log", "content-server-errors.log"}};
    for (const auto& [from, to] : records) {
      if (fs::exists(from)) {
        fs::copy_file(from, fs::path(shots()) / to, fs::copy_options::overwrite_existing, ignored);
      }
    }
  }
};

}  // namespace launcher_demo_testing
