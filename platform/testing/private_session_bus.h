#pragma once

// Test-only: a D-Bus session bus of the test's own (dbus-daemon), so that tray and notification
// tests never meet the desktop's bus or another suite's names. It starts nothing on demand: with
// the desktop's services installed (a notification daemon, the portal), a call to a name nobody
// holds would otherwise start the real program, which then outlives the test and answers in place
// of the test's own stand-in.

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
    if (!WriteConfig()) return false;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return false;
    const std::string fd_text = "--print-address=" + std::to_string(pipe_fds[1]);
    const std::string config_text = "--config-file=" + config_;
    const pid_t parent = getpid();
    daemon_ = fork();
    if (daemon_ == 0) {
      // Dies with the test, however the test ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      close(pipe_fds[0]);
      execlp("dbus-daemon", "dbus-daemon", config_text.c_str(), "--nofork", "--nopidfile",
             fd_text.c_str(), static_cast<char*>(nullptr));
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
    if (!config_.empty()) {
      unlink(config_.c_str());
      config_.clear();
    }
  }

  const std::string& address() const { return address_; }

 private:
  // A session bus's configuration with no service folders.
  bool WriteConfig() {
    if (!config_.empty()) return true;
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/qm-bus-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return false;
    static constexpr char kConfig[] =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:tmpdir=/tmp</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n";
    const bool written =
        write(fd, kConfig, sizeof(kConfig) - 1) == static_cast<ssize_t>(sizeof(kConfig) - 1);
    close(fd);
    if (!written) {
      unlink(path.c_str());
      return false;
    }
    config_ = path;
    return true;
  }

  pid_t daemon_ = 0;
  std::string config_;
  std::string address_;
};

}  // namespace platform_testing
