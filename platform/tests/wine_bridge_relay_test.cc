// The game guard's relay between the bridge socket and a bridge, with the test as both peers: the
// bridge's pipes are the test's, launchers are the test's sockets.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/wine_bridge/bridge_channel.h"
#include "platform/wine_bridge/bridge_protocol.h"
#include "platform/wine_bridge/bridge_relay.h"
#include "testing/temp_dir.h"

namespace platform::wine_bridge {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);

template <typename F>
bool WaitFor(F done, std::chrono::milliseconds limit = kPatience) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// What |fd| holds now, read without waiting; "" at its end as well.
std::string ReadNow(int fd, bool* ended = nullptr) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == ENOTSOCK) {
      const int flags = fcntl(fd, F_GETFL);
      fcntl(fd, F_SETFL, flags | O_NONBLOCK);
      const ssize_t m = read(fd, buffer, sizeof(buffer));
      fcntl(fd, F_SETFL, flags);
      if (m > 0) {
        text.append(buffer, static_cast<size_t>(m));
        continue;
      }
      if (ended) *ended = m == 0;
      return text;
    }
    if (ended) *ended = n == 0;
    return text;
  }
}

// Reads |fd| until |text| holds |wanted|, at most the suite's patience.
bool ReadUntil(int fd, std::string* text, const std::string& wanted) {
  return WaitFor([&] {
    *text += ReadNow(fd);
    return text->find(wanted) != std::string::npos;
  });
}

bool SendAll(int fd, const std::string& text) {
  return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

class WineBridgeRelayTest : public ::testing::Test {
 protected:
  // A bridge whose pipes the test holds: |bridgeIn_| reads what the relay writes to its stdin,
  // |bridgeOut_| writes its stdout.
  void Attach(BridgeRelay& relay) {
    int in[2];
    int out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    bridgeIn_.reset(in[0]);
    bridgeOut_.reset(out[1]);
    relay.Attach(base::ScopedFd(in[1]), base::ScopedFd(out[0]));
  }
  base::ScopedFd Connect() {
    base::ScopedFd socket;
    WaitFor([&] { return (socket = ConnectToBridgeSocket(path_)).is_valid(); });
    return socket;
  }
  bool BridgeSays(const std::string& text) {
    return write(bridgeOut_.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  testing_support::ScopedTempDir folder_;
  const std::string path_ = (folder_.path() / "bridge.sock").string();
  base::ScopedFd bridgeIn_;
  base::ScopedFd bridgeOut_;
};

TEST_F(WineBridgeRelayTest, WhatIsNoCommandIsAnsweredByTheRelayWithItsOwnId) {
  BridgeRelay relay(path_);
  Attach(relay);
  base::ScopedFd launcher = Connect();
  ASSERT_TRUE(launcher);
  struct Case {
    std::string line;
    std::string answer;
  };
  const Case cases[] = {
      {"post 9 1a 16 0 0", "error 9 message outside the game's range"},
      {"front 12 0x1a", "error 12 malformed front"},
      {"launch 1 calc.exe", "error 0 unknown verb"},
      {"ping 3", "error 3 not a command"},  // the guard's own
      {"pong 4", "error 4 not a command"},
      {"msg 2532 0 0", "error 0 not a command"},
      {std::string(kMaxLineBytes + 1, 'x'), "error 0 line too long"},
  };
  std::string answers;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    ASSERT_TRUE(SendAll(launcher.get(), c.line + "\n"));
    EXPECT_TRUE(ReadUntil(launcher.get(), &answers, c.answer + "\n")) << answers;
  }
  // A command goes on, and its answer comes back; nothing refused ever reached the bridge.
  ASSERT_TRUE(SendAll(launcher.get(), "is-window 5 1a\n"));
  std::string toBridge;
  ASSERT_TRUE(ReadUntil(bridgeIn_.get(), &toBridge, "\n"));
  EXPECT_EQ(toBridge, "is-window 5 1a\n");
  ASSERT_TRUE(BridgeSays("alive 5 1\n"));
  EXPECT_TRUE(ReadUntil(launcher.get(), &answers, "alive 5 1\n"));
}

// A bridge that does not read its input for a while and writes a lot, and launchers of which
// one floods and never reads: the relay waits on none of them. The bridge's output is always
// taken, the flood never reaches it, and a launcher that comes next is served at once.
TEST_F(WineBridgeRelayTest, NoPeerMakesTheRelayWait) {
  BridgeRelay relay(path_);
  Attach(relay);
  constexpr int kFloods = 60;
  constexpr size_t kFloodBytes = 64 * 1024;
  std::string flood;
  while (flood.size() < kFloodBytes) flood += "\x01\n";
  for (int i = 0; i < kFloods; ++i) {
    base::ScopedFd peer = Connect();
    ASSERT_TRUE(peer);
    for (size_t done = 0; done < flood.size();) {
      const ssize_t n =
          send(peer.get(), flood.data() + done, flood.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  // A peer that sends no commands is let go once it has sent a few.
  {
    base::ScopedFd peer = Connect();
    ASSERT_TRUE(SendAll(peer.get(), flood.substr(0, 1024)));
    bool ended = false;
    EXPECT_TRUE(WaitFor([&] {
      ReadNow(peer.get(), &ended);
      return ended;
    }));
  }
  // None of the flood reached the bridge, and the launcher that comes next is served at once.
  EXPECT_EQ(ReadNow(bridgeIn_.get()), "");
  base::ScopedFd launcher = Connect();
  ASSERT_TRUE(launcher);
  ASSERT_TRUE(SendAll(launcher.get(), "find-prop 7 _QLM_GAME_JAPAN\n"));
  std::string toBridge;
  ASSERT_TRUE(ReadUntil(bridgeIn_.get(), &toBridge, "find-prop 7 _QLM_GAME_JAPAN\n"));
  ASSERT_TRUE(BridgeSays("windows 7 1a\n"));
  std::string answers;
  EXPECT_TRUE(ReadUntil(launcher.get(), &answers, "windows 7 1a\n"));

  // A launcher that sends more commands than the bridge reads and never reads its answers, while
  // the bridge writes far more than any pipe holds and reads nothing: every write of the bridge
  // completes, and the launcher's writes only wait for room.
  base::ScopedFd sink = Connect();
  std::string commands;
  while (commands.size() < 1024 * 1024) commands += "is-window 5 1a\n";
  for (size_t done = 0; done < commands.size();) {
    const ssize_t n = send(sink.get(), commands.data() + done, commands.size() - done,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;  // the relay reads no more until the bridge does
    done += static_cast<size_t>(n);
  }
  std::string chatter;
  while (chatter.size() < 4 * 1024 * 1024) chatter += "msg 2532 0 0\n";
  std::atomic<bool> written{false};
  std::thread writer([&] {
    BridgeSays(chatter);
    written.store(true);
  });
  EXPECT_TRUE(WaitFor([&] { return written.load(); }));
  relay.Detach();  // a writer still stuck returns once the relay lets go of the pipe
  writer.join();
}

// The bridge is pinged once it has said hello; left unanswered it is silent. A bridge whose
// output ends takes the socket with it, until the next bridge is attached.
TEST_F(WineBridgeRelayTest, ASilentBridgeIsNoticedAndAnEndedOneTakesTheSocketAlong) {
  BridgeRelay relay(path_, {std::chrono::milliseconds(20), std::chrono::milliseconds(300)});
  Attach(relay);
  base::ScopedFd launcher = Connect();
  ASSERT_TRUE(launcher);
  // Taken by the relay (a command goes through) before the bridge says anything.
  ASSERT_TRUE(SendAll(launcher.get(), "is-window 1 1a\n"));
  std::string taken;
  ASSERT_TRUE(ReadUntil(bridgeIn_.get(), &taken, "is-window 1 1a\n"));
  ASSERT_TRUE(BridgeSays("hello 2\n"));
  std::string answers;
  ASSERT_TRUE(ReadUntil(launcher.get(), &answers, "hello 2\n"));
  EXPECT_TRUE(WaitFor([&] { return relay.answered(); }));

  // Answered pings keep it alive; the pongs are the relay's, never the launcher's.
  std::string pings = taken;
  for (int id = 1; id <= 5; ++id) {
    const std::string ping = "ping " + std::to_string(id) + "\n";
    ASSERT_TRUE(ReadUntil(bridgeIn_.get(), &pings, ping)) << pings;
    ASSERT_TRUE(BridgeSays("pong " + std::to_string(id) + "\n"));
  }
  EXPECT_FALSE(relay.silent());
  // A launcher's command waiting behind the pings still gets through.
  ASSERT_TRUE(SendAll(launcher.get(), "is-window 8 1a\n"));
  ASSERT_TRUE(ReadUntil(bridgeIn_.get(), &pings, "is-window 8 1a\n"));
  // Then no answer: silent.
  EXPECT_TRUE(WaitFor([&] { return relay.silent(); }));
  EXPECT_EQ(ReadNow(launcher.get()).find("pong"), std::string::npos);

  // Its output ends: the launcher is let go and the socket file removed.
  bridgeOut_.reset();
  EXPECT_TRUE(WaitFor([&] { return relay.ended(); }));
  bool ended = false;
  EXPECT_TRUE(WaitFor([&] {
    ReadNow(launcher.get(), &ended);
    return ended;
  }));
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_FALSE(ConnectToBridgeSocket(path_));

  // The next bridge: served again, and neither silent nor answered until it says so.
  Attach(relay);
  EXPECT_FALSE(relay.silent());
  EXPECT_FALSE(relay.answered());
  base::ScopedFd next = Connect();
  ASSERT_TRUE(next);
  ASSERT_TRUE(SendAll(next.get(), "is-window 1 1a\n"));
  std::string toBridge;
  EXPECT_TRUE(ReadUntil(bridgeIn_.get(), &toBridge, "is-window 1 1a\n"));

  // The guard saw its process end (a child of the bridge may still hold its output): the same.
  relay.Detach();
  EXPECT_TRUE(WaitFor([&] {
    ReadNow(next.get(), &ended);
    return ended;
  }));
  EXPECT_FALSE(std::filesystem::exists(path_));
}

}  // namespace
}  // namespace platform::wine_bridge
