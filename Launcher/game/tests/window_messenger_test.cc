// gtest first: Xlib's macros must not meet gtest's names.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/tests/two_threads.h"
#include "Launcher/game/window_messenger.h"
#include "platform/native_window.h"
#include "platform/testing/private_x_server.h"
#include "platform/window_messages.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using game_testing::TwoThreads;

// One window message as it arrived; two are equal when id and both parameters match, so a whole
// sequence can be compared with one EXPECT_EQ.
struct Message {
  platform::MessageId id;
  platform::WParam wparam;
  platform::LParam lparam;
  bool operator==(const Message&) const = default;
};

// Stands in for the main window: records what it gets and answers the game's questions the way
// the main window does when no pre-download page is shown.
class MainWindowStandIn : public platform::WindowDelegate {
 public:
  explicit MainWindowStandIn(WindowMessenger& messenger) : messenger_(messenger) {}
  platform::LResult OnWindowMessage(platform::MessageId id, platform::WParam wparam,
                                    platform::LParam lparam) override {
    {
      // Messages arrive on the launcher's main thread while the test thread reads the record,
      // hence the lock. The block releases it before the switch, so the messenger is called
      // without it held.
      std::lock_guard<std::mutex> hold(lock_);
      received_.push_back({id, wparam, lparam});
      // Sticky: one message on another thread turns this false for the rest of the test.
      onUiThread_ = onUiThread_ && base::ThreadRegistry::CurrentThreadId() == kMainThreadId;
    }
    switch (id) {
      case kMsgGameRegister:
        // The game passes its own window handle in lparam; once listed, it is where the answers
        // below go.
        messenger_.gameWindows().Register(static_cast<platform::WindowHandle>(lparam));
        break;
      case kMsgGameGetPreDownloadState:
        messenger_.NotifyGame(kMsgGamePreDownloadState, 0, 0);
        break;
      case kMsgGameGetPreDownloadProgress:
        messenger_.NotifyGame(kMsgGamePreDownloadProgress, 0, 0);
        break;
      case kMsgGameGetPreDownloadSpeed:
        messenger_.NotifyGame(kMsgGamePreDownloadSpeed, 0, 0);
        break;
      case kMsgGamePing:
        messenger_.NotifyGame(kMsgGamePing, 0, 0);
        break;
    }
    return 0;
  }
  std::vector<Message> received() {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
  }
  bool onUiThread() {
    std::lock_guard<std::mutex> hold(lock_);
    return onUiThread_;
  }

 private:
  WindowMessenger& messenger_;
  std::mutex lock_;
  std::vector<Message> received_;
  bool onUiThread_ = true;
};

class WindowMessengerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(threads_.Start());
  }
  void TearDown() override {
    // Zero means no game was started. The check matters because kill(0, ...) would signal the
    // test's whole process group.
    if (gamePid_ > 0) {
      // Let the game end before its X server does.
      kill(gamePid_, SIGTERM);
      waitpid(gamePid_, nullptr, 0);
    }
    // The window is unregistered first, so the messenger holds no handle to a destroyed window,
    // and both steps run on the thread that created it. This has to come before Stop(), while that
    // thread still takes work. It also runs for tests that made no window or destroyed it already.
    threads_.RunOn(kMainThreadId, [this] {
      messenger_.SetMainWindow(0);
      window_.Destroy();
      return 0;
    });
    threads_.Stop();
  }

  // Creates the window on the main thread and returns its handle. The messenger is not told: a
  // test that wants messages delivered must call SetMainWindow itself.
  platform::WindowHandle CreateMainWindow() {
    return threads_.RunOn(kMainThreadId, [this] {
      platform::NativeWindowOptions options;
      options.window_class = "Launcher";
      window_.Create(options, &standIn_);
      return window_.handle();
    });
  }

  // Starts the fake game and waits until its window is up.
  bool StartFakeGame() {
    logPath_ = runtime_.path() / "game.log";
    // Set before the spawn, because the child gets a copy of the environment as it is at that
    // moment.
    setenv("QLM_FAKE_GAME_LOG", logPath_.c_str(), 1);
    const std::string program = QM_BINARY_DIR "/Launcher/game/qm_fake_game";
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (posix_spawn(&gamePid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    return WaitForLine("window ");
  }
  // Reads the log afresh on each call; a file that does not exist yet gives an empty list.
  std::vector<std::string> GameLog() {
    std::vector<std::string> lines;
    std::ifstream in(logPath_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Polls for a line that starts with |line|, so "window " matches whatever handle follows. Gives
  // up after 2000 sleeps of 10 ms, about 20 seconds.
  bool WaitForLine(const std::string& line) {
    for (int i = 0; i < 2000; ++i) {
      for (const std::string& l : GameLog()) {
        if (l.rfind(line, 0) == 0) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Looks once, without waiting, for an exact line. To conclude anything from a missing line,
  // first wait for a later one.
  bool HasLine(const std::string& line) {
    auto lines = GameLog();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // Order matters: members are destroyed in reverse, so the window goes before its delegate, the
  // delegate before the messenger it refers to, and the temporary folder last.
  testing_support::ScopedTempDir runtime_;
  platform_testing::PrivateXServer server_;
  TwoThreads threads_;
  WindowMessenger messenger_;
  MainWindowStandIn standIn_{messenger_};
  platform::NativeWindow window_;
  fs::path logPath_;
  pid_t gamePid_ = 0;
};

TEST_F(WindowMessengerTest, MainWindowMessagesBeforeTheWindowExistsAreDropped) {
  messenger_.NotifyMainWindow(kMsgRefreshState, 0, 0);
  platform::WindowHandle main = CreateMainWindow();
  // The early message was not kept for later: the window registers only now.
  threads_.RunOn(kMainThreadId, [&] {
    messenger_.SetMainWindow(main);
    return 0;
  });
  // Both values exceed 32 bits, so a narrowing anywhere on the way would change them.
  messenger_.NotifyMainWindow(kMsgDownloadProgress, 6000000000ull, 5000000000ll);
  // An empty task as a barrier: when it returns, the main thread has got past the message posted
  // before it.
  threads_.RunOn(kMainThreadId, [] { return 0; });
  EXPECT_EQ(standIn_.received(),
            (std::vector<Message>{{kMsgDownloadProgress, 6000000000ull, 5000000000ll}}));
  EXPECT_TRUE(standIn_.onUiThread());

  // A second launcher finds the window by its property; after unregistering it does not.
  EXPECT_EQ(platform::FindWindowsWithOwnProp(kLauncherWindowProperty),
            std::vector<platform::WindowHandle>{main});
  threads_.RunOn(kMainThreadId, [&] {
    messenger_.SetMainWindow(0);
    return 0;
  });
  EXPECT_TRUE(platform::FindWindowsWithOwnProp(kLauncherWindowProperty).empty());
  messenger_.NotifyMainWindow(kMsgRefreshState, 0, 0);
  // The same barrier gives a wrongly delivered message time to show up before the count is
  // checked.
  threads_.RunOn(kMainThreadId, [] { return 0; });
  EXPECT_EQ(standIn_.received().size(), 1u);
}

TEST_F(WindowMessengerTest, TheGameGetsLargeValuesFoundByItsProperty) {
  ASSERT_TRUE(StartFakeGame());
  // With no window known, the list is built from the game's property first.
  messenger_.NotifyGame(kMsgGamePreDownloadProgress, 6000000000ull, 4294967297ll);
  // 4294967297 is 2^32 + 1 and would arrive as 1 if cut to 32 bits; 6000000000 would arrive as
  // 1705032704.
  ASSERT_TRUE(WaitForLine("received 2529 6000000000 4294967297"));
  EXPECT_EQ(messenger_.gameWindows().Snapshot().size(), 1u);
}

TEST_F(WindowMessengerTest, AListOfDeadWindowsSendsNothingAndDoesNotSearch) {
  platform::WindowHandle gone = CreateMainWindow();
  threads_.RunOn(kMainThreadId, [&] {
    messenger_.gameWindows().Register(gone);
    // The handle stays listed after its window is gone, so the list is not empty and NotifyGame
    // has no cause to search for the live game.
    window_.Destroy();
    return 0;
  });
  ASSERT_EQ(messenger_.gameWindows().Snapshot(), std::vector<platform::WindowHandle>{gone});
  ASSERT_TRUE(StartFakeGame());
  messenger_.NotifyGame(kMsgGamePreDownloadState, 0, 3);
  // Rebuilt on the worker, behind the first notification. Called from the test thread, it could
  // overtake that delivery and let the game receive it.
  threads_.RunOn(kMiscThreadId, [&] {
    messenger_.gameWindows().Rebuild();
    return 0;
  });
  messenger_.NotifyGame(kMsgGamePing, 0, 0);
  // Both went out from the worker in this order; the game got the second only.
  ASSERT_TRUE(WaitForLine("received 2532 0 0"));
  EXPECT_FALSE(HasLine("received 2527 0 3"));
}

TEST_F(WindowMessengerTest, AGameThatDoesNotRespondNeverHoldsTheWorker) {
  ASSERT_TRUE(StartFakeGame());
  // A stopped process keeps its window but reads nothing, like a hung game.
  kill(gamePid_, SIGSTOP);
  for (int i = 0; i < 100; ++i) messenger_.NotifyGame(kMsgGamePreDownloadProgress, i, i);
  // The worker is free again at once, although the game has handled nothing.
  EXPECT_EQ(threads_.RunOn(kMiscThreadId, [] { return 7; }), 7);
  // Needed for the teardown too: SIGTERM stays pending on a stopped process, and waitpid would
  // block.
  kill(gamePid_, SIGCONT);
  // Once it runs again, everything arrives, in order.
  ASSERT_TRUE(WaitForLine("received 2529 99 99"));
  std::vector<std::string> progress;
  for (const std::string& line : GameLog()) {
    if (line.rfind("received 2529 ", 0) == 0) progress.push_back(line);
  }
  // Fatal on a mismatch, since the next line indexes the list.
  ASSERT_EQ(progress.size(), 100u);
  EXPECT_EQ(progress[42], "received 2529 42 42");
}

TEST_F(WindowMessengerTest, TheGameIsBroughtToTheFront) {
  EXPECT_EQ(messenger_.gameWindows().FrontWindow(), 0u);
  ASSERT_TRUE(StartFakeGame());
  // No main window is set here for the game to register with, so FrontWindow has to find the
  // window itself.
  platform::WindowHandle game = messenger_.gameWindows().FrontWindow();
  ASSERT_NE(game, 0u);
  EXPECT_EQ(platform::FindWindowByClass(kGameWindowClass), game);
  EXPECT_TRUE(platform::BringWindowToFront(game));
  EXPECT_TRUE(platform::IsWindowVisible(game));
}

TEST_F(WindowMessengerTest, TheGamesQuestionsAreAnswered) {
  platform::WindowHandle main = CreateMainWindow();
  // Registered before the game starts, so that its first messages find a receiver.
  threads_.RunOn(kMainThreadId, [&] {
    messenger_.SetMainWindow(main);
    return 0;
  });
  ASSERT_TRUE(StartFakeGame());
  // The ping's answer is the last of the four, so the others can be checked without waiting.
  ASSERT_TRUE(WaitForLine("received 2532 0 0"));
  EXPECT_TRUE(HasLine("received 2527 0 0"));
  EXPECT_TRUE(HasLine("received 2529 0 0"));
  EXPECT_TRUE(HasLine("received 2531 0 0"));
  // It registered its window, which the launcher now knows.
  auto received = standIn_.received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.front().id, kMsgGameRegister);
  EXPECT_EQ(messenger_.gameWindows().Snapshot(),
            std::vector<platform::WindowHandle>{
                static_cast<platform::WindowHandle>(received.front().lparam)});
  EXPECT_TRUE(standIn_.onUiThread());
}

}  // namespace
