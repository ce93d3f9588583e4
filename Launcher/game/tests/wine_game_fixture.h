#pragma once

// The wine suites' common ground: a private display with a window manager, the prefix, a game
// folder whose "DRUV.exe" is the Windows stand-in with wine its runner, the stand-in's log and
// command file; for the suites that talk to the game, a main window of the launcher's kind on
// the launcher's threads; and another program of the prefix beside the game.

// gtest first: Xlib's macros must not meet gtest's names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "Launcher/game/game_process.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/tests/two_threads.h"
#include "Launcher/game/tests/wine_prefix.h"
#include "Launcher/game/window_messenger.h"
#include "base/files/file_io.h"
#include "base/files/scoped_fd.h"
#include "platform/native_window.h"
#include "platform/testing/private_x_server.h"
#include "testing/temp_dir.h"

namespace game_testing {

// How long the suites wait for what a program under wine does: a cold wine is slow.
constexpr auto kWinePatience = std::chrono::seconds(60);

inline int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// This prefix's processes whose command line names |word|. Read whole, not through a stream
// iterator: a process that ends while it is read fails the read (ESRCH), which one throws from.
inline std::vector<pid_t> ProcessesNaming(const std::string& word) {
  std::vector<pid_t> found;
  for (const pid_t pid : WinePrefixProcesses()) {
    std::string command;
    base::ReadFileToString("/proc/" + std::to_string(pid) + "/cmdline", command);
    if (command.find(word) != std::string::npos) found.push_back(pid);
  }
  return found;
}

// Another program of the prefix (tests/game_flood/) in one of its modes: run through wine with a
// pipe as its stdin, which it may wait on (it holds what it made until its stdin ends), and its
// lines in a file.
class PrefixProgram {
 public:
  PrefixProgram() = default;
  PrefixProgram(const PrefixProgram&) = delete;
  PrefixProgram& operator=(const PrefixProgram&) = delete;
  ~PrefixProgram() { End(); }

  bool Start(const std::filesystem::path& output, const std::string& mode, int amount) {
    output_ = output;
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) return false;
    const std::string program = QM_BINARY_DIR "/Launcher/game/qm_game_flood_windows.exe";
    const std::string count = std::to_string(amount);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      dup2(input[0], STDIN_FILENO);
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, STDOUT_FILENO);
      execlp("wine", "wine", program.c_str(), mode.c_str(), count.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(input[0]);
    stdin_.reset(input[1]);
    return pid_ > 0;
  }
  std::string Output() const { return ReadGameLog(output_); }
  bool WaitToSay(const std::string& what, std::chrono::seconds limit = kWinePatience) {
    return WaitUntil([&] { return Output().find(what) != std::string::npos; }, limit);
  }
  // Lets a registering program go: its windows end with it.
  bool End() {
    stdin_.reset();
    if (pid_ <= 0) return true;
    const bool ended =
        WaitUntil([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, kWinePatience);
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    return ended;
  }

 private:
  std::filesystem::path output_;
  base::ScopedFd stdin_;
  pid_t pid_ = -1;
};

// The game folder with the stand-in, under wine on a private display. A suite's TearDown ends
// the game (EndGame), then wine's server (EndWineServer), with its own clean-up around them.
class WineGameTest : public ::testing::Test {
 protected:
  // One prefix for the whole run (wineboot takes tens of seconds and the prefix is large): made
  // in the build folder by the first suite that needs it, under a lock, and kept for later runs.
  static void SetUpTestSuite() { UseWinePrefix(); }
  static void TearDownTestSuite() { EndWinePrefix(); }

  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ASSERT_TRUE(server_.Start(/*window_manager=*/true));
    ASSERT_TRUE(PrepareWinePrefix());
    gameFolder_ = runtime_.path() / "game";
    std::filesystem::create_directories(gameFolder_);
    // The Windows stand-in is the game's "DRUV.exe", and wine its runner: the guard gives a
    // Windows program the bridge.
    std::filesystem::copy_file(QM_BINARY_DIR "/Launcher/game/qm_fake_game_windows.exe",
                               gameFolder_ / kGameExecutable);
    setenv("QLM_GAME_RUNNER", "wine", 1);
    logPath_ = runtime_.path() / "game.log";
    commandsPath_ = runtime_.path() / "commands";
    std::ofstream(commandsPath_).flush();
    setenv("QLM_FAKE_GAME_LOG", logPath_.c_str(), 1);
    setenv("QLM_FAKE_GAME_COMMANDS", commandsPath_.c_str(), 1);
  }

  void EndGame() {
    Tell("exit");
    WaitUntil([] { return !IsGameRunning(); }, std::chrono::seconds(20));
  }
  void EndWineServer() {
    std::system("wineserver -k >/dev/null 2>&1");
    WaitUntil([] { return !IsGameRunning(); }, std::chrono::seconds(20));
  }

  // The launcher's start of the game: through the game guard, wine its runner.
  bool StartGame() {
    return StartGameProcess(GameRunnerFromEnvironment(), gameFolder_.wstring(), "md5", "", L"", 0);
  }
  // Waits for the first start's window, once more in a prefix started anew where wine gave the
  // cold one a desktop of no process.
  bool FirstWindow(const std::function<bool()>& start) {
    return start() && AwaitGameWindow(
                          logPath_, [] { return !IsGameRunning(); }, start, kWinePatience);
  }
  bool StartGameWithItsWindow() {
    return FirstWindow([this] { return StartGame(); });
  }
  std::string GameLog() { return ReadGameLog(logPath_); }
  void Tell(const std::string& command) {
    std::ofstream(commandsPath_, std::ios::app) << command << "\n";
  }
  bool WaitForGame(const std::string& line, int count = 1,
                   std::chrono::seconds limit = kWinePatience) {
    return WaitUntil([&] { return Count(GameLog(), line) >= count; }, limit);
  }

  testing_support::ScopedTempDir runtime_;
  platform_testing::PrivateXServer server_;
  std::filesystem::path gameFolder_;
  std::filesystem::path logPath_;
  std::filesystem::path commandsPath_;
};

// The game beside a main window of the launcher's kind on the launcher's threads, its messages
// to the window handled by a |StandIn| (a platform::WindowDelegate made from the messenger).
template <typename StandIn>
class WineMainWindowTest : public WineGameTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WineGameTest::SetUp());
    ASSERT_TRUE(threads_.Start());
    mainWindow_ = threads_.RunOn(kMainThreadId, [this] {
      platform::NativeWindowOptions options;
      options.window_class = "Launcher";
      window_.Create(options, &standIn_);
      messenger_.SetMainWindow(window_.handle());
      return window_.handle();
    });
    ASSERT_NE(mainWindow_, 0u);
  }

  void TearDown() override {
    EndCapture();
    EndGame();
    EndWineServer();
    threads_.RunOn(kMainThreadId, [this] {
      messenger_.SetMainWindow(0);
      window_.Destroy();
      return 0;
    });
    threads_.Stop();
    unsetenv("QLM_GAME_RUNNER");
    unsetenv("QLM_FAKE_GAME_SILENT");
  }

  // The launcher's log from here on: this process's, the guard's and the bridge's output (they
  // inherit it), as a player's launcher keeps it.
  void CaptureLog() {
    logCopy_ = runtime_.path() / "launcher.log";
    savedStderr_ = dup(STDERR_FILENO);
    const int file = open(logCopy_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDERR_FILENO);
    close(file);
  }
  std::string CapturedLog() { return ReadGameLog(logCopy_); }
  void EndCapture() {
    if (savedStderr_ < 0) return;
    dup2(savedStderr_, STDERR_FILENO);
    close(savedStderr_);
    savedStderr_ = -1;
    std::cerr << "the launcher's log while captured:\n" << CapturedLog().substr(0, 20000);
  }

  TwoThreads threads_;
  WindowMessenger messenger_;
  StandIn standIn_{messenger_};
  platform::NativeWindow window_;
  platform::WindowHandle mainWindow_ = 0;
  std::filesystem::path logCopy_;
  int savedStderr_ = -1;
};

}  // namespace game_testing
