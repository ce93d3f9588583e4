// The game bridge as the launcher's main window would be, under real wine with the Windows
// stand-in game: the launcher takes over a game whose guard was killed without anyone asking,
// another program of the prefix cannot lock the game out of the launcher's list, and close
// messages from a program never end the bridge.

// gtest first: Xlib's macros must not meet gtest's names.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/game/game_guard/game_tree_record.h"
#include "Launcher/game/game_process.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/tests/wine_game_fixture.h"
#include "Launcher/game/tests/wine_prefix.h"
#include "Launcher/game/window_messenger.h"
#include "platform/bridged_windows.h"
#include "platform/window_constants.h"
#include "platform/window_messages.h"

namespace {

using game_testing::Count;
using game_testing::PrefixProgram;
using game_testing::ProcessesNaming;
using game_testing::WaitUntil;

constexpr auto kPatience = game_testing::kWinePatience;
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

class WineBridgeWatchTest : public game_testing::WineMainWindowTest<MainWindowStandIn> {
 protected:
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
