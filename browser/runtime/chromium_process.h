#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace cef_runtime {

// What to start: the browser binary, its arguments (without argv[0]), the environment changes
// and the file standard error goes to (appended; empty = /dev/null).
struct LaunchOptions {
  std::string binary;
  std::vector<std::string> arguments;
  std::vector<std::string> extra_environment;  // "NAME=value", added to or replacing ours
  std::string stderr_path;
};

// The Chromium child. It runs in a process group of its own and gets SIGKILL when the thread
// that forked it ends (parent-death signal), so it must be spawned from a thread that lives as
// long as the runtime. Only fds 0-4 reach it: 3 is where it reads our commands, 4 where it writes
// its replies.
class ChromiumProcess {
 public:
  ChromiumProcess() = default;
  ~ChromiumProcess();
  ChromiumProcess(const ChromiumProcess&) = delete;
  ChromiumProcess& operator=(const ChromiumProcess&) = delete;

  // On success the caller owns *read_fd (the child's replies) and *write_fd (our commands).
  bool Spawn(const LaunchOptions& options, int* read_fd, int* write_fd);
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

  // Waits up to `grace` for the child to exit on its own, then SIGTERM to its group, a second
  // bounded wait, then SIGKILL to the group; always reaps. Returns the wait status or -1.
  int Terminate(std::chrono::milliseconds grace, std::chrono::milliseconds term_grace);
  // True once the child has exited (reaped here).
  bool PollExited();

 private:
  bool WaitFor(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  int status_ = -1;
};

// A browser that ended without its own shutdown (a crash, a kill, ours after a stalled start)
// leaves Chromium's profile lock behind, and a browser started on that profile would refuse it. A
// lock whose process is gone is taken over; one held by a live process means another browser
// still uses the profile (false).
bool TakeOverStaleProfileLock(const std::string& profile);

}  // namespace cef_runtime
