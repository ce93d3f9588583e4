// The player's exit (OnPlayerExit, which a signal runs as soon as it is heard) against a game
// bridge that does not answer: the worker's lookup that waits for it at that moment ends without
// an answer, and the worker's later lookups do not ask it at all, so the exit's steps on the
// worker (Log.json, the join) never sit out the bridge's wait. Told by order, not by time: the
// bridge's answer is written only after the exit began, and must not be taken.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "Launcher/app/app_hooks.h"
#include "Launcher/game/game_windows.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/util/exit_requested_flag.h"
#include "base/files/scoped_fd.h"
#include "platform/bridged_windows.h"
#include "platform/wine_bridge/bridge_channel.h"
#include "platform/wine_bridge/bridge_protocol.h"
#include "testing/temp_dir.h"

namespace {

namespace wb = platform::wine_bridge;

constexpr auto kPatience = std::chrono::seconds(20);
constexpr platform::WindowHandle kMainWindow = 0x1234;  // no message reaches it here
constexpr std::uint64_t kGameWindow = 0x10042;          // what the late answer names
constexpr int kLookAgainMs = 10;

// The bridge's socket as a guard serves it, with a bridge behind it that answers only when told.
class StalledBridge {
 public:
  StalledBridge() {
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    listener_ = wb::ListenOnBridgeSocket(wb::BridgeSocketPath());
  }
  ~StalledBridge() {
    platform::ServeBridgedGames(0);
    ExitRequestedFlag.store(false);
    unsetenv("XDG_RUNTIME_DIR");
  }
  StalledBridge(const StalledBridge&) = delete;
  StalledBridge& operator=(const StalledBridge&) = delete;

  // The launcher's client connected to it.
  bool Connect() {
    if (!listener_) return false;
    platform::ServeBridgedGames(kMainWindow);
    pollfd waiting{listener_.get(), POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(ToMs(kPatience))) != 1) return false;
    client_.reset(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return static_cast<bool>(client_);
  }

  // The next whole line the launcher sent, waiting for it; empty when none came.
  std::string NextLine() {
    for (;;) {
      const std::size_t end = received_.find('\n');
      if (end != std::string::npos) {
        std::string line = received_.substr(0, end);
        received_.erase(0, end + 1);
        return line;
      }
      pollfd waiting{client_.get(), POLLIN, 0};
      if (poll(&waiting, 1, static_cast<int>(ToMs(kPatience))) != 1) return "";
      char bytes[512];
      const ssize_t n = read(client_.get(), bytes, sizeof(bytes));
      if (n <= 0) return "";
      received_.append(bytes, static_cast<std::size_t>(n));
    }
  }

  // Whether the launcher has sent anything not read yet, waiting at most |ms|.
  bool HasMore(int ms = 0) {
    pollfd waiting{client_.get(), POLLIN, 0};
    return !received_.empty() || poll(&waiting, 1, ms) == 1;
  }

  void Send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(send(client_.get(), text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
  }

 private:
  static long long ToMs(std::chrono::seconds s) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(s).count();
  }

  testing_support::ScopedTempDir runtime_;
  base::ScopedFd listener_;
  base::ScopedFd client_;
  std::string received_;
};

// "find-prop 7 NAME" -> "7".
std::string RequestId(const std::string& line) {
  const std::size_t first = line.find(' ');
  const std::size_t second = line.find(' ', first + 1);
  return first == std::string::npos ? "" : line.substr(first + 1, second - first - 1);
}

TEST(ExitBridgeTest, AnExitEndsTheWorkersBridgeLookupsWithoutWaitingForTheBridge) {
  StalledBridge bridge;
  ASSERT_TRUE(bridge.Connect()) << "the launcher's client never connected";

  // The worker's first check asks for the game's windows (as PrepareState does) and waits. The
  // client takes up its connection a moment after the guard's side has it: until then a lookup
  // finds no bridge and returns at once, and is made again.
  GameWindowRegistry registry;
  std::thread worker;
  std::atomic<bool> returned{true};
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!bridge.HasMore(kLookAgainMs) && std::chrono::steady_clock::now() < deadline) {
    if (!returned.load()) continue;
    if (worker.joinable()) worker.join();
    returned.store(false);
    worker = std::thread([&registry, &returned] {
      registry.Rebuild();
      returned.store(true);
    });
  }
  const std::string question = bridge.NextLine();
  if (question.rfind("find-prop ", 0) != 0) {
    if (worker.joinable()) worker.join();
    FAIL() << "the bridge was not asked for the game's windows: \"" << question << "\"";
  }

  OnPlayerExit();
  // The bridge answers only now, after the exit began: too late to be waited for.
  bridge.Send("windows " + RequestId(question) + " " + wb::FormatHandle(kGameWindow));
  worker.join();
  EXPECT_TRUE(registry.Empty()) << "the lookup waited for the bridge's answer after the exit began";
  EXPECT_TRUE(ExitRequestedFlag.load());

  // What the worker still does on its way out (a message to the game finds no window known,
  // so it looks again, by property and by class) does not ask the bridge.
  EXPECT_EQ(registry.Deliver(kMsgGamePing, 0, 0), 0);
  EXPECT_FALSE(bridge.HasMore()) << "asked after the exit began: " << bridge.NextLine();
}

}  // namespace
