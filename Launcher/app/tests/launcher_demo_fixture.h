// The kit of the tests that play the demo as a person does: scripts/run's launcher, the demo
// servers and the stand-in game on a display with a window manager, driven only by mouse clicks
// where the controls are drawn (the screen kit of launcher_on_screen.h).

#pragma once

#include "Launcher/app/tests/launcher_on_screen.h"

#include <json/value.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Launcher/util/json_util.h"
#include "platform/testing/private_x_server.h"
#include "testing/temp_dir.h"
#include "ui/controls/label.h"
#include "ui/controls/option.h"
#include "ui/core/box.h"

extern char** environ;

namespace launcher_demo_testing {

using namespace launcher_testing;  // NOLINT(google-build-using-namespace): the suites' kit

// Room for the main window (1340 x 750) and its shadow.
constexpr char kScreen[] = "1600x960x24";
// Lines of each log a failure message quotes: a few seconds of a download's trace and requests.
constexpr size_t kStoryLines = 40;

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

  // StartDemo, then the main window (in |window|) shown with DOWNLOAD on it.
  void StartDemoToItsWindow(const DemoRun& run, platform::WindowHandle* window) {
    ASSERT_NO_FATAL_FAILURE(StartDemo(run));
    ASSERT_TRUE(WaitForLog("click DOWNLOAD in the launcher window"));
    ASSERT_TRUE(WaitFor([&] { return (*window = MainWindow()) != 0; })) << RunLog();
    ASSERT_TRUE(WaitFor([&] { return platform::IsWindowVisible(*window); })) << RunLog();
  }
  // Clicks DOWNLOAD (|mainButton|) until the launcher has asked for the game's version map.
  bool ClickDownload(platform::WindowHandle window,
                     const std::optional<SkinLayout::Placed>& mainButton) {
    return ClickUntil(window, mainButton, [&] {
      return Requests().find("/game/version_map.txt") != std::string::npos;
    });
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
  // For a page that never showed: the page server's requests and what the launcher said of its
  // browser and its page, the rest of its verbose output left out.
  std::string PageStory() {
    std::string story = "the page server's requests:\n";
    story += LinesWith(Requests(), {"\"server\":\"page\""});
    story += "the launcher's lines on its browser and page:\n";
    story += LinesWith(RunLog(), {"browser", "page", "web view", "frame"});
    return story;
  }
  // For a download that did not end: the last lines of the launcher's download trace and of the
  // content server's request and error logs, which say whether requests were made, answered or
  // stalled (the test's folder, and these files with it, are gone after the run).
  std::string DownloadStory() {
    const std::pair<const char*, fs::path> logs[] = {
        {"the launcher's download trace (save/dltrace.log)",
         demo_ / "launcher" / "save" / "dltrace.log"},
        {"the content server's requests (nginx.log)", demo_ / "servers" / "nginx.log"},
        {"the content server's errors (nginx-error.log)", demo_ / "servers" / "nginx-error.log"}};
    std::string story;
    for (const auto& [what, path] : logs) {
      story +=
          "\n" + std::string(what) + ", last lines:\n" + LastLines(ReadText(path), kStoryLines);
    }
    return story;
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
  // Whether the launcher has stepped aside |times| times for a game that started, and its window
  // is hidden by now. It steps aside once the start is settled (the game's window, its end, or its
  // settle time), which on a busy machine may come after the game's own log says it ran, and then
  // fades out before it hides: a test restores the window only after that, or the fade's end
  // would hide it again under the test's clicks and pictures. Hidden here is unmapped, to the tray
  // or minimised (these suites have no tray), as Restore reads it.
  bool SteppedAside(int times, platform::WindowHandle window) {
    XWindowAttributes attributes;
    return Count(RunLog(), "main window message HideToTray (") == times &&
           XGetWindowAttributes(XDisplay(), window, &attributes) &&
           attributes.map_state != IsViewable;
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

  // The faults the demo's gate server applies from now on (testing/servers/qm_servers.py).
  void SetGateFaults(const std::string& rules) {
    const fs::path faults = demo_ / "servers" / "faults.json";
    const fs::path next = faults.string() + ".next";
    std::ofstream(next) << rules;
    fs::rename(next, faults);
  }
  // The demo's content root, which the content server and the gate's server both serve.
  fs::path ContentRoot() {
    std::string root = ReadText(demo_ / "servers" / "content-root");
    while (!root.empty() && root.back() == '\n') root.pop_back();
    return root;
  }
  // The gate's rules under which the next pre-download comes from the gate's own server (its
  // answer to the launcher's first pre-download question names it, folder |folder|) instead of
  // the content server, and the file |held| of that folder stops at |offset| until the rules
  // change again. A test sees such a pre-download run, and pauses and resumes it, before it can
  // end, however fast or slow the machine is.
  std::string HeldPreDownloadRules(const std::string& folder, const std::string& held,
                                   std::uintmax_t offset) {
    Json::Value servers;
    std::string errors;
    if (!ParseJson(ReadText(demo_ / "servers" / "description.json"), servers, errors)) return "";
    Json::Value addresses;
    addresses["JAPAN_pc_addr"].append(servers["python"][0u]["url"].asString() + folder + "/");
    Json::Value info;
    info["info"].append(SerializeJson(addresses));
    Json::Value answer;
    answer["path"] = "^/pre_download$";
    answer["action"] = "respond";
    answer["body"] = SerializeJson(info);
    std::string path = "^/" + folder + "/";
    for (char c : held) path += c == '.' ? std::string("\\.") : std::string(1, c);
    Json::Value hold;
    hold["path"] = path + "$";
    hold["action"] = "hold_at";
    hold["offset"] = static_cast<Json::UInt64>(offset);
    Json::Value rules;
    rules["rules"].append(answer);
    rules["rules"].append(hold);
    return SerializeJson(rules);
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

// The ready state looks for a pre-download when it is entered only on a machine that has been up
// for longer than its interval (31 minutes without a configured one), as on a player's machine.
constexpr long kPreDownloadCheckUptimeSeconds = 31 * 60;
// A demo that waits for that check runs in a time namespace whose boot-time clock is this far
// ahead, so the check runs however recently the machine started.
constexpr char kBootTimeOffsetSeconds[] = "7200";
constexpr char kUnshare[] = "/usr/bin/unshare";

// What runs the demo on a machine that counts as long up: a time namespace with the boot-time
// clock moved ahead where the system allows one, else nothing when the machine is up long enough
// already; no value when neither is possible.
inline std::optional<std::vector<std::string>> LongUptime() {
  const std::vector<std::string> wrapper = {kUnshare, "--time", "--boottime",
                                            kBootTimeOffsetSeconds, "--"};
  std::string probe;
  for (const std::string& word : wrapper) probe += word + " ";
  if (std::system((probe + "true >/dev/null 2>&1").c_str()) == 0) return wrapper;
  double uptime = 0;
  if (FILE* file = std::fopen("/proc/uptime", "r")) {
    if (std::fscanf(file, "%lf", &uptime) != 1) uptime = 0;
    std::fclose(file);
  }
  if (uptime > kPreDownloadCheckUptimeSeconds) return std::vector<std::string>{};
  return std::nullopt;
}

// The first close's choice as its box fills itself: the question and its two answers, so the
// skin's layout of the options box shows where they are.
inline void FillCloseChoices(ui::Window& window) {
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
}

}  // namespace launcher_demo_testing
