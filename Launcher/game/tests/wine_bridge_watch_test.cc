// The game bridge as the launcher's main window would be, under real wine with the Windows
// stand-in game: the launcher takes over a game whose guard was killed without anyone asking,
// another program of the prefix cannot lock the game out of the launcher's list, and close
// messages from a program never end the bridge.

// gtest first: Xlib's macros must not meet gtest's names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/game/game_guard/game_tree_record.h"
#include "Launcher/game/game_process.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/tests/two_threads.h"
#include "Launcher/game/tests/wine_prefix.h"
#include "Launcher/game/window_messenger.h"
#include "base/files/file_io.h"
#include "base/files/scoped_fd.h"
#include "platform/bridged_windows.h"
#include "platform/native_window.h"
#include "platform/testing/private_x_server.h"
#include "platform/window_constants.h"
#include "platform/window_messages.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using game_testing::ReadGameLog;
using game_testing::TwoThreads;
using game_testing::WaitUntil;

constexpr auto kPatience = std::chrono::seconds(60);
constexpr char kPingAnswer[] = "received 2532 0 0";

// The main window's part for the game: registrations, pings, and the closes it is asked for.
class MainWindowStandIn : public platform::WindowDelegate {
 public:
  explicit MainWindowStandIn(WindowMessenger& messenger) : messenger_(messenger) {}
  platform::LResult OnWindowMessage(platform::MessageId id, platform::WParam /*wparam*/,
                                    platform::LParam lparam) override {
    if (id == kMsgGameRegister) {
      messenger_.gameWindows().Register(static_cast<platform::WindowHandle>(lparam));
    } else if (id == kMsgGamePing) {
      messenger_.AnswerGame(id, [this] { messenger_.NotifyGame(kMsgGamePing, 0, 0); });
    } else if (id == platform::WM_CLOSE) {
      ++closes;
    }
    return 0;
  }
  std::atomic<int> closes{0};

 private:
  WindowMessenger& messenger_;
};

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The prefix's processes whose command line names |word|.
std::vector<pid_t> ProcessesNaming(const std::string& word) {
  std::vector<pid_t> found;
  for (const pid_t pid : game_testing::WinePrefixProcesses()) {
    std::string command;
    base::ReadFileToString("/proc/" + std::to_string(pid) + "/cmdline", command);
    if (command.find(word) != std::string::npos) found.push_back(pid);
  }
  return found;
}

// Another program of the prefix (tests/game_flood/) in one of its modes, its lines in a file;
// it holds what it made until its stdin ends.
class PrefixProgram {
 public:
  bool Start(const fs::path& output, const std::string& mode, int amount) {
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
  bool WaitToSay(const std::string& what) {
    return WaitUntil([&] { return Output().find(what) != std::string::npos; }, kPatience);
  }
  bool End() {
    stdin_.reset();
    if (pid_ <= 0) return true;
    const bool ended =
        WaitUntil([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, kPatience);
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    return ended;
  }
  ~PrefixProgram() { End(); }

 private:
  fs::path output_;
  base::ScopedFd stdin_;
  pid_t pid_ = -1;
};

class WineBridgeWatchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { game_testing::UseWinePrefix(); }
  static void TearDownTestSuite() { game_testing::EndWinePrefix(); }

  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ASSERT_TRUE(server_.Start(/*window_manager=*/true));
    ASSERT_TRUE(game_testing::PrepareWinePrefix());
    gameFolder_ = runtime_.path() / "game";
    fs::create_directories(gameFolder_);
    fs::copy_file(QM_BINARY_DIR "/Launcher/game/qm_fake_game_windows.exe",
                  gameFolder_ / kGameExecutable);
    setenv("QLM_GAME_RUNNER", "wine", 1);
    logPath_ = runtime_.path() / "game.log";
    commandsPath_ = runtime_.path() / "commands";
    std::ofstream(commandsPath_).flush();
    setenv("QLM_FAKE_GAME_LOG", logPath_.c_str(), 1);
    setenv("QLM_FAKE_GAME_COMMANDS", commandsPath_.c_str(), 1);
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
    Tell("exit");
    WaitUntil([] { return !IsGameRunning(); }, std::chrono::seconds(20));
    std::system("wineserver -k >/dev/null 2>&1");
    WaitUntil([] { return !IsGameRunning(); }, std::chrono::seconds(20));
    threads_.RunOn(kMainThreadId, [this] {
      messenger_.SetMainWindow(0);
      window_.Destroy();
      return 0;
    });
    threads_.Stop();
    unsetenv("QLM_GAME_RUNNER");
    unsetenv("QLM_FAKE_GAME_SILENT");
  }

  bool StartGame() {
    return StartGameProcess(GameRunnerFromEnvironment(), gameFolder_.wstring(), "md5", "", L"", 0);
  }
  bool StartGameWithItsWindow() {
    return StartGame() && game_testing::AwaitGameWindow(
                              logPath_, [] { return !IsGameRunning(); },
                              [this] { return StartGame(); }, kPatience);
  }
  std::string GameLog() { return ReadGameLog(logPath_); }
  void Tell(const std::string& command) {
    std::ofstream(commandsPath_, std::ios::app) << command << "\n";
  }
  bool WaitForGame(const std::string& line, int count = 1, std::chrono::seconds limit = kPatience) {
    return WaitUntil([&] { return Count(GameLog(), line) >= count; }, limit);
  }
  // The game's window as the launcher names it behind the bridge.
  platform::WindowHandle GameWindow() {
    const std::string log = GameLog();
    const size_t at = log.find(game_testing::kGameWindowLine);
    if (at == std::string::npos) return 0;
    return platform::kBridgedWindowTag |
           std::stoull(log.substr(at + std::string(game_testing::kGameWindowLine).size()));
  }
  std::vector<platform::WindowHandle> Listed() { return messenger_.gameWindows().Snapshot(); }
  bool Lists(platform::WindowHandle window) {
    const auto listed = Listed();
    return std::find(listed.begin(), listed.end(), window) != listed.end();
  }

  // The launcher's log from here on, the guard's and the bridge's output in it.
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

  testing_support::ScopedTempDir runtime_;
  platform_testing::PrivateXServer server_;
  TwoThreads threads_;
  WindowMessenger messenger_;
  MainWindowStandIn standIn_{messenger_};
  platform::NativeWindow window_;
  platform::WindowHandle mainWindow_ = 0;
  fs::path gameFolder_;
  fs::path logPath_;
  fs::path commandsPath_;
  fs::path logCopy_;
  int savedStderr_ = -1;
};

// The game's guard is killed and nobody asks the launcher anything: the lost bridge is the sign,
// and a new guard takes the game over, so the game's pings are answered again within seconds.
TEST_F(WineBridgeWatchTest, AKilledGuardIsTakenOverWithoutAnyoneAsking) {
  constexpr auto kAnsweredWithin = std::chrono::seconds(5);
  constexpr auto kPingEvery = std::chrono::milliseconds(250);
  ASSERT_NO_FATAL_FAILURE(CaptureLog());
  ASSERT_TRUE(StartGameWithItsWindow()) << GameLog();
  ASSERT_TRUE(WaitForGame(kPingAnswer)) << GameLog();
  const std::optional<game_guard::GameTreeRecord> record = game_guard::ReadGameTreeRecord();
  ASSERT_TRUE(record);
  const int before = Count(GameLog(), kPingAnswer);
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(record->guard, SIGKILL), 0);
  // Only the game is asked: its pings find the launcher's window gone and look for it anew.
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() - killed < kAnsweredWithin) {
    Tell("ping");
    std::this_thread::sleep_for(kPingEvery);
    answered = Count(GameLog(), kPingAnswer) > before;
  }
  std::cout << "the game answered again "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - killed)
                   .count()
            << " ms after its guard was killed\n";
  EXPECT_TRUE(answered) << GameLog() << CapturedLog();
  EXPECT_EQ(Count(GameLog(), "pid "), 1) << GameLog();
}

// Another program of the prefix registers 40 windows before the game does: the list is full of
// them, yet the game's own window is taken (it carries the game's property) and the game is
// answered. Once that program has ended, a third one's registrations find room at once: its dead
// windows leave at the registration that finds the list full.
TEST_F(WineBridgeWatchTest, AnotherProgramsWindowsNeverLockTheGameOut) {
  constexpr int kFloodWindows = 40;
  constexpr int kLaterWindows = 5;
  setenv("QLM_FAKE_GAME_SILENT", "1", 1);
  ASSERT_TRUE(StartGameWithItsWindow()) << GameLog();
  const platform::WindowHandle game = GameWindow();
  ASSERT_NE(game, 0u) << GameLog();

  PrefixProgram flood;
  ASSERT_TRUE(flood.Start(runtime_.path() / "flood.out", "register", kFloodWindows));
  ASSERT_TRUE(flood.WaitToSay("registered " + std::to_string(kFloodWindows))) << flood.Output();
  ASSERT_TRUE(
      WaitUntil([&] { return Listed().size() == GameWindowRegistry::kMostWindows; }, kPatience))
      << Listed().size();
  ASSERT_FALSE(Lists(game));

  Tell("find-launcher");
  EXPECT_TRUE(WaitForGame(kPingAnswer)) << GameLog();
  EXPECT_TRUE(Lists(game));
  EXPECT_EQ(Listed().size(), GameWindowRegistry::kMostWindows);

  ASSERT_TRUE(flood.End());
  PrefixProgram later;
  ASSERT_TRUE(later.Start(runtime_.path() / "later.out", "register", kLaterWindows));
  ASSERT_TRUE(later.WaitToSay("registered " + std::to_string(kLaterWindows))) << later.Output();
  EXPECT_TRUE(
      WaitUntil([&] { return Listed().size() == 1 + kLaterWindows; }, std::chrono::seconds(20)))
      << Listed().size();
  EXPECT_TRUE(Lists(game));
  const int answers = Count(GameLog(), kPingAnswer);
  Tell("ping");
  EXPECT_TRUE(WaitForGame(kPingAnswer, answers + 1)) << GameLog();
}

// A program posts WM_CLOSE, WM_DESTROY, WM_NCDESTROY and WM_QUIT to the launcher's window (the
// bridge's) again and again, as a game that closes its launcher does: the launcher's main window
// gets the close, the bridge stays (the same process, its window never gone for the game), and
// its log keeps to a few lines.
TEST_F(WineBridgeWatchTest, CloseMessagesFromAProgramNeverEndTheBridge) {
  constexpr int kRounds = 50;
  constexpr int kMostBridgeLines = 12;
  ASSERT_NO_FATAL_FAILURE(CaptureLog());
  ASSERT_TRUE(StartGameWithItsWindow()) << GameLog();
  ASSERT_TRUE(WaitForGame(kPingAnswer)) << GameLog();
  const std::vector<pid_t> bridges = ProcessesNaming("qm-game-bridge.exe");
  ASSERT_FALSE(bridges.empty());

  PrefixProgram closer;
  ASSERT_TRUE(closer.Start(runtime_.path() / "closer.out", "close", kRounds));
  ASSERT_TRUE(closer.WaitToSay("closed ")) << closer.Output();
  EXPECT_TRUE(WaitUntil([&] { return standIn_.closes.load() > 0; }, std::chrono::seconds(20)));
  // Everything the program posted has been handled once the game's next ping comes back.
  const int answers = Count(GameLog(), kPingAnswer);
  Tell("ping");
  EXPECT_TRUE(WaitForGame(kPingAnswer, answers + 1)) << GameLog();
  EXPECT_EQ(ProcessesNaming("qm-game-bridge.exe"), bridges);
  EXPECT_EQ(Count(GameLog(), "launcher lost"), 0) << GameLog();
  const std::string log = CapturedLog();
  EXPECT_GE(Count(log, "from a program ignored"), 1) << log.substr(0, 4000);
  EXPECT_LE(Count(log, "qm-game-bridge: W"), kMostBridgeLines) << log.substr(0, 4000);
}

}  // namespace
