#pragma once

// Test-only: a D-Bus session bus of the test's own (dbus-daemon), so that tray and notification
// tests never meet the desktop's bus or another suite's names.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform_testing {

class PrivateSessionBus {
 public:
  PrivateSessionBus() = default;
  ~PrivateSessionBus() { Stop(); }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // Starts the daemon and points DBUS_SESSION_BUS_ADDRESS at it.
  bool Start() {
    address_.clear();
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return false;
    const std::string fd_text = "--print-address=" + std::to_string(pipe_fds[1]);
    const pid_t parent = getpid();
    daemon_ = fork();
    if (daemon_ == 0) {
      // Dies with the test, however the test ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      close(pipe_fds[0]);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", fd_text.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipe_fds[1]);
    if (daemon_ < 0) {
      close(pipe_fds[0]);
      return false;
    }
    char c;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(pipe_fds[0]);
    if (address_.empty()) return false;
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    return true;
  }

  void Stop() {
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
      daemon_ = 0;
    }
  }

  const std::string& address() const { return address_; }

 private:
  pid_t daemon_ = 0;
  std::string address_;
};

}  // namespace platform_testing
