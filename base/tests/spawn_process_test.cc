// The process spawner: arguments stay whole, the working folder and environment are the child's,
// and none of our descriptors leak into it.
#include "base/spawn_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/files/scoped_fd.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kPatience = std::chrono::seconds(30);

// The child writes its report beside it and renames it into place, so a present file is whole.
std::string WaitForReport(const fs::path& path) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!fs::exists(path) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SpawnProcessTest, ChildGetsItsArgumentsFolderAndEnvironmentOnly) {
  testing_support::ScopedTempDir temp;
  // A descriptor without close-on-exec, which a careless spawner would hand on.
  // Numbered high, so it cannot be mistaken for one the child opens itself.
  base::ScopedFd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(devNull);
  base::ScopedFd leaky(::fcntl(devNull.get(), F_DUPFD, 50));
  ASSERT_TRUE(leaky);
  base::SpawnOptions options;
  options.workingFolder = temp.path().string();
  options.environment = std::vector<std::string>{"QM_SPAWN_MARK=marked", "PATH=/usr/bin:/bin"};
  const std::string script =
      "{ printf '%s|' \"$1\"; printf '%s|' \"$QM_SPAWN_MARK\" \"$HOME\"; pwd; "
      "ls /proc/self/fd; } > report.tmp; mv report.tmp report";
  ASSERT_TRUE(
      base::SpawnProcess("sh", {"-c", script, "sh", "one argument with 'quotes'"}, options));
  const std::string report = WaitForReport(temp.path() / "report");
  const std::string expected = "one argument with 'quotes'|marked||" + temp.path().string() + "\n";
  ASSERT_EQ(report.substr(0, expected.size()), expected) << report;
  // ls lists 0, 1, 2 and the descriptor of the folder it reads (3); ours must not be there.
  std::istringstream fds(report.substr(expected.size()));
  std::string fd;
  int count = 0;
  while (fds >> fd) {
    EXPECT_NE(fd, std::to_string(leaky.get())) << report;
    ++count;
  }
  EXPECT_LE(count, 4) << report;
}

// A thread that keeps the stop signals for another (the game guard while it starts the game) must
// not hand that mask on: the child could never be asked to end.
TEST(SpawnProcessTest, ChildStartsWithNoSignalBlocked) {
  testing_support::ScopedTempDir temp;
  sigset_t stops, previous;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stops, &previous), 0);
  const std::string script =
      "grep '^SigBlk:' /proc/self/status > " + (temp.path() / "spawned.tmp").string() + "; mv " +
      (temp.path() / "spawned.tmp").string() + " " + (temp.path() / "spawned").string();
  const bool spawned = base::SpawnProcess("sh", {"-c", script});
  std::string output;
  int exitCode = -1;
  const bool ran = base::RunForOutput("grep", {"^SigBlk:", "/proc/self/status"}, output, exitCode);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_TRUE(spawned);
  ASSERT_TRUE(ran);
  const std::string none = "SigBlk:\t0000000000000000\n";
  EXPECT_EQ(WaitForReport(temp.path() / "spawned"), none);
  EXPECT_EQ(output, none);
}

TEST(SpawnProcessTest, MissingProgramsAreReported) {
  EXPECT_FALSE(base::SpawnProcess("", {}));
  EXPECT_FALSE(base::SpawnProcess("/no/such/program", {}));
  EXPECT_FALSE(base::SpawnProcess("qm-no-such-program-anywhere", {}));
}

}  // namespace
