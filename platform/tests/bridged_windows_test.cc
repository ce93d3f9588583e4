// The launcher's client of the game bridge without a game: it sleeps until a guard serves the
// bridge socket (it is never woken to look for one), connects as soon as the socket is there,
// and ends at once when told to.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/bridged_windows.h"
#include "platform/wine_bridge/bridge_channel.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// How long the idle client is watched: several of the old client's 200 ms looks.
constexpr auto kWatched = std::chrono::seconds(1);
constexpr auto kPatience = std::chrono::seconds(20);
constexpr WindowHandle kMainWindow = 0x1234;  // no message reaches it here

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The client thread's voluntary context switches (each a wake-up from a wait); -1 without it.
long ClientWakeUps() {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    if (ReadText(task.path() / "comm") != "qm-bridge-cli\n") continue;
    const std::string status = ReadText(task.path() / "status");
    const std::string key = "voluntary_ctxt_switches:";
    const size_t at = status.find(key);
    if (at != std::string::npos) return std::strtol(status.c_str() + at + key.size(), nullptr, 10);
  }
  return -1;
}

TEST(BridgedWindowsTest, TheClientSleepsUntilABridgeIsServedAndConnectsThen) {
  testing_support::ScopedTempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  ServeBridgedGames(kMainWindow);
  long before = -1;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while ((before = ClientWakeUps()) < 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(before, 0) << "no client thread";
  // Settled in its wait (its first connect fails: nothing serves the socket yet).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  before = ClientWakeUps();
  std::this_thread::sleep_for(kWatched);
  EXPECT_EQ(ClientWakeUps(), before) << "the client woke while no bridge was served";

  // A guard serves the socket: the client connects.
  base::ScopedFd listener = wine_bridge::ListenOnBridgeSocket(wine_bridge::BridgeSocketPath());
  ASSERT_TRUE(listener);
  base::ScopedFd client;
  while (!client && std::chrono::steady_clock::now() < deadline + kPatience) {
    client.reset(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!client) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(client) << "the client did not connect";

  ServeBridgedGames(0);
  EXPECT_EQ(ClientWakeUps(), -1) << "the client thread still runs";
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace platform
