#pragma once

// Test-only: Debian's `trayer` as the screen's XEmbed system tray, on the display DISPLAY names.
// It dies with the test (also when the test crashes) and is stopped and reaped by Stop or the
// destructor, so a failing test leaves no tray behind.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform_testing {

class TrayerProcess {
 public:
  TrayerProcess() = default;
  ~TrayerProcess() { Stop(); }
  TrayerProcess(const TrayerProcess&) = delete;
  TrayerProcess& operator=(const TrayerProcess&) = delete;

  // A 32-px tray at the screen's top right edge; false when it could not be started.
  bool Start() {
    Stop();
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls until exec.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      execlp("trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
             "--height", "32", "--SetDockType", "false", "--transparent", "false", "--tint",
             "0x20232b", static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid_ > 0;
  }

  // Ends the tray (its selection goes with it); nothing when none runs.
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

}  // namespace platform_testing
