// The Windows stand-in game under real wine, started the way the launcher starts the game through
// $QLM_GAME_RUNNER and the game guard, talking to a main window of the launcher's kind through
// the game bridge. One prefix for the run, its wineserver ended after each suite.

// gtest first: Xlib's macros must not meet gtest's names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Launcher/game/game_guard/game_tree_record.h"
#include "Launcher/game/game_process.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/tests/wine_game_fixture.h"
#include "Launcher/game/tests/wine_prefix.h"
#include "Launcher/game/tray_balloon_request.h"
#include "Launcher/game/window_messenger.h"
#include "base/files/file_io.h"
#include "platform/bridged_windows.h"
#include "platform/named_lock.h"
#include "platform/native_window.h"
#include "platform/window_constants.h"
#include "platform/window_messages.h"
#include "platform/wine_bridge/bridge_channel.h"
#include "platform/wine_bridge/bridge_protocol.h"
#include "testing/folder_record.h"

namespace {

using game_testing::Count;
using game_testing::PrefixProgram;
using game_testing::ProcessesNaming;

constexpr platform::WParam kTotalBytes = 1000;
constexpr platform::LParam kDoneBytes = 250;
constexpr platform::WParam kSecondsLeft = 30;
constexpr platform::LParam kBytesPerSecond = 4096;

// The main window's table for the game, answering with the test's pre-download figures.
class MainWindowStandIn : public platform::WindowDelegate {
 public:
  explicit MainWindowStandIn(WindowMessenger& messenger) : messenger_(messenger) {}
  platform::LResult OnWindowMessage(platform::MessageId id, platform::WParam /*wparam*/,
                                    platform::LParam lparam) override {
    switch (id) {
      case kMsgGameRegister:
        messenger_.gameWindows().Register(static_cast<platform::WindowHandle>(lparam));
        break;
      case kMsgGameGetPreDownloadState:
        messenger_.AnswerGame(
            id, [this] { messenger_.NotifyGame(kMsgGamePreDownloadState, 0, state.load()); });
        break;
      case kMsgGameGetPreDownloadProgress:
        messenger_.AnswerGame(id, [this] {
          messenger_.NotifyGame(kMsgGamePreDownloadProgress, kTotalBytes, kDoneBytes);
        });
        break;
      case kMsgGameGetPreDownloadSpeed:
        messenger_.AnswerGame(id, [this] {
          messenger_.NotifyGame(kMsgGamePreDownloadSpeed, kSecondsLeft, kBytesPerSecond);
        });
        break;
      case kMsgGamePing:
        messenger_.AnswerGame(id, [this] { messenger_.NotifyGame(kMsgGamePing, 0, 0); });
        break;
      case platform::WM_COPYDATA: {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): lparam carries the record's address
        const auto* record = reinterpret_cast<const platform::CopyDataRecord*>(lparam);
        std::lock_guard<std::mutex> hold(lock_);
        if (record->tag == 0)
          balloons_.push_back(ParseTrayBalloonRequest(record->data, record->size));
        break;
      }
    }
    return 0;
  }
  std::vector<std::optional<TrayBalloonRequest>> balloons() {
    std::lock_guard<std::mutex> hold(lock_);
    return balloons_;
  }
  std::atomic<int> state{0};

 private:
  WindowMessenger& messenger_;
  std::mutex lock_;
  std::vector<std::optional<TrayBalloonRequest>> balloons_;
};

template <typename F>
bool WaitFor(F done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// A peer's connection to the socket at |path|, tried without waiting until |limit| (a relay
// that no longer accepts would otherwise hold the peer, and the test, for good in connect).
base::ScopedFd ConnectWithin(const std::string& path, std::chrono::milliseconds limit) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return {};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    base::ScopedFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd && connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
      return fd;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < deadline);
  return {};
}

class WineBridgeTest : public game_testing::WineMainWindowTest<MainWindowStandIn> {
 protected:
  void SetUp() override {
    setenv("QLM_FAKE_GAME_BALLOON", "Quellmarch|The raid begins|", 1);
    game_testing::WineMainWindowTest<MainWindowStandIn>::SetUp();
  }

  // Asks the game to ask the pre-download state; its answer, or -1 when none came within |limit|.
  int AskGame(int state, std::chrono::seconds limit = std::chrono::seconds(60)) {
    standIn_.state.store(state);
    const std::string answer = "pre-download state ";
    const int before = Count(GameLog(), answer);
    Tell("ask-state");
    if (!WaitForGame(answer, before + 1, limit)) return -1;
    const std::string log = GameLog();
    return std::atoi(log.c_str() + log.rfind(answer) + answer.size());
  }
  // A ping the game sends now has come back: everything the game sent before it was handled.
  bool PingRoundTrip() {
    const int before = Count(GameLog(), "received 2532 0 0");
    Tell("ping");
    return WaitForGame("received 2532 0 0", before + 1);
  }
  // The game's pings are answered again within |limit| (a ping sent while no bridge runs, or
  // before the launcher is back, is lost on the way, so it is sent again).
  bool GameAnsweredWithin(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const int before = Count(GameLog(), "received 2532 0 0");
      Tell("ping");
      if (WaitFor([&] { return Count(GameLog(), "received 2532 0 0") > before; },
                  std::chrono::seconds(3))) {
        return true;
      }
    }
    return false;
  }
  unsigned long ActiveWindow() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long active = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display),
                           XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && count == 1) {
      active = *reinterpret_cast<unsigned long*>(data);
    }
    if (data) XFree(data);
    XCloseDisplay(display);
    return active;
  }
};

TEST_F(WineBridgeTest, TheGameUnderWineTalksToTheLauncherThroughTheBridge) {
  ASSERT_TRUE(StartGameWithItsWindow()) << GameLog();

  // Registered, the ping answered, and the three questions of its start answered.
  ASSERT_TRUE(WaitForGame("received 2532 0 0")) << GameLog();
  ASSERT_TRUE(WaitForGame("received 2527 0 0")) << GameLog();
  EXPECT_TRUE(WaitForGame("received 2529 1000 250")) << GameLog();
  EXPECT_TRUE(WaitForGame("received 2531 30 4096")) << GameLog();
  const auto registered = messenger_.gameWindows().Snapshot();
  ASSERT_EQ(registered.size(), 1u);
  const platform::WindowHandle game = registered[0];
  EXPECT_TRUE(platform::IsBridgedWindow(game));
  EXPECT_TRUE(platform::IsWindow(game));

  // The answers along a pre-download: offered, downloading, paused, resumed, finished.
  std::vector<int> answers;
  for (int state : {1, 3, 2, 3, 4}) answers.push_back(AskGame(state));
  EXPECT_EQ(answers, (std::vector<int>{1, 3, 2, 3, 4})) << GameLog();

  // A balloon record arrives whole, its window the game's bridged handle; broken ones never do.
  Tell("balloon");
  ASSERT_TRUE(WaitFor([&] { return !standIn_.balloons().empty(); })) << GameLog();
  const auto balloon = standIn_.balloons()[0];
  ASSERT_TRUE(balloon);
  EXPECT_EQ(balloon->title, L"Quellmarch");
  EXPECT_EQ(balloon->text, L"The raid begins");
  EXPECT_EQ(balloon->window, game);
  Tell("short-balloon");
  Tell("unterminated-balloon");
  ASSERT_TRUE(WaitForGame("sent unterminated-balloon"));
  ASSERT_TRUE(PingRoundTrip());
  EXPECT_EQ(standIn_.balloons().size(), 1u);

  // START while the game runs: its window comes to the front.
  const std::string log = GameLog();
  const size_t at = log.find("x-window ");
  ASSERT_NE(at, std::string::npos) << log;
  const unsigned long gameX = std::stoul(log.substr(at + 9));
  Display* display = XOpenDisplay(nullptr);
  const ::Window other =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0xffffff);
  XMapWindow(display, other);
  XFlush(display);
  ASSERT_TRUE(WaitFor(
      [&] {
        platform::BringWindowToFront(other);
        return ActiveWindow() == other;
      },
      std::chrono::seconds(10)));
  ASSERT_TRUE(threads_.RunOn(kMainThreadId, [&] {
    return platform::BringWindowToFront(messenger_.gameWindows().FrontWindow());
  }));
  EXPECT_TRUE(WaitFor([&] { return ActiveWindow() == gameX; }, std::chrono::seconds(10)))
      << "active " << ActiveWindow() << ", the game's " << gameX;
  XDestroyWindow(display, other);
  XCloseDisplay(display);

  // A second start is refused: the guard holds the slot, nothing else starts. The refusal is
  // awaited (shared: a start settled after a failed wait must find it alive).
  auto refusal = std::make_shared<std::promise<GameStartOutcome>>();
  std::future<GameStartOutcome> settled = refusal->get_future();
  ASSERT_TRUE(StartGameProcess(
      GameRunnerFromEnvironment(), gameFolder_.wstring(), "md5", "", L"", 0,
      [refusal](const GameStartOutcome& outcome) { refusal->set_value(outcome); }));
  ASSERT_EQ(settled.wait_for(game_testing::kWinePatience), std::future_status::ready);
  const GameStartOutcome second = settled.get();
  EXPECT_FALSE(second.started);
  EXPECT_EQ(second.reason, "the game runs already");
  EXPECT_EQ(Count(GameLog(), "pid "), 1) << GameLog();

  // Handles the bridge never gave name no window, and nothing is sent to them.
  const platform::WindowHandle stranger = platform::kBridgedWindowTag | 0x7777;
  EXPECT_FALSE(platform::IsWindow(stranger));
  EXPECT_FALSE(platform::PostWindowMessage(stranger, kMsgGamePing, 0, 0));

  // The launcher ends; the game runs on. Meanwhile a peer of our own sends lines that are not
  // the protocol: each is refused, none acted on.
  threads_.RunOn(kMainThreadId, [this] {
    messenger_.SetMainWindow(0);
    return 0;
  });
  EXPECT_TRUE(IsGameRunning());
  {
    base::ScopedFd peer;
    ASSERT_TRUE(WaitFor([&] {
      return (peer = platform::wine_bridge::ConnectToBridgeSocket(
                  platform::wine_bridge::BridgeSocketPath()))
          .is_valid();
    }));
    const std::string hostile =
        "launch 1 calc.exe\n" + std::string(platform::wine_bridge::kMaxLineBytes + 10, 'x') +
        "\npost 2 7777 2527 0 4\npost 3 " +
        platform::wine_bridge::FormatHandle(game & ~platform::kBridgedWindowTag) + " 16 0 0\n";
    ASSERT_EQ(send(peer.get(), hostile.data(), hostile.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(hostile.size()));
    std::string replies;
    char buffer[512];
    WaitFor(
        [&] {
          const ssize_t n = recv(peer.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
          if (n > 0) replies.append(buffer, static_cast<size_t>(n));
          // Four refusals: the relay answers the first two itself, the bridge the others, later.
          return Count(replies, "\n") >= 4;
        },
        std::chrono::seconds(10));
    EXPECT_NE(replies.find("error 0 unknown verb"), std::string::npos) << replies;
    EXPECT_NE(replies.find("error 2 unknown handle 7777"), std::string::npos) << replies;
    EXPECT_NE(replies.find("error 3 message outside the game's range"), std::string::npos)
        << replies;
  }
  EXPECT_EQ(Count(GameLog(), "received 16 "), 0);

  // A launcher started again finds the bridge: it answers the next ping and sees the window.
  threads_.RunOn(kMainThreadId, [this] {
    messenger_.SetMainWindow(window_.handle());
    return 0;
  });
  GameWindowRegistry fresh;
  ASSERT_TRUE(WaitFor(
      [&] {
        fresh.Rebuild();
        return !fresh.Empty();
      },
      std::chrono::seconds(10)));
  EXPECT_EQ(fresh.Snapshot(), (GameWindowRegistry::List{game}));
  EXPECT_EQ(platform::FindWindowByClass(kGameWindowClass), game);
  messenger_.gameWindows().Rebuild();
  EXPECT_TRUE(PingRoundTrip()) << GameLog();

  // The bridge is killed inside wine mid-game: the guard starts another, the launcher connects
  // to it, and each side reaches the other again (the game finds the new window as it found the
  // first one).
  const std::vector<pid_t> first = ProcessesNaming("qm-game-bridge.exe");
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(std::system("wine taskkill /F /IM qm-game-bridge.exe >/dev/null 2>&1"), 0);
  EXPECT_TRUE(WaitFor([&] {
    for (pid_t pid : first) {
      if (kill(pid, 0) == 0) return false;
    }
    return true;
  }));
  EXPECT_TRUE(IsGameRunning());
  EXPECT_TRUE(GameAnsweredWithin(std::chrono::seconds(60))) << GameLog();
  EXPECT_NE(GameLog().find("launcher lost"), std::string::npos) << GameLog();
  fresh.Rebuild();
  EXPECT_EQ(fresh.Snapshot(), (GameWindowRegistry::List{game}));
  EXPECT_TRUE(platform::IsWindow(game));
  const int received = Count(GameLog(), "received 2532 0 0");
  EXPECT_EQ(threads_.RunOn(kMiscThreadId,
                           [&] { return messenger_.gameWindows().Deliver(kMsgGamePing, 0, 0); }),
            1);
  EXPECT_TRUE(WaitForGame("received 2532 0 0", received + 1)) << GameLog();
}

// A peer of the player's own user floods the bridge's socket with lines that are not the
// protocol, sixty times in a second; then the bridge stops answering (stopped, as a bridge stuck
// in a write would be). Neither cuts the game off for good: it is answered again, a silent
// bridge is replaced, the log keeps to a few lines, and once the game ends nothing holds its
// slot.
TEST_F(WineBridgeTest, AFloodOrASilentBridgeNeverCutsTheGameOff) {
  constexpr int kPeers = 60;
  constexpr size_t kFloodBytes = 64 * 1024;
  constexpr auto kPeerPause = std::chrono::milliseconds(15);
  constexpr auto kConnectWait = std::chrono::milliseconds(2000);
  // Far below one line per refusal (the flood holds some two million lines).
  constexpr int kMostRefusalLines = 40;
  ASSERT_NO_FATAL_FAILURE(CaptureLog());
  ASSERT_TRUE(StartGameWithItsWindow()) << GameLog();
  ASSERT_TRUE(WaitForGame("received 2532 0 0")) << GameLog();

  std::string flood;
  while (flood.size() < kFloodBytes) flood += "\x01\n";
  const std::string path = platform::wine_bridge::BridgeSocketPath();
  int sent = 0;
  for (int peer = 0; peer < kPeers; ++peer) {
    base::ScopedFd socket = ConnectWithin(path, kConnectWait);
    if (!socket) continue;
    for (size_t done = 0; done < flood.size();) {
      const ssize_t n =
          send(socket.get(), flood.data() + done, flood.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ++sent;
    // At a person's script's pace: each peer's bytes are read before the next one replaces it.
    std::this_thread::sleep_for(kPeerPause);
  }
  EXPECT_GT(sent, kPeers / 2);
  EXPECT_TRUE(GameAnsweredWithin(std::chrono::seconds(30))) << GameLog();
  EXPECT_TRUE(WaitFor([&] {
    return threads_.RunOn(kMiscThreadId, [&] {
      return messenger_.gameWindows().Deliver(kMsgGamePing, 0, 0);
    }) == 1;
  }));
  EXPECT_LE(Count(CapturedLog(), "refused"), kMostRefusalLines) << CapturedLog().substr(0, 4000);

  // The bridge stops answering: the guard notices, ends it and starts another.
  const std::vector<pid_t> stopped = ProcessesNaming("qm-game-bridge.exe");
  ASSERT_FALSE(stopped.empty());
  for (pid_t pid : stopped) kill(pid, SIGSTOP);
  EXPECT_TRUE(WaitFor([&] {
    for (pid_t pid : stopped) {
      if (kill(pid, 0) == 0) return false;
    }
    return true;
  })) << CapturedLog();
  EXPECT_TRUE(GameAnsweredWithin(std::chrono::seconds(60))) << GameLog();

  // The game ends: its slot is free.
  Tell("exit");
  EXPECT_TRUE(WaitFor([] { return !IsGameRunning(); }, std::chrono::seconds(30)));
}

// The game's guard is killed under it: the game runs on, re-parented, its bridge gone. It counts
// as running all along (a start is refused, said once in the log), a new guard takes it over
// unasked, so the game is answered again through a new bridge, and its folder is left as it was.
// The lock may pass from the dead guard to the new one faster than any look: the case never
// waits to see it free.
TEST_F(WineBridgeTest, AGameWhoseGuardIsKilledStillRunsAndIsAnsweredAgain) {
  constexpr auto kTakeoverWait = std::chrono::seconds(30);
  ASSERT_NO_FATAL_FAILURE(CaptureLog());
  ASSERT_TRUE(StartGameWithItsWindow()) << GameLog();
  ASSERT_TRUE(WaitForGame("received 2532 0 0")) << GameLog();
  const std::string before = testing_support::FolderRecord(gameFolder_);
  // This game's guard, by its record: other programs of the machine may run guards of their own.
  const std::optional<game_guard::GameTreeRecord> record = game_guard::ReadGameTreeRecord();
  ASSERT_TRUE(record);
  ASSERT_EQ(kill(record->guard, SIGKILL), 0);

  // From the kill until a new guard holds the lock, every look finds the game running.
  const std::string tookOver =
      "took over the game of the guard that was pid " + std::to_string(record->guard);
  int looks = 0;
  int notRunning = 0;
  EXPECT_TRUE(WaitFor(
      [&] {
        ++looks;
        if (!IsGameRunning()) ++notRunning;
        return Count(CapturedLog(), tookOver) == 1 &&
               platform::NamedLock::IsHeld(kGameInstanceLock);
      },
      kTakeoverWait))
      << CapturedLog();
  EXPECT_EQ(notRunning, 0) << "of " << looks << " looks";

  // START as the launcher has it: the game runs, so nothing starts.
  std::list<int> freeSlots;
  EXPECT_EQ(GetRunningGameCount(freeSlots), 1);
  EXPECT_TRUE(freeSlots.empty());
  EXPECT_TRUE(IsGameRunning());
  EXPECT_TRUE(GameAnsweredWithin(std::chrono::seconds(60))) << GameLog() << CapturedLog();
  EXPECT_EQ(Count(GameLog(), "pid "), 1) << GameLog();
  EXPECT_EQ(Count(CapturedLog(), "runs on without its guard"), 1) << CapturedLog();
  EXPECT_TRUE(platform::NamedLock::IsHeld(kGameInstanceLock));
  const std::string after = testing_support::FolderRecord(gameFolder_);
  EXPECT_EQ(after, before);
  std::cerr << "the game folder before the guard was killed:\n"
            << before << "and after:\n"
            << after;

  // The game ends: its slot is free.
  Tell("exit");
  EXPECT_TRUE(WaitFor([] { return !IsGameRunning(); }, std::chrono::seconds(30)));
}

// The player runs another program of the same prefix beside the game (wine's notepad). When the
// game ends, its slot is free, though wine's own processes, which the game's start began, live
// on for the neighbour.
TEST_F(WineBridgeTest, ANeighbourInThePrefixDoesNotKeepTheGameRunning) {
  ASSERT_TRUE(StartGameWithItsWindow()) << GameLog();
  ASSERT_TRUE(WaitForGame("received 2532 0 0")) << GameLog();
  const pid_t neighbour = fork();
  ASSERT_GE(neighbour, 0);
  if (neighbour == 0) {
    setpgid(0, 0);  // not the test's group, and not the guard's
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execlp("wine", "wine", "notepad", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(
      WaitFor([] { return !game_testing::WinePrefixProcessesNamed("notepad.exe").empty(); }));
  Tell("exit");
  ASSERT_TRUE(WaitForGame("\nexit")) << GameLog();
  EXPECT_TRUE(WaitFor([] { return !IsGameRunning(); }, std::chrono::seconds(30)));
  EXPECT_FALSE(game_testing::WinePrefixProcessesNamed("notepad.exe").empty())
      << "the neighbour ended with the game";
  kill(neighbour, SIGKILL);
  for (pid_t pid : game_testing::WinePrefixProcessesNamed("notepad.exe")) kill(pid, SIGKILL);
  waitpid(neighbour, nullptr, 0);
}

// A game that never registers still gets the launcher's messages: its window is found by its
// property through the bridge, as a native game's is on the X server.
TEST_F(WineBridgeTest, AGameThatNeverRegistersIsFoundByItsProperty) {
  setenv("QLM_FAKE_GAME_SILENT", "1", 1);
  ASSERT_TRUE(StartGameWithItsWindow()) << GameLog();
  // Each delivery looks for the window by its property while none is known; on a busy machine a
  // look may outlast its answer's time, and the next one finds it.
  ASSERT_TRUE(WaitFor(
      [&] {
        return threads_.RunOn(
                   kMiscThreadId,
                   [&] { return messenger_.gameWindows().Deliver(kMsgGamePing, 0, 0); }) == 1 &&
               messenger_.gameWindows().Snapshot().size() == 1;
      },
      std::chrono::seconds(20)));
  EXPECT_TRUE(WaitForGame("received 2532 0 0")) << GameLog();
  EXPECT_EQ(Count(GameLog(), "sent 2525"), 0) << GameLog();
  const auto found = messenger_.gameWindows().Snapshot();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(platform::IsBridgedWindow(found[0]));
}

// Another program of the prefix makes 200 windows and registers each. The launcher never waits
// on the bridge for that on its UI thread: the game's pings, which pass through it, come back at
// their usual pace all along; the list stays bounded with the game's window in it, and the
// flood's windows leave it once they are gone.
TEST_F(WineBridgeTest, AFloodOfRegistrationsNeitherHoldsTheLauncherNorGrowsItsList) {
  constexpr int kFloodWindows = 200;
  // A ping's usual round trip is tens of milliseconds, the game's own polling included; the
  // bound leaves room for a loaded machine. Holding the UI thread on the bridge for every
  // registration takes many seconds.
  constexpr auto kPingWait = std::chrono::seconds(3);
  constexpr int kPingsAfterTheFlood = 5;
  ASSERT_TRUE(StartGameWithItsWindow()) << GameLog();
  ASSERT_TRUE(WaitForGame("received 2532 0 0")) << GameLog();
  ASSERT_EQ(messenger_.gameWindows().Snapshot().size(), 1u);
  const platform::WindowHandle game = messenger_.gameWindows().Snapshot()[0];

  PrefixProgram flood;
  ASSERT_TRUE(flood.Start(runtime_.path() / "flood.out", "register", kFloodWindows));
  std::size_t mostListed = 0;
  int late = 0;
  int pings = 0;
  std::string times;
  // Pinged while the flood is made and registered, and a few times after.
  for (int after = 0; after < kPingsAfterTheFlood;) {
    const int before = Count(GameLog(), "received 2532 0 0");
    const auto sent = std::chrono::steady_clock::now();
    Tell("ping");
    if (!WaitFor([&] { return Count(GameLog(), "received 2532 0 0") > before; }, kPingWait)) {
      ++late;
    }
    times += std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - sent)
                                .count()) +
             " ms ";
    ++pings;
    mostListed = std::max(mostListed, messenger_.gameWindows().Snapshot().size());
    if (flood.Output().find("registered") != std::string::npos) ++after;
    ASSERT_LT(pings, 200) << flood.Output();
  }
  std::cout << "the game's pings answered during the flood in: " << times << "\n";
  EXPECT_EQ(late, 0) << pings << " pings: " << times;
  EXPECT_NE(flood.Output().find("registered " + std::to_string(kFloodWindows)), std::string::npos)
      << flood.Output();
  // Every registration has been handled by now: the list is full, never more.
  EXPECT_TRUE(WaitFor([&] {
    return threads_.RunOn(kMainThreadId, [&] {
      return messenger_.gameWindows().Snapshot().size();
    }) == GameWindowRegistry::kMostWindows;
  })) << messenger_.gameWindows().Snapshot().size();
  mostListed = std::max(mostListed, messenger_.gameWindows().Snapshot().size());
  EXPECT_LE(mostListed, GameWindowRegistry::kMostWindows);
  const auto listed = messenger_.gameWindows().Snapshot();
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front(), game);

  // The flood ends; at the game's next registration its windows leave the list.
  ASSERT_TRUE(flood.End());
  Tell("register");
  EXPECT_TRUE(WaitFor([&] {
    return messenger_.gameWindows().Snapshot() == GameWindowRegistry::List{game};
  })) << messenger_.gameWindows().Snapshot().size();
  EXPECT_TRUE(PingRoundTrip()) << GameLog();
}

// Another program of the prefix makes as many windows as the launcher lists, each carrying the
// game's property with its own handle, and registers them before the game does. The game's own
// window (its process runs the game's executable) is never refused: it takes the place of one of
// them and the game is answered. Once that program has ended, its windows leave the list at once,
// with no registration or question to make the launcher look.
TEST_F(WineBridgeTest, WindowsOfAnotherProgramWithTheGamesPropertyNeverLockTheGameOut) {
  constexpr auto kAnswerWait = std::chrono::seconds(30);
  // Far below the seconds of the game's next registration or question, were it needed.
  constexpr auto kLeaveWait = std::chrono::seconds(5);
  const int squatting = static_cast<int>(GameWindowRegistry::kMostWindows);
  setenv("QLM_FAKE_GAME_SILENT", "1", 1);
  ASSERT_TRUE(StartGameWithItsWindow()) << GameLog();
  const std::string log = "\n" + GameLog();
  const size_t at = log.find("\nwindow ");
  ASSERT_NE(at, std::string::npos) << log;
  const platform::WindowHandle game = platform::kBridgedWindowTag | std::stoull(log.substr(at + 8));

  PrefixProgram squatter;
  ASSERT_TRUE(squatter.Start(runtime_.path() / "squat.out", "squat", squatting));
  ASSERT_TRUE(squatter.WaitToSay("registered " + std::to_string(squatting))) << squatter.Output();
  ASSERT_TRUE(WaitFor([&] {
    return messenger_.gameWindows().Snapshot().size() == GameWindowRegistry::kMostWindows;
  })) << messenger_.gameWindows().Snapshot().size();

  Tell("find-launcher");
  EXPECT_TRUE(WaitForGame("received 2532 0 0", 1, kAnswerWait)) << GameLog();
  auto listed = messenger_.gameWindows().Snapshot();
  EXPECT_NE(std::find(listed.begin(), listed.end(), game), listed.end());
  EXPECT_LE(listed.size(), GameWindowRegistry::kMostWindows);

  ASSERT_TRUE(squatter.End());
  EXPECT_TRUE(
      WaitFor([&] { return messenger_.gameWindows().Snapshot() == GameWindowRegistry::List{game}; },
              kLeaveWait))
      << messenger_.gameWindows().Snapshot().size();
  EXPECT_TRUE(PingRoundTrip()) << GameLog();
}

// Another program of the prefix posts pings as fast as wine passes them. The game's own questions
// are answered within a second all along; the flood's excess is dropped, and the log says so in
// a few lines.
TEST_F(WineBridgeTest, APingStormFromAnotherProgramDoesNotStarveTheGame) {
  constexpr int kStormSeconds = 25;
  // Far fewer posts than a storm passes: the test is about a storm, not a trickle.
  constexpr int kLeastPosts = 2000;
  constexpr auto kAnswerWithin = std::chrono::seconds(1);
  // The answers' times include the game's and the test's polling; on a loaded machine one or two
  // may take longer while the storm begins. Without a bound per kind, none comes within seconds.
  constexpr int kMostSlow = 2;
  // A question not answered by then is taken as never answered.
  constexpr auto kAnswerGiveUp = std::chrono::seconds(5);
  constexpr int kMostDropLines = 30;
  ASSERT_NO_FATAL_FAILURE(CaptureLog());
  ASSERT_TRUE(StartGameWithItsWindow()) << GameLog();
  ASSERT_TRUE(WaitForGame("received 2532 0 0")) << GameLog();

  const int answersBefore = Count(GameLog(), "received 2532 0 0");
  PrefixProgram storm;
  ASSERT_TRUE(storm.Start(runtime_.path() / "storm.out", "storm", kStormSeconds));
  ASSERT_TRUE(storm.WaitToSay("storming")) << storm.Output();
  const auto stormStarted = std::chrono::steady_clock::now();
  // The storm has the launcher's queues filled by now.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::vector<int> states = {1, 3, 2, 3, 4, 1, 3, 2, 3, 4};
  std::vector<int> answers;
  std::vector<long long> answerMs;
  for (int state : states) {
    const auto asked = std::chrono::steady_clock::now();
    answers.push_back(AskGame(state, kAnswerGiveUp));
    answerMs.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - asked)
                           .count());
  }
  const bool duringTheStorm =
      std::chrono::steady_clock::now() - stormStarted < std::chrono::seconds(kStormSeconds);
  std::string times;
  int slow = 0;
  for (long long ms : answerMs) {
    times += std::to_string(ms) + " ms ";
    if (ms > std::chrono::milliseconds(kAnswerWithin).count()) ++slow;
  }
  std::cout << "the game's questions answered during the storm in: " << times << "\n";
  // Every ping the launcher answers reaches every game window: what the storm costs the game.
  std::cout << "ping answers the game received meanwhile: "
            << Count(GameLog(), "received 2532 0 0") - answersBefore << "\n";
  EXPECT_EQ(answers, states) << times << GameLog().substr(0, 2000);
  EXPECT_LE(slow, kMostSlow) << times;
  EXPECT_TRUE(duringTheStorm) << "the questions outlasted the storm: " << times;

  ASSERT_TRUE(storm.WaitToSay("posted", std::chrono::seconds(kStormSeconds + 30)))
      << storm.Output();
  const std::string posted = storm.Output();
  std::cout << "the storm: " << posted;
  EXPECT_GE(std::atoll(posted.c_str() + posted.find("posted ") + 7), kLeastPosts) << posted;
  EXPECT_TRUE(PingRoundTrip()) << GameLog();
  const int dropLines = Count(CapturedLog(), "game messages: a GamePing dropped");
  EXPECT_GE(dropLines, 1) << CapturedLog().substr(0, 4000);
  EXPECT_LE(dropLines, kMostDropLines) << CapturedLog().substr(0, 4000);
}

}  // namespace
