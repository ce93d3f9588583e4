// No browser outlives the program that started it: killed, terminated or shut down with a page
// open. Runs the real headless shell through a miniature launcher (browser_runtime_probe).

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/files/file_io.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

// Processes whose command line mentions `needle`. A process may end while it is being looked
// at (its cmdline then reads as an error, ESRCH): it no longer counts.
int CountProcessesNaming(const std::string& needle) {
  int count = 0;
  DIR* proc = ::opendir("/proc");
  if (!proc) return -1;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::string cmdline;
    if (!base::ReadFileToString(std::string("/proc/") + entry->d_name + "/cmdline", cmdline)) {
      continue;
    }
    if (cmdline.find(needle) != std::string::npos) ++count;
  }
  ::closedir(proc);
  return count;
}

// Waits (bounded, a safety net) until no process names `needle`; returns how many are left.
int WaitUntilNoneNaming(const std::string& needle) {
  for (int i = 0; i < 200; ++i) {
    if (CountProcessesNaming(needle) == 0) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return CountProcessesNaming(needle);
}

// A running probe. One the test did not reap itself (a failed assertion, a throw) is killed and
// reaped here, so neither it nor its browser keeps the test runner's output open.
struct Probe {
  pid_t pid = -1;
  int out = -1;

  Probe() = default;
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  Probe(Probe&& other) noexcept : pid(other.pid), out(other.out) {
    other.pid = -1;
    other.out = -1;
  }
  ~Probe() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }
};

Probe StartProbe(const std::string& folder, const char* mode) {
  int pipe_fds[2];
  Probe probe;
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return probe;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  std::string binary = QM_BROWSER_PROBE;
  char* argv[] = {binary.data(), const_cast<char*>(folder.c_str()), const_cast<char*>(mode),
                  nullptr};
  if (posix_spawn(&probe.pid, binary.c_str(), &actions, nullptr, argv, environ) != 0) {
    probe.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  probe.out = pipe_fds[0];
  return probe;
}

// The probe's "ready" line (empty when it never came).
std::string ReadReady(const Probe& probe) {
  std::string line;
  char c;
  for (;;) {
    pollfd p{probe.out, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) break;
    if (::read(probe.out, &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  return line;
}

int Reap(Probe& probe) {
  int status = -1;
  ::waitpid(probe.pid, &status, 0);
  ::close(probe.out);
  probe.pid = -1;
  probe.out = -1;
  return status;
}

TEST(ProcessLifetimeTest, NoBrowserOutlivesItsLauncher) {
  testing_support::ScopedTempDir dir;
  std::filesystem::create_directory(dir.path() / "cef");
  const std::string profile = dir.dir() + "cef_temp/CefLocalStorage";

  for (int sig : {SIGKILL, SIGTERM}) {
    Probe probe = StartProbe(dir.dir(), "wait");
    ASSERT_GT(probe.pid, 0);
    std::string ready = ReadReady(probe);
    ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
    EXPECT_GT(CountProcessesNaming(profile), 0);
    ::kill(probe.pid, sig);
    Reap(probe);
    EXPECT_EQ(WaitUntilNoneNaming(profile), 0) << "after signal " << sig;
  }
  // A clean shutdown with a page open, in the profile the killed runs left behind.
  Probe probe = StartProbe(dir.dir(), "shutdown");
  ASSERT_GT(probe.pid, 0);
  EXPECT_EQ(ReadReady(probe).rfind("ready ", 0), 0u);
  int status = Reap(probe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(WaitUntilNoneNaming(profile), 0);
}

}  // namespace
