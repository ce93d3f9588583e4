// The whole launcher binary under X: started from another folder, it works in its own folder,
// keeps one instance, ticks, installs exactly one launcher-stage check and shuts down cleanly.
// gtest and the kit first: Xlib's macros (None, KeyPress, ...) would clash with their names.
#include <gtest/gtest.h>

#include "Launcher/app/tests/launcher_on_screen.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/util/json_util.h"
#include "Launcher/util/md5.h"
#include "platform/testing/private_x_server.h"
#include "platform/testing/trayer_process.h"
#include "platform/testing/window_snapshot.h"
#include "platform/testing/x_test_input.h"
#include "platform/window_messages.h"
#include "platform/window_system.h"
#include "platform/x11/x_connection.h"
#include "testing/servers/local_servers.h"
#include "testing/small_disk.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Generous: the binary runs under the sanitizers, and a slow machine must not fail the test.
constexpr auto kPatience = std::chrono::seconds(60);
// How long a press of the main button is given to start the game check before it is repeated.
constexpr auto kPressInterval = std::chrono::seconds(1);

class LauncherProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A display of our own: the second-instance test counts every launcher window it can see, and
    // other suites run their windows beside this one.
    ASSERT_TRUE(xserver_.Start()) << "Xvfb did not start";
    appDir_ = temp_.path() / "Quellmarch Launcher";
    runtimeDir_ = temp_.path() / "runtime";
    launcher_testing::LayOutLauncherFolder(appDir_);
    fs::create_directories(runtimeDir_);
    fs::permissions(runtimeDir_, fs::perms::owner_all);
    // Our own lock folder, so that no other launcher on this machine takes part.
    setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
    // Fonts the launcher installs for the user stay in the test's folder.
    setenv("XDG_DATA_HOME", (temp_.path() / "data").c_str(), 1);
  }

  void TearDown() override {
    for (pid_t pid : running_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    // What the launchers started and a failed test left behind (the game guard, a game).
    launcher_testing::KillProcessesUnder(temp_.path());
  }

  // Starts the launcher with the working directory outside its folder; stderr goes to |log|.
  pid_t Start(const std::string& log, const std::vector<std::string>& args = {},
              const std::vector<std::string>& extraEnvironment = {}) {
    std::vector<std::string> words = {(appDir_ / "launcher").string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, temp_.path().c_str());
    const std::string logPath = (temp_.path() / log).string();
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> variables = extraEnvironment;
    // The window messages the tests wait for are logged at the verbose level.
    variables.push_back("QM_LOG_LEVEL=verbose");
    for (char** entry = environ; *entry; ++entry) variables.push_back(*entry);
    std::vector<char*> envp;
    envp.reserve(variables.size() + 1);
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(failed, 0);
    if (!failed) running_.push_back(pid);
    return pid;
  }

  static std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string Log(const std::string& log) { return ReadText(temp_.path() / log); }

  static int Count(const std::string& text, const std::string& line) {
    int count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
      ++count;
    }
    return count;
  }

  bool WaitForLog(const std::string& log, const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Log(log).find(line) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no \"" << line << "\" in " << log << ":\n" << Log(log);
    return false;
  }

  // The exit status, or -1 when the process did not end in time (it is then killed).
  int WaitForExit(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(running_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  // Waits (generously) until |done| holds.
  template <typename Condition>
  static bool WaitFor(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // Local content and gate servers with the demo game, and the launcher's settings pointing at
  // them. |prepare| may change the content before the servers start.
  void ServeDemo(const std::function<void(const fs::path&)>& prepare = nullptr) {
    content_ = temp_.path() / "content";
    const std::string scripts = std::string(QM_SOURCE_DIR) + "/scripts/lib/";
    ASSERT_EQ(std::system((scripts + "make-demo-root.py '" + content_.string() + "'").c_str()), 0);
    if (prepare) prepare(content_);
    ASSERT_TRUE(servers_.Start({{content_}, {content_}, {}, temp_.path() / "servers"}))
        << servers_.error();
    const std::string description = "{\"nginx\":[{\"url\":\"" + servers_.nginx()[0].url +
                                    "\"}],\"python\":[{\"url\":\"" + servers_.python()[0].url +
                                    "\"}]}";
    ASSERT_EQ(std::system((scripts + "write-demo-gate.py '" + description + "' '" +
                           content_.string() + "' '" + (appDir_ / "save").string() + "'")
                              .c_str()),
              0);
  }
  // The launcher has asked the content server for its own map.
  // The window refuses a check while the launcher-stage check still runs, and that check may
  // still be finishing after its map was fetched, so the main button is pressed again until the
  // game's map is asked for.
  bool PressMainButtonUntilTheGameCheckRuns(platform::WindowHandle window, bool launch) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (servers_.RequestsFor("/game/version_map.txt").empty()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      if (!platform::PostWindowMessage(window, kMsgShowMainWindow, 1, launch ? 1 : 0)) return false;
      const auto pressed = std::chrono::steady_clock::now();
      while (servers_.RequestsFor("/game/version_map.txt").empty() &&
             std::chrono::steady_clock::now() < pressed + kPressInterval) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    return true;
  }

  bool WaitForLauncherCheck() {
    return WaitFor(
        [&] { return !servers_.RequestsFor("/launcher/launcher_version_map.txt").empty(); });
  }

  std::string SavedGamePath() {
    std::ifstream in(appDir_ / "save" / "EnvConfig.json");
    std::stringstream text;
    text << in.rdbuf();
    Json::Value root;
    std::string errors;
    EXPECT_TRUE(ParseJson(text.str(), root, errors)) << errors;
    return root["gamePath"].asString();
  }

  platform_testing::PrivateXServer xserver_;
  testing_support::ScopedTempDir temp_;
  fs::path appDir_;
  fs::path runtimeDir_;
  fs::path content_;
  testing_support::LocalServers servers_;
  std::vector<pid_t> running_;
};

class LauncherExitSignalTest : public LauncherProcessTest,
                               public ::testing::WithParamInterface<int> {};

TEST_P(LauncherExitSignalTest, RunsInItsOwnFolderChecksOnceAndShutsDownCleanly) {
  const pid_t pid = Start("launcher.log");
  ASSERT_TRUE(WaitForLog("launcher.log", "main window"));
  // The first UI tick comes 500 ms after start-up, a couple of hundred worker ticks later.
  ASSERT_TRUE(WaitForLog("launcher.log", "first UI tick"));
  ASSERT_TRUE(WaitForLog("launcher.log", "launcher-stage check started"));

  kill(pid, GetParam());
  EXPECT_EQ(WaitForExit(pid), 0);
  const std::string log = Log("launcher.log");
  EXPECT_EQ(Count(log, "launcher-stage check started"), 1) << log;
  // The exit went through the main window; Log.json was written before the worker stopped, and
  // the worker had cleaned up before the UI thread finished.
  const size_t closed = log.find("main window closed");
  const size_t saved = log.find("Log.json saved");
  const size_t worker = log.find("worker cleaned up");
  const size_t down = log.find("launcher: shut down");
  ASSERT_NE(closed, std::string::npos) << log;
  ASSERT_NE(saved, std::string::npos) << log;
  ASSERT_NE(worker, std::string::npos) << log;
  ASSERT_NE(down, std::string::npos) << log;
  EXPECT_LT(closed, saved);
  EXPECT_LT(saved, worker);
  EXPECT_LT(worker, down);
  // Every file went to the launcher's own folder, none to the working directory.
  EXPECT_TRUE(fs::exists(appDir_ / "save" / "Log.json"));
  EXPECT_TRUE(fs::exists(appDir_ / "save" / "EnvConfig.json"));
  EXPECT_FALSE(fs::exists(temp_.path() / "save"));
}

INSTANTIATE_TEST_SUITE_P(Signals, LauncherExitSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

TEST_F(LauncherProcessTest, SecondStartShowsTheFirstAndToolModesRunBesideIt) {
  const pid_t first = Start("first.log", {}, {"QM_LOG_LEVEL=verbose"});
  ASSERT_TRUE(WaitForLog("first.log", "first UI tick"));
  const std::vector<platform::WindowHandle> windows =
      platform::FindWindowsWithOwnProp(kLauncherWindowProperty);
  ASSERT_EQ(windows.size(), 1u);
  // Hidden in the tray: the second start must ask it to show itself.
  ASSERT_TRUE(platform::PostWindowMessage(windows[0], kMsgHideToTray, 0, 0));
  ASSERT_TRUE(WaitForLog("first.log", "main window message HideToTray (0, 0)"));

  const pid_t second = Start("second.log");
  EXPECT_EQ(WaitForExit(second), 0);
  EXPECT_TRUE(WaitForLog("first.log", "main window message ShowMainWindow (0, 0)"));
  EXPECT_EQ(Log("second.log").find("main window"), std::string::npos) << Log("second.log");

  // A tool mode runs while the launcher is open and never shows a window.
  const pid_t tool = Start("tool.log", {"make_version", "1.0.0"});
  EXPECT_EQ(WaitForExit(tool), 0);
  EXPECT_EQ(Log("tool.log").find("main window"), std::string::npos) << Log("tool.log");
  EXPECT_TRUE(fs::exists(appDir_ / "launcher_version_map.txt"));

  // "set_platform" with two values is ignored: a normal start, which hands over to the first.
  const pid_t third = Start("third.log", {"set_platform", "a", "b"});
  EXPECT_EQ(WaitForExit(third), 0);
  EXPECT_EQ(Count(Log("first.log"), "main window message ShowMainWindow (0, 0)"), 1);

  kill(first, SIGTERM);
  EXPECT_EQ(WaitForExit(first), 0);
}

// A publisher's release command never starts the window: without its version it says how it is
// used, with a version that is none it refuses it, and a script sees either in its status.
TEST_F(LauncherProcessTest, ReleaseCommandsWithoutAVersionGiveTheUsageNotTheWindow) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"make_version"}, 2, "usage: launcher make_version VERSION"},
      {{"make_dependence_version"}, 2, "usage: launcher make_dependence_version VERSION"},
      {{"make_version", "1.0.1", "beta"}, 2, "usage: launcher make_version VERSION"},
      {{"make_version", "v1.0.1"}, 1, "\"v1.0.1\" is not a version"},
      {{"make_dependence_version", ""}, 1, "\"\" is not a version"},
  };
  for (const Case& c : cases) {
    const std::string name = ::testing::PrintToString(c.args);
    const pid_t tool = Start("tool.log", c.args);
    EXPECT_EQ(WaitForExit(tool), c.status) << name;
    const std::string log = Log("tool.log");
    EXPECT_NE(log.find(c.says), std::string::npos) << name << ": " << log;
    EXPECT_EQ(log.find("main window"), std::string::npos) << name << ": " << log;
    EXPECT_FALSE(fs::exists(appDir_ / "launcher_version_map.txt")) << name;
    EXPECT_FALSE(fs::exists(appDir_ / "dependence_version_map.txt")) << name;
  }
}

// A launcher whose package brought no setting.json has only the placeholder gates: its log says
// once which file lacks the servers; one pointed at servers says nothing of the kind.
TEST_F(LauncherProcessTest, WithoutServersTheLogNamesTheSettingFile) {
  const std::string line =
      "launcher: no GateURLs in " + (appDir_ / "save" / "setting.json").string();
  for (const bool configured : {false, true}) {
    if (configured) {
      std::ofstream(appDir_ / "save" / "setting.json")
          << R"({"GateURLs": ["https://127.0.0.1:9/"]})";
    }
    const pid_t pid = Start("launcher.log");
    ASSERT_TRUE(WaitForLog("launcher.log", "launcher-stage check started"));
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitForExit(pid), 0);
    EXPECT_EQ(Count(Log("launcher.log"), line), configured ? 0 : 1)
        << "configured " << configured << ":\n"
        << Log("launcher.log");
  }
}

// A launcher started with another runtime folder (another login, cron, a script) misses the
// first one's lock there; the lock in the launcher folder still keeps it from running beside it.
TEST_F(LauncherProcessTest, SecondStartWithAnotherRuntimeFolderLeavesTheFolderToTheFirst) {
  const pid_t first = Start("first.log");
  ASSERT_TRUE(WaitForLog("first.log", "first UI tick"));
  const std::vector<platform::WindowHandle> windows =
      platform::FindWindowsWithOwnProp(kLauncherWindowProperty);
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_TRUE(platform::PostWindowMessage(windows[0], kMsgHideToTray, 0, 0));
  ASSERT_TRUE(WaitForLog("first.log", "main window message HideToTray (0, 0)"));

  const fs::path otherRuntime = temp_.path() / "other-runtime";
  const fs::path otherTmp = temp_.path() / "other-tmp";
  for (const fs::path& folder : {otherRuntime, otherTmp}) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
  }
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    const char* line;  // what the second one says
    int shows;         // the first one's ShowMainWindow messages afterwards
  };
  const Case cases[] = {
      {"another runtime folder, same display",
       {"XDG_RUNTIME_DIR=" + otherRuntime.string()},
       "another launcher uses this folder, ",
       1},
      // As from cron: no runtime folder and no display, so no window to bring forward.
      {"no runtime folder, no display",
       {"XDG_RUNTIME_DIR=", "TMPDIR=" + otherTmp.string(), "DISPLAY="},
       "; this one ends",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = std::string("second-") + std::to_string(&c - cases) + ".log";
    const pid_t second = Start(log, {}, c.environment);
    EXPECT_EQ(WaitForExit(second), 0) << Log(log);
    EXPECT_NE(Log(log).find(c.line), std::string::npos) << Log(log);
    EXPECT_EQ(Log(log).find("launcher-stage check"), std::string::npos) << Log(log);
    EXPECT_EQ(Log(log).find("main window"), std::string::npos) << Log(log);
    if (c.shows > 0) {
      EXPECT_TRUE(WaitForLog("first.log", "main window message ShowMainWindow (0, 0)"));
    }
    EXPECT_EQ(Count(Log("first.log"), "main window message ShowMainWindow (0, 0)"), c.shows);
  }

  kill(first, SIGTERM);
  EXPECT_EQ(WaitForExit(first), 0);
}

TEST_F(LauncherProcessTest, BrowserRuntimeThatCannotStartLeavesTheLauncherRunning) {
  fs::create_directories(appDir_ / "cef");
  std::ofstream(appDir_ / "cef" / "browser_path") << (temp_.path() / "no-such-browser").string();
  const pid_t pid = Start("launcher.log");
  ASSERT_TRUE(WaitForLog("launcher.log", "first UI tick"));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid), 0);
  EXPECT_NE(Log("launcher.log").find("launcher: shut down"), std::string::npos);
}

TEST_F(LauncherProcessTest, FirstRunTakesTheGameBesideTheLauncher) {
  std::ofstream(appDir_ / "DRUV.exe") << "game";
  const pid_t pid = Start("launcher.log");
  ASSERT_TRUE(WaitForLog("launcher.log", "main window"));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid), 0);
  EXPECT_EQ(SavedGamePath(), appDir_.string());
}

TEST_F(LauncherProcessTest, FirstRunWithoutGameUsesTheFolderInsideTheLauncher) {
  const pid_t pid = Start("launcher.log");
  ASSERT_TRUE(WaitForLog("launcher.log", "main window"));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid), 0);
  EXPECT_EQ(SavedGamePath(), (appDir_ / "Quellmarch Game").string());
}

// The whole road against local servers: the launcher-stage check finds its files current, then a
// request from the main window installs the demo game into the default game folder.
TEST_F(LauncherProcessTest, InstallsTheGameFromTheContentServers) {
  ServeDemo();
  const pid_t pid = Start("launcher.log", {}, {"QM_EXTRA_CA_FILE=" + servers_.caFile()});
  ASSERT_TRUE(WaitForLog("launcher.log", "first UI tick"));
  ASSERT_TRUE(WaitForLauncherCheck()) << Log("launcher.log");

  const std::vector<platform::WindowHandle> windows =
      platform::FindWindowsWithOwnProp(kLauncherWindowProperty);
  ASSERT_EQ(windows.size(), 1u);
  // The main button without a launch: check and install the game.
  ASSERT_TRUE(PressMainButtonUntilTheGameCheckRuns(windows[0], /*launch=*/false));
  const fs::path game = appDir_ / "Quellmarch Game";
  ASSERT_TRUE(WaitFor([&] { return fs::exists(game / "version_map.txt"); }));
  ASSERT_TRUE(fs::exists(game / "version_map.txt")) << Log("launcher.log") << "\ndltrace.log:\n"
                                                    << ReadText(appDir_ / "save" / "dltrace.log");
  std::ifstream exe(game / "DRUV.exe");
  std::stringstream bytes;
  bytes << exe.rdbuf();
  EXPECT_EQ(bytes.str(), "demo game executable\n");
  EXPECT_EQ(fs::file_size(game / "DRUV_Data/globalgamemanagers"), 256u * 1024u);
  // Stored under the name the game expects, not the one it is served under.
  EXPECT_TRUE(fs::exists(game / "DRUV_Data/Resources/unity default resources"));

  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid), 0);
  EXPECT_TRUE(fs::exists(appDir_ / "save" / "Log.json"));
}

// "set_platform" VALUE reaches the game: the launcher starts it (here through a runner that is
// the stand-in game, which writes down its arguments) with "win" + VALUE.
TEST_F(LauncherProcessTest, SetPlatformReachesTheGamesCommandLine) {
  ServeDemo();
  const fs::path gameLog = temp_.path() / "game.log";
  const pid_t pid =
      Start("launcher.log", {"set_platform", "Steam"},
            {"QM_EXTRA_CA_FILE=" + servers_.caFile(),
             std::string("QLM_GAME_RUNNER=") + QM_BINARY_DIR + "/Launcher/game/qm_fake_game",
             "QLM_FAKE_GAME_LOG=" + gameLog.string(), "QLM_FAKE_GAME_EXIT_AFTER_MS=100"});
  ASSERT_TRUE(WaitForLog("launcher.log", "first UI tick"));
  ASSERT_TRUE(WaitForLauncherCheck()) << Log("launcher.log");
  const std::vector<platform::WindowHandle> windows =
      platform::FindWindowsWithOwnProp(kLauncherWindowProperty);
  ASSERT_EQ(windows.size(), 1u);
  // The main button with a launch: check, install, start the game.
  ASSERT_TRUE(PressMainButtonUntilTheGameCheckRuns(windows[0], /*launch=*/true));
  ASSERT_TRUE(WaitFor([&] {
    return ReadText(gameLog).find("\nexit") != std::string::npos ||
           ReadText(gameLog).find("second-instance") != std::string::npos;
  })) << Log("launcher.log")
      << "\ngame.log:\n"
      << ReadText(gameLog);
  const std::string game = ReadText(gameLog);
  EXPECT_NE(game.find("arg 1 " + (appDir_ / "Quellmarch Game" / "DRUV.exe").string() + "\n"),
            std::string::npos)
      << game;
  EXPECT_NE(game.find("arg 3 winSteam\n"), std::string::npos) << game;
  EXPECT_NE(game.find("arg 4 0|1\n"), std::string::npos) << game;

  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid), 0);
}

// The restart prompt after an update of the launcher's own executable. Confirmed: the launcher
// ends and the hand-off starts the updated executable once the old one is gone. Declined: the
// hand-off still puts the new executable in place when the launcher ends, but starts nothing.
class LauncherRestartTest : public LauncherProcessTest,
                            public ::testing::WithParamInterface<bool> {};

TEST_P(LauncherRestartTest, AConfirmedPromptStartsTheUpdatedLauncher) {
  const bool confirm = GetParam();
  const fs::path marker = temp_.path() / "restarted";
  // The "updated launcher": it writes down that it ran, from which folder and with what.
  const std::string updated = "#!/bin/sh\necho \"$0 $# $(pwd)\" >> '" + marker.string() + "'\n";
  ServeDemo([&](const fs::path& content) {
    std::ofstream(content / "launcher" / "launcher") << updated;
    std::ofstream(content / "launcher" / "launcher_version_map.txt")
        << R"({"version": "1.0.1", "list": {"launcher": {"md5": ")" << Md5Hex(updated)
        << R"(", "size": )" << updated.size() << "}}}";
  });
  const pid_t pid = Start("launcher.log", {},
                          {"QM_EXTRA_CA_FILE=" + servers_.caFile(),
                           confirm ? "QM_DIALOG_ANSWERS=1" : "QM_DIALOG_ANSWERS=0"});
  // The restart prompt is the only box of this run.
  ASSERT_TRUE(WaitForLog("launcher.log", "message box"));
  if (!confirm) {
    // Declined, the launcher stays until the player leaves.
    ASSERT_TRUE(WaitForLog("launcher.log", "-> 0"));
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);
    kill(pid, SIGTERM);
  }
  EXPECT_EQ(WaitForExit(pid), 0) << Log("launcher.log");
  // The hand-off removes its own copy when it is done.
  ASSERT_TRUE(WaitFor([&] {
    return ReadText(appDir_ / "launcher") == updated && !fs::exists(appDir_ / "launcher_temp");
  })) << Log("launcher.log");
  if (confirm) {
    ASSERT_TRUE(WaitFor([&] { return fs::exists(marker); })) << Log("launcher.log");
    EXPECT_EQ(ReadText(marker), "./launcher 0 " + appDir_.string() + "\n");
  } else {
    EXPECT_FALSE(fs::exists(marker)) << ReadText(marker);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, LauncherRestartTest, ::testing::Values(true, false),
                         [](const auto& info) {
                           return std::string(info.param ? "Confirmed" : "Declined");
                         });

// The launcher in an XEmbed system tray (trayer, no session bus): a right press on its icon opens
// the launcher's own menu; "open" shows the hidden window without a new check, Escape and a press
// elsewhere close the menu with nothing picked, and "exit" ends the launcher with code 0 and takes
// the icon out of the tray. Screenshots of the tray with the menu open go to
// build/test-output/qm_launcher_process/.
class LauncherTrayMenuTest : public LauncherProcessTest {
 protected:
  void TearDown() override {
    LauncherProcessTest::TearDown();
    trayer_.Stop();
  }

  void StartTrayer() { ASSERT_TRUE(trayer_.Start()); }

  static Display* XDisplay() { return platform::x11::XConnection::ForCurrentThread()->display(); }

  // Every window below |window| (itself included) for which |match| holds.
  template <typename Match>
  static void Collect(::Window window, Match match, std::vector<::Window>* out) {
    if (match(window)) out->push_back(window);
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(XDisplay(), window, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) Collect(children[i], match, out);
    if (children) XFree(children);
  }
  static bool Viewable(::Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(XDisplay(), window, &attributes) &&
           attributes.map_state == IsViewable;
  }
  // The icons docked in the tray: the windows that speak XEmbed, shown, and inside the screen
  // (the tray grows to fit a new icon, right-aligned: until then the icon sits partly beyond the
  // screen's right edge, where a press would miss it).
  static std::vector<::Window> TrayIcons() {
    std::vector<::Window> found;
    const Atom info = XInternAtom(XDisplay(), "_XEMBED_INFO", False);
    Collect(
        DefaultRootWindow(XDisplay()),
        [info](::Window window) {
          int count = 0;
          Atom* atoms = XListProperties(XDisplay(), window, &count);
          const bool has = atoms && std::find(atoms, atoms + count, info) != atoms + count;
          if (atoms) XFree(atoms);
          return has && Viewable(window) &&
                 ScreenRect(window).right <= DisplayWidth(XDisplay(), DefaultScreen(XDisplay()));
        },
        &found);
    return found;
  }
  // The launcher's menu window when it shows.
  static ::Window ShownMenu() {
    std::vector<::Window> found;
    Collect(
        DefaultRootWindow(XDisplay()),
        [](::Window window) {
          XClassHint hint{};
          if (!XGetClassHint(XDisplay(), window, &hint)) return false;
          const bool menu = hint.res_class && std::string(hint.res_class) == "TrayMenuForm";
          XFree(hint.res_name);
          XFree(hint.res_class);
          return menu && Viewable(window);
        },
        &found);
    return found.empty() ? 0 : found[0];
  }
  static platform::Rect ScreenRect(::Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(XDisplay(), window, &attributes);
    int x = 0;
    int y = 0;
    ::Window child = 0;
    XTranslateCoordinates(XDisplay(), window, DefaultRootWindow(XDisplay()), 0, 0, &x, &y, &child);
    return {x, y, x + attributes.width, y + attributes.height};
  }

  // A right press on the icon; the menu's rectangle once it shows.
  platform::Rect OpenMenu(::Window icon) {
    const platform::Rect rect = ScreenRect(icon);
    platform_testing::XTestInput::MoveTo((rect.left + rect.right) / 2,
                                         (rect.top + rect.bottom) / 2);
    platform_testing::XTestInput::Press(3);
    platform_testing::XTestInput::Release(3);
    ::Window menu = 0;
    EXPECT_TRUE(WaitFor([&] { return (menu = ShownMenu()) != 0; })) << Log("launcher.log");
    if (!menu) return {};
    // Drawn, and so laid out: a press finds its items.
    EXPECT_TRUE(WaitFor([&] {
      platform_testing::WindowSnapshot shot;
      return platform_testing::CaptureWindow(menu, &shot) &&
             platform_testing::WindowSnapshot::Alpha(shot.At(shot.width / 2, shot.height / 2)) >
                 200;
    }));
    return ScreenRect(menu);
  }
  // The middle of the menu's |row|th item (the skin: 6 px of frame, then rows 36 px high).
  static void ClickItem(const platform::Rect& menu, int row) {
    platform_testing::XTestInput::ClickAt((menu.left + menu.right) / 2,
                                          menu.top + 6 + 36 * row + 18);
  }

  platform_testing::TrayerProcess trayer_;
};

TEST_F(LauncherTrayMenuTest, RightPressOpensTheMenuWhosePicksShowAndExit) {
  ASSERT_TRUE(platform_testing::XTestInput::Available());
  StartTrayer();
  // No session bus: the icon goes into the XEmbed tray.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_TRUE(WaitFor([] {
    const Atom tray = XInternAtom(XDisplay(), "_NET_SYSTEM_TRAY_S0", False);
    return XGetSelectionOwner(XDisplay(), tray) != 0;
  }));
  const pid_t pid = Start("launcher.log");
  ASSERT_TRUE(WaitForLog("launcher.log", "XEmbed system tray"));
  ASSERT_TRUE(WaitForLog("launcher.log", "first UI tick"));
  std::vector<::Window> icons;
  ASSERT_TRUE(WaitFor([&] { return (icons = TrayIcons()).size() == 1; })) << Log("launcher.log");
  const std::vector<platform::WindowHandle> windows =
      platform::FindWindowsWithOwnProp(kLauncherWindowProperty);
  ASSERT_EQ(windows.size(), 1u);
  const ::Window main = windows[0];

  // Hidden to the tray, then "open" from the icon's menu.
  ASSERT_TRUE(platform::PostWindowMessage(main, kMsgHideToTray, 0, 0));
  ASSERT_TRUE(WaitFor([&] { return !Viewable(main); }));
  const platform::Rect menu = OpenMenu(icons[0]);
  ASSERT_FALSE(menu.IsEmpty());
  // On the screen, beside the pointer at the icon.
  const platform::Rect icon = ScreenRect(icons[0]);
  const int screen_width = DisplayWidth(XDisplay(), DefaultScreen(XDisplay()));
  EXPECT_GE(menu.left, 0);
  EXPECT_LE(menu.right, screen_width);
  EXPECT_EQ(menu.right, (icon.left + icon.right) / 2);
  EXPECT_EQ(menu.top, (icon.top + icon.bottom) / 2);
  platform_testing::WindowSnapshot screen;
  ASSERT_TRUE(platform_testing::CaptureWindow(DefaultRootWindow(XDisplay()), &screen));
  EXPECT_TRUE(platform_testing::WritePng(
      screen, platform_testing::ScreenshotFolder("qm_launcher_process") + "/tray_menu.png"));
  const std::string before = Log("launcher.log");
  ClickItem(menu, 0);
  ASSERT_TRUE(WaitFor([&] { return Viewable(main) && ShownMenu() == 0; })) << Log("launcher.log");
  ASSERT_TRUE(WaitForLog("launcher.log", "main window message ShowMainWindow (0, 0)"));
  // No new check: nothing was started after the pick.
  EXPECT_EQ(Count(Log("launcher.log"), "check started"), Count(before, "check started"));

  // The window covers this small screen's tray: back to the tray. Escape and a press elsewhere
  // close the menu and pick nothing.
  ASSERT_TRUE(platform::PostWindowMessage(main, kMsgHideToTray, 0, 0));
  ASSERT_TRUE(WaitFor([&] { return !Viewable(main); }));
  OpenMenu(icons[0]);
  platform_testing::XTestInput::Key(XK_Escape);
  ASSERT_TRUE(WaitFor([] { return ShownMenu() == 0; }));
  OpenMenu(icons[0]);
  platform_testing::XTestInput::ClickAt(20, 400);
  ASSERT_TRUE(WaitFor([] { return ShownMenu() == 0; }));
  EXPECT_EQ(Count(Log("launcher.log"), "main window message ShowMainWindow"), 1);
  EXPECT_EQ(Log("launcher.log").find("ExitLauncher"), std::string::npos);

  // "exit" ends the launcher, and its icon leaves the tray.
  ClickItem(OpenMenu(icons[0]), 1);
  EXPECT_EQ(WaitForExit(pid), 0) << Log("launcher.log");
  EXPECT_NE(Log("launcher.log").find("main window message ExitLauncher"), std::string::npos);
  EXPECT_TRUE(WaitFor([] { return TrayIcons().empty(); }));
}

// Damaged input never leaves an invisible or silent launcher. A damaged placed skin package gives
// way to the built-in one; with nothing usable a plain message, which needs no skin, says so and
// the launcher ends with a non-zero status; damaged server settings are told in a box over the
// main window. Screenshots go to build/test-output/qm_launcher_process/.
class LauncherDamagedInputTest : public LauncherProcessTest {
 protected:
  // The exit status of a launcher that could show no main window.
  static constexpr int kExitNoUsableSkin = 3;

  static Display* XDisplay() { return platform::x11::XConnection::ForCurrentThread()->display(); }

  // The launcher's top-level windows on the screen (there is no window manager: the root's own
  // children), once one shows.
  std::vector<::Window> WaitForShownWindows() {
    std::vector<::Window> shown;
    WaitFor([&] {
      shown.clear();
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(XDisplay(), DefaultRootWindow(XDisplay()), &root, &parent, &children,
                      &count)) {
        return false;
      }
      for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(XDisplay(), children[i], &attributes) &&
            attributes.map_state == IsViewable && attributes.width >= 200) {
          shown.push_back(children[i]);
        }
      }
      if (children) XFree(children);
      return !shown.empty();
    });
    return shown;
  }

  // Keeps the window's picture for a reviewer; true when it shows more than one colour.
  static bool Shot(::Window window, const std::string& name) {
    platform_testing::WindowSnapshot shot;
    const std::string path =
        platform_testing::ScreenshotFolder("qm_launcher_process") + "/" + name + ".png";
    if (!platform_testing::CaptureWindowAs(window, path, &shot)) return false;
    for (std::uint32_t pixel : shot.pixels) {
      if (pixel != shot.pixels[0]) return true;
    }
    return false;
  }

  // The package as the build made it.
  static std::string BuiltPackage() { return ReadText(QM_RESOURCES_ZIP); }

  // Places |bytes| as "resources.zip" beside the launcher, with the update folder its copy goes
  // to.
  void PlacePackage(const std::string& bytes) {
    fs::create_directories(appDir_ / "update");
    std::ofstream(appDir_ / "resources.zip", std::ios::binary) << bytes;
  }

  // The launcher's copy with the package built into it overwritten: nothing of it opens.
  void DamageBuiltInPackage() {
    std::string binary = ReadText(appDir_ / "launcher");
    const std::string package = BuiltPackage();
    const size_t at = binary.find(package);
    ASSERT_NE(at, std::string::npos);
    std::fill_n(binary.begin() + static_cast<std::ptrdiff_t>(at), package.size(), '\0');
    std::ofstream(appDir_ / "launcher", std::ios::binary | std::ios::trunc) << binary;
  }
};

TEST_F(LauncherDamagedInputTest, TruncatedOrRandomPlacedPackageGivesWayToTheBuiltInOne) {
  const std::string built = BuiltPackage();
  std::string random(built.size(), '\0');
  std::mt19937 generator(11);
  for (char& c : random) c = static_cast<char>(generator());
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"truncated", built.substr(0, built.size() / 2)}, {"random", random}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlacePackage(c.bytes);
    const std::string log = std::string(c.name) + ".log";
    const pid_t pid = Start(log);
    ASSERT_TRUE(WaitForLog(log, "first UI tick"));
    EXPECT_NE(Log(log).find("launcher: resources.zip is not a readable zip package; the built-in "
                            "package is used"),
              std::string::npos)
        << Log(log);
    std::vector<platform::WindowHandle> windows;
    ASSERT_TRUE(WaitFor([&] {
      windows = platform::FindWindowsWithOwnProp(kLauncherWindowProperty);
      return windows.size() == 1 && WaitForShownWindows().size() == 1;
    })) << Log(log);
    EXPECT_TRUE(WaitFor([&] {
      return Shot(windows[0], std::string("damaged_package_") + c.name + "_main_window");
    }));
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitForExit(pid), 0) << Log(log);
  }
}

TEST_F(LauncherDamagedInputTest, NothingUsableShowsAPlainMessageAndEndsNonZero) {
  DamageBuiltInPackage();
  PlacePackage(BuiltPackage().substr(0, 1000));
  const pid_t pid = Start("launcher.log");
  ASSERT_TRUE(WaitForLog("launcher.log", "a plain message is shown"));
  const std::vector<::Window> shown = WaitForShownWindows();
  ASSERT_EQ(shown.size(), 1u) << Log("launcher.log");
  EXPECT_TRUE(WaitFor([&] { return Shot(shown[0], "nothing_usable_plain_message"); }));
  // Read, then closed with its button: the launcher ends instead of running without a window.
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(XDisplay(), shown[0], &attributes));
  ASSERT_TRUE(platform_testing::XTestInput::Available());
  // The button: 96 x 34 at the bottom right, inside 24 px and 20 px of padding.
  platform_testing::XTestInput::ClickAt(attributes.x + attributes.width - 24 - 48,
                                        attributes.y + attributes.height - 20 - 17);
  EXPECT_EQ(WaitForExit(pid), kExitNoUsableSkin) << Log("launcher.log");
}

// With the main window's skin malformed in the placed package and no built-in package to fall back
// on, the placed package's own box reports it. A signal while it shows ends the launcher with
// nothing of the box's window left behind (LeakSanitizer reads the heap at exit).
TEST_F(LauncherDamagedInputTest, SignalWhileTheSkinErrorBoxShowsLeaksNothing) {
  DamageBuiltInPackage();
  const fs::path built = QM_RESOURCES_ZIP;
  const fs::path placed = appDir_ / "resources.zip";
  fs::create_directories(appDir_ / "update");
  const std::string rewrite =
      "python3 -c \"import sys, zipfile\n"
      "src = zipfile.ZipFile(sys.argv[1])\n"
      "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as out:\n"
      "    for info in src.infolist():\n"
      "        data = src.read(info)\n"
      "        if info.filename.endswith('default/main/skin.xml'): data = b'not a skin'\n"
      "        out.writestr(info, data)\n\" '" +
      built.string() + "' '" + placed.string() + "'";
  ASSERT_EQ(std::system(rewrite.c_str()), 0);
  const pid_t pid = Start("launcher.log", {}, {"ASAN_OPTIONS=detect_leaks=1"});
  ASSERT_TRUE(WaitForLog("launcher.log", "the main window could not be created"));
  const std::vector<::Window> shown = WaitForShownWindows();
  ASSERT_EQ(shown.size(), 1u) << Log("launcher.log");
  EXPECT_TRUE(WaitFor([&] { return Shot(shown[0], "skin_error_box"); }));
  EXPECT_EQ(Log("launcher.log").find("a plain message is shown"), std::string::npos);
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid), kExitNoUsableSkin) << Log("launcher.log");
  EXPECT_EQ(Log("launcher.log").find("LeakSanitizer"), std::string::npos) << Log("launcher.log");
}

TEST_F(LauncherDamagedInputTest, DamagedServerSettingsAreToldInTheWindow) {
  fs::create_directories(appDir_ / "save");
  std::ofstream(appDir_ / "save" / "setting.json", std::ios::binary) << "\x01garbage{";
  const pid_t pid = Start("launcher.log");
  ASSERT_TRUE(WaitForLog("launcher.log", "first UI tick"));
  EXPECT_EQ(Count(Log("launcher.log"), "setting.json is not a JSON object ("), 1)
      << Log("launcher.log");
  EXPECT_EQ(Count(Log("launcher.log"), "left as it is, the built-in servers are used"), 1);
  const std::vector<platform::WindowHandle> main =
      platform::FindWindowsWithOwnProp(kLauncherWindowProperty);
  ASSERT_EQ(main.size(), 1u);
  std::vector<::Window> boxes;
  ASSERT_TRUE(WaitFor([&] {
    boxes.clear();
    for (::Window window : WaitForShownWindows()) {
      if (window != main[0]) boxes.push_back(window);
    }
    return boxes.size() == 1;
  })) << Log("launcher.log");
  EXPECT_TRUE(WaitFor([&] { return Shot(boxes[0], "damaged_server_settings_notice"); }));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid), 0) << Log("launcher.log");
}

// A game file that cannot run, started by a click on the main button: the launcher tells the
// player in a notice over its window, which stays shown, logs the reason once and reports no
// game start. Screenshots in build/test-output/qm_launcher_process_test/game-start-failed/.
TEST_F(LauncherProcessTest, AGameThatCannotRunIsToldAndTheLauncherStays) {
  const std::string notAProgram = "a game file that is no program\n";
  ServeDemo([&](const fs::path& content) {
    // The server's game: its map names the file as it is, so the install takes it.
    std::ofstream(content / "game" / "DRUV.exe", std::ios::binary) << notAProgram;
    Json::Value map;
    std::string errors;
    ASSERT_TRUE(ParseJson(ReadText(content / "game" / "version_map.txt"), map, errors)) << errors;
    map["list"]["DRUV.exe"]["md5"] = Md5Hex(notAProgram);
    map["list"]["DRUV.exe"]["size"] = static_cast<int>(notAProgram.size());
    std::ofstream(content / "game" / "version_map.txt") << map.toStyledString();
  });
  launcher_testing::SkinLayout skin;
  const auto mainButton = skin.Find("main/skin.xml", "btn_game");
  const auto confirm = skin.Find("msgbox/skin.xml", "btn_yes", [](ui::Window& box) {
    if (auto* yes = box.FindControlByName(L"btn_yes")) yes->SetVisible(true);
  });
  ASSERT_TRUE(mainButton && confirm);
  launcher_testing::Screenshots book("qm_launcher_process_test", "game-start-failed");
  // No runner: the launcher runs the game file itself.
  const pid_t pid =
      Start("launcher.log", {}, {"QLM_GAME_RUNNER=", "QM_EXTRA_CA_FILE=" + servers_.caFile()});
  ASSERT_TRUE(WaitForLog("launcher.log", "first UI tick"));
  ASSERT_TRUE(WaitForLauncherCheck()) << Log("launcher.log");
  const platform::WindowHandle window = launcher_testing::MainWindow();
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(WaitFor([&] { return platform::IsWindowVisible(window); }));
  book.Shot(window, "01-before-the-click");
  // DOWNLOAD installs the game and then starts it.
  ASSERT_TRUE(launcher_testing::ClickUntil(window, mainButton, [&] {
    return !servers_.RequestsFor("/game/version_map.txt").empty();
  })) << Log("launcher.log");
  platform::WindowHandle notice = 0;
  ASSERT_TRUE(WaitFor([&] { return (notice = launcher_testing::Shown("MsgBox")) != 0; }))
      << Log("launcher.log");
  book.DialogShot(notice, "02-the-notice");
  book.Shot(window, "03-the-window-behind-it");
  const std::string log = Log("launcher.log");
  // The reason: the kernel would not execute it (not executable, or no program format it knows).
  EXPECT_EQ(Count(log, "game start failed: cannot start "), 1) << log;
  EXPECT_EQ(Count(log, "DRUV.exe: Permission denied") + Count(log, "DRUV.exe: Exec format error"),
            1)
      << log;
  // Never stepped aside for a game that is not there.
  EXPECT_EQ(Count(log, "message HideToTray"), 0) << log;
  EXPECT_TRUE(platform::IsWindowVisible(window));
  // The player confirms the notice and is back at the launcher.
  ASSERT_TRUE(launcher_testing::ClickUntil(notice, confirm,
                                           [] { return launcher_testing::Shown("MsgBox") == 0; }));
  EXPECT_TRUE(platform::IsWindowVisible(window));
  book.Shot(window, "04-after-the-notice");
  // The reports queued with the click went out; none says the game was started.
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& request : servers_.RequestsFor("/track/json_track")) {
      if (request.body.find("install") != std::string::npos) return true;
    }
    return false;
  })) << Log("launcher.log");
  for (const auto& request : servers_.RequestsFor("/track/json_track")) {
    EXPECT_EQ(request.body.find("rungame"), std::string::npos) << request.body;
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid), 0) << Log("launcher.log");
}

// A game folder that refuses writing (a read-only file system: run as root, the tests cannot make
// a folder refuse by its mode), whose path has blanks: the error box the player sees names the
// folder whole and why, and the log says it once with the errno. Screenshots in
// build/test-output/qm_launcher_process_test/unwritable-game-folder/.
TEST_F(LauncherProcessTest, AGameFolderThatCannotBeWrittenIsToldWithItsWholePath) {
  ServeDemo();
  const fs::path game = appDir_ / "Quellmarch Game";
  fs::create_directories(game);
  if (!testing_support::kPrivateMounts ||
      mount("tmpfs", game.c_str(), "tmpfs", MS_RDONLY, "size=65536") != 0) {
    GTEST_SKIP() << "no read-only tmpfs can be mounted here";
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{game};
  launcher_testing::Screenshots book("qm_launcher_process_test", "unwritable-game-folder");
  const pid_t pid = Start("launcher.log", {}, {"QM_EXTRA_CA_FILE=" + servers_.caFile()});
  ASSERT_TRUE(WaitForLog("launcher.log", "first UI tick"));
  ASSERT_TRUE(WaitForLauncherCheck()) << Log("launcher.log");
  const platform::WindowHandle window = launcher_testing::MainWindow();
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(PressMainButtonUntilTheGameCheckRuns(window, /*launch=*/false));
  platform::WindowHandle box = 0;
  ASSERT_TRUE(WaitFor([&] { return (box = launcher_testing::Shown("MsgBox")) != 0; }))
      << Log("launcher.log");
  book.DialogShot(box, "01-the-error-box");
  book.Shot(window, "02-the-window-behind-it");
  const std::string log = Log("launcher.log");
  EXPECT_EQ(Count(log, "update: cannot write "), 1) << log;
  EXPECT_EQ(Count(log, "update: cannot write " + game.string() + "/tmp_version_map.txt in " +
                           game.string() + " (Read-only file system, errno 30)"),
            1)
      << log;
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid), 0) << Log("launcher.log");
}

// An update that fails with a file in the way of a game file (a folder the player made): one box,
// and no second check. The update stays unfinished, which the main window goes on with by itself
// while no error is marked shown; the error state came in a moment before its mark, and the
// window's refresh in that moment started a second check under the first box, failing again with
// a second box. The shown boxes are counted for some seconds after the first. Screenshots in
// build/test-output/qm_launcher_process_test/one-failure-one-box/.
TEST_F(LauncherProcessTest, AFailedUpdateShowsOneBoxAndChecksNoMore) {
  ServeDemo();
  const fs::path game = appDir_ / "Quellmarch Game";
  fs::create_directories(game / "DRUV_Data" / "StreamingAssets" / "readme.txt" / "the player's");
  launcher_testing::Screenshots book("qm_launcher_process_test", "one-failure-one-box");
  const pid_t pid = Start("launcher.log", {}, {"QM_EXTRA_CA_FILE=" + servers_.caFile()});
  ASSERT_TRUE(WaitForLog("launcher.log", "first UI tick"));
  ASSERT_TRUE(WaitForLauncherCheck()) << Log("launcher.log");
  const platform::WindowHandle window = launcher_testing::MainWindow();
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(PressMainButtonUntilTheGameCheckRuns(window, /*launch=*/false));
  // The boxes on the screen: every viewable top-level window but the main one.
  auto boxes = [&] {
    std::vector<::Window> shown;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Display* display = launcher_testing::XDisplay();
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
      return shown;
    }
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (children[i] != window && XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable) {
        shown.push_back(children[i]);
      }
    }
    if (children) XFree(children);
    return shown;
  };
  ASSERT_TRUE(WaitFor([&] { return !boxes().empty(); })) << Log("launcher.log");
  EXPECT_TRUE(fs::exists(game / "tmp_version_map.txt")) << "the update is left unfinished";
  const size_t checks = servers_.WaitForRequestsFor("/game/version_map.txt", 1).size();
  // A second check came 0.7 to 5 s after the first failure.
  size_t most = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (std::chrono::steady_clock::now() < until) {
    most = std::max(most, boxes().size());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::vector<::Window> shown = boxes();
  ASSERT_FALSE(shown.empty());
  book.DialogShot(shown.front(), "01-the-box");
  book.Shot(window, "02-the-window-behind-it");
  EXPECT_EQ(most, 1u) << Log("launcher.log");
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_EQ(servers_.RequestsFor("/game/version_map.txt").size(), checks)
      << "a second check started by itself";
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid), 0) << Log("launcher.log");
}

using testing_support::SmallDisk;

// Every local file that can be damaged, at start-up and during an install: with each row's
// damage in place the launcher shows its main window (kept as a screenshot), says once what it
// found, loses no file, installs the game where the row asks it to, and ends cleanly.
// Screenshots go to build/test-output/qm_launcher_process/damaged_files/.
class LauncherDamagedFilesTest;

struct DamagedFilesCase {
  const char* name;
  bool install;  // the demo's servers run and the main button installs the game
  std::function<void(LauncherDamagedFilesTest&)> damage;
  const char* told;  // in exactly one line of the launcher's log; null for none
  const char* kept;  // below the launcher's folder: still there at the end; null for none
  enum class Full { kNo, kUpdateFolder, kGameFolder } full = Full::kNo;
};

void PrintTo(const DamagedFilesCase& c, std::ostream* out) { *out << c.name; }

class LauncherDamagedFilesTest : public LauncherProcessTest,
                                 public ::testing::WithParamInterface<DamagedFilesCase> {
 public:
  fs::path App(const std::string& relative) const { return appDir_ / relative; }
  fs::path Game() const { return appDir_ / "Quellmarch Game"; }
  fs::path Served(const std::string& relative) const { return content_ / "game" / relative; }

  void Fifo(const std::string& relative) {
    fs::create_directories(App(relative).parent_path());
    ASSERT_EQ(mkfifo(App(relative).c_str(), 0600), 0) << relative;
  }
  void Folder(const std::string& relative) { fs::create_directories(App(relative) / "inside"); }
  void Bytes(const std::string& relative, const std::string& bytes,
             fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(App(relative).parent_path());
    std::ofstream(App(relative), std::ios::binary) << bytes;
    fs::permissions(App(relative), perms);
  }
  static std::string Random(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  }
  // A partial download of the served game file at |relative| in the update folder, with
  // |record| as its resume record.
  void PartialDownload(const std::string& relative, const std::string& record) {
    const std::string served = ReadText(Served(relative));
    Bytes("update/game/" + relative, served.substr(0, served.size() / 2));
    Bytes("update/records/game/" + relative, record);
  }

 protected:
  // The window, once it shows, for a reviewer.
  void Shoot(platform::WindowHandle window, const std::string& name) {
    const std::string path = platform_testing::ScreenshotFolder("qm_launcher_process") +
                             "/damaged_files/" + name + ".png";
    fs::create_directories(fs::path(path).parent_path());
    platform_testing::WindowSnapshot shot;
    EXPECT_TRUE(WaitFor([&] {
      if (!platform_testing::CaptureWindowAs(window, path, &shot)) return false;
      return std::any_of(shot.pixels.begin(), shot.pixels.end(),
                         [&](std::uint32_t pixel) { return pixel != shot.pixels[0]; });
    })) << name;
  }
  // What the game's install has still to write into the update folder: the served map's sizes
  // less the bytes of each file that reached the folder's disk.
  int64_t BytesLeftToWrite() {
    Json::Value map;
    std::string errors;
    if (!ParseJson(ReadText(Served("version_map.txt")), map, errors)) return -1;
    int64_t left = 0;
    for (const std::string& path : map["list"].getMemberNames()) {
      const int64_t size = map["list"][path]["size"].asInt64();
      left += size - std::min(size, testing_support::WrittenPrefix(App("update/game/" + path)));
    }
    return left;
  }
  bool GameInstalled() {
    return ReadText(Game() / "version_map.txt") == ReadText(Served("version_map.txt")) &&
           ReadText(Game() / "DRUV_Data/globalgamemanagers") ==
               ReadText(Served("DRUV_Data/globalgamemanagers"));
  }
};

TEST_P(LauncherDamagedFilesTest, ShowsItsWindowSaysOnceAndLosesNothing) {
  const DamagedFilesCase& c = GetParam();
  if (c.install) ServeDemo();
  SmallDisk disk;
  if (c.full != DamagedFilesCase::Full::kNo) {
    // Room for the map and the first files, not for the 256 KiB one.
    const fs::path place = c.full == DamagedFilesCase::Full::kGameFolder ? Game() : App("update");
    if (!disk.Mount(place, 192 * 1024)) GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  c.damage(*this);
  // A browser the row's damage lets start writes its profile below this home, not the real one.
  std::vector<std::string> variables = {"HOME=" + (temp_.path() / "home").string()};
  if (c.install) variables.push_back("QM_EXTRA_CA_FILE=" + servers_.caFile());
  const pid_t pid = Start("launcher.log", {}, variables);
  ASSERT_TRUE(WaitForLog("launcher.log", "first UI tick"));
  std::vector<platform::WindowHandle> main;
  ASSERT_TRUE(WaitFor([&] {
    main = platform::FindWindowsWithOwnProp(kLauncherWindowProperty);
    return main.size() == 1 && platform::IsWindowVisible(main[0]);
  })) << Log("launcher.log");
  Shoot(main[0], std::string(c.name) + "_main_window");

  if (c.install) {
    ASSERT_TRUE(WaitForLauncherCheck()) << Log("launcher.log");
    ASSERT_TRUE(PressMainButtonUntilTheGameCheckRuns(main[0], /*launch=*/false));
    if (c.full != DamagedFilesCase::Full::kNo) {
      platform::WindowHandle box = 0;
      ASSERT_TRUE(WaitFor([&] { return (box = launcher_testing::Shown("MsgBox")) != 0; }))
          << Log("launcher.log");
      // Before its first frame the box's drawable holds what lay below it.
      EXPECT_TRUE(launcher_testing::DialogPainted(box));
      Shoot(box, std::string(c.name) + "_box");
      // One line for each check that met the full disk: the presses above may have started a
      // second before the first's request was logged, and it meets the same disk.
      EXPECT_TRUE(WaitFor([&] {
        const size_t told =
            static_cast<size_t>(Count(Log("launcher.log"), "no room on the disk of"));
        return told >= 1 && servers_.RequestsFor("/game/version_map.txt").size() == told;
      })) << Log("launcher.log");
      if (c.full == DamagedFilesCase::Full::kUpdateFolder) {
        // The box asks for the room the install still needs: the bytes that did not reach the
        // disk, each check's line the same.
        const std::string left = " " + std::to_string(BytesLeftToWrite()) + " bytes still to write";
        EXPECT_EQ(Count(Log("launcher.log"), left),
                  Count(Log("launcher.log"), "no room on the disk of"))
            << left << "\n"
            << Log("launcher.log");
      }
      // The player makes room and tries again: the install goes on from where it stopped.
      ASSERT_TRUE(disk.Grow(64 * 1024 * 1024));
      servers_.ClearRequests();
      ASSERT_TRUE(PressMainButtonUntilTheGameCheckRuns(main[0], /*launch=*/false));
    }
    EXPECT_TRUE(WaitFor([&] { return GameInstalled(); }))
        << Log("launcher.log") << "\ndltrace.log:\n"
        << ReadText(App("save/dltrace.log"));
  }
  if (c.told) {
    EXPECT_EQ(Count(Log("launcher.log"), c.told), 1) << Log("launcher.log");
  }
  if (c.kept) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(App(c.kept)))) << c.kept;
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid), 0) << Log("launcher.log");
}

using T = LauncherDamagedFilesTest;
using Full = DamagedFilesCase::Full;
const std::string kNotSettings = "\x01\x02 not settings";
const fs::perms kNoAccess = fs::perms::none;

INSTANTIATE_TEST_SUITE_P(
    Table, LauncherDamagedFilesTest,
    ::testing::Values(
        // At start-up: a FIFO nobody writes where a file is read or written.
        DamagedFilesCase{"EnvConfigFifo", false, [](T& t) { t.Fifo("save/EnvConfig.json"); },
                         "EnvConfig.json is not a file (a FIFO)", "save/EnvConfig.json.unreadable"},
        DamagedFilesCase{"LogFifo", false, [](T& t) { t.Fifo("save/Log.json"); },
                         "Log.json is not a file (a FIFO)", "save/Log.json.unreadable"},
        DamagedFilesCase{"SettingFifo", false, [](T& t) { t.Fifo("save/setting.json"); },
                         "setting.json is not a file (a FIFO)", "save/setting.json"},
        DamagedFilesCase{"GidFifo", false, [](T& t) { t.Fifo("save/gid.txt"); },
                         "gid.txt is not a file (a FIFO)", "save/gid.txt"},
        DamagedFilesCase{"ResourcesFifo", false, [](T& t) { t.Fifo("resources.zip"); },
                         "resources.zip is not a file (a FIFO)", "resources.zip"},
        DamagedFilesCase{"GameMapFifo", false,
                         [](T& t) { t.Fifo("Quellmarch Game/version_map.txt"); }, nullptr,
                         "Quellmarch Game/version_map.txt"},
        DamagedFilesCase{"TraceFifo", false, [](T& t) { t.Fifo("save/dltrace.log"); },
                         "dltrace.log cannot be written", "save/dltrace.log"},
        DamagedFilesCase{"BrowserPathFifo", false, [](T& t) { t.Fifo("cef/browser_path"); },
                         nullptr, "cef/browser_path"},
        // The installer's files: garbage, a folder, no access.
        DamagedFilesCase{"ExtraConfigGarbage", false,
                         [](T& t) { t.Bytes("save/extra_config.txt", kNotSettings); },
                         "extra_config.txt is not a JSON object", "save/extra_config.txt"},
        DamagedFilesCase{"ExtraConfigFolder", false,
                         [](T& t) { t.Folder("save/extra_config.txt"); },
                         "extra_config.txt is not a file (a folder)", "save/extra_config.txt"},
        DamagedFilesCase{"ExtraConfigMode000", false,
                         [](T& t) { t.Bytes("save/extra_config.txt", kNotSettings, kNoAccess); },
                         "extra_config.txt is", "save/extra_config.txt"},
        DamagedFilesCase{"GidGarbage", false, [](T& t) { t.Bytes("save/gid.txt", kNotSettings); },
                         "gid.txt is not a channel name", "save/gid.txt"},
        DamagedFilesCase{"GidFolder", false, [](T& t) { t.Folder("save/gid.txt"); },
                         "gid.txt is not a file (a folder)", "save/gid.txt"},
        DamagedFilesCase{"GidMode000", false,
                         [](T& t) { t.Bytes("save/gid.txt", kNotSettings, kNoAccess); },
                         "gid.txt is", "save/gid.txt"},
        DamagedFilesCase{"GidBinary4KiB", false,
                         [](T& t) { t.Bytes("save/gid.txt", T::Random(4096, 9)); },
                         "gid.txt is not a channel name", "save/gid.txt"},
        // During an install: damaged maps, resume records that are cut short, garbage or lying.
        DamagedFilesCase{
            "GameMapTruncated", true,
            [](T& t) {
              t.Bytes("Quellmarch Game/version_map.txt",
                      launcher_testing::ReadText(t.Served("version_map.txt")).substr(0, 40));
            },
            "Quellmarch Game/version_map.txt is damaged", nullptr},
        DamagedFilesCase{"LauncherMapTruncated", true,
                         [](T& t) { t.Bytes("launcher_version_map.txt", "{\"version\": \"1.0"); },
                         "launcher_version_map.txt is damaged", "launcher_version_map.txt"},
        DamagedFilesCase{
            "RecordTruncated", true,
            [](T& t) { t.PartialDownload("DRUV_Data/globalgamemanagers", "{\"md5\":\""); },
            "records/game/DRUV_Data/globalgamemanagers is damaged", nullptr},
        DamagedFilesCase{
            "RecordGarbage", true,
            [](T& t) { t.PartialDownload("DRUV_Data/globalgamemanagers", T::Random(300, 4)); },
            "records/game/DRUV_Data/globalgamemanagers is damaged", nullptr},
        DamagedFilesCase{
            "RecordLying", true,
            [](T& t) {
              // Claims the first half is on disk; the bytes there are another
              // file's.
              const std::string served =
                  launcher_testing::ReadText(t.Served("DRUV_Data/globalgamemanagers"));
              t.Bytes("update/game/DRUV_Data/globalgamemanagers", T::Random(served.size() / 2, 8));
              t.Bytes("update/records/game/DRUV_Data/globalgamemanagers",
                      "{\"md5\":\"" + Md5Hex(served) + "\",\"infoList\":[{\"index\":0,\"begin\":" +
                          std::to_string(served.size() / 2) +
                          ",\"end\":" + std::to_string(served.size() - 1) + "}]}");
            },
            "did not match its MD5 after resuming from its record", nullptr},
        // A disk that fills: the update folder's during the download, the game folder's during
        // the apply.
        DamagedFilesCase{"DiskFullDuringDownload", true, [](T&) {}, nullptr, nullptr,
                         Full::kUpdateFolder},
        DamagedFilesCase{"DiskFullDuringApply", true, [](T&) {}, nullptr, nullptr,
                         Full::kGameFolder}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
