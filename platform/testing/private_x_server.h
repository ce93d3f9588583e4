#pragma once

// Test-only: an X server of the test's own, so that tests which look at every window of the
// display never see another suite's windows.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/x_connection.h"

namespace platform_testing {

class PrivateXServer {
 public:
  PrivateXServer() = default;
  ~PrivateXServer() { Stop(); }
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // Starts Xvfb on a free display number and points DISPLAY at it. With |window_manager| an
  // openbox runs on it too (EWMH activation, reparenting frames).
  bool Start(bool window_manager = false) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return false;
    std::string fd_text = std::to_string(pipe_fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd",  fd_text,     "-screen",
                                     "0",    "1280x800x24", "-nolisten", "tcp"};
    xvfb_ = Spawn(args, /*quiet=*/true);
    close(pipe_fds[1]);
    if (xvfb_ <= 0) {
      close(pipe_fds[0]);
      return false;
    }
    std::string number;
    char c;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipe_fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    if (window_manager) {
      window_manager_ = Spawn({"openbox", "--sm-disable"}, true);
      if (window_manager_ <= 0) return false;
    }
    return true;
  }

  // Closes the calling thread's connection first: Xlib ends the process when a connection's
  // server goes away under it.
  void Stop() {
    if (xvfb_ > 0) platform::x11::XConnection::CloseForCurrentThread();
    for (pid_t* pid : {&window_manager_, &xvfb_}) {
      if (*pid > 0) {
        kill(*pid, SIGTERM);
        waitpid(*pid, nullptr, 0);
        *pid = 0;
      }
    }
  }

  const std::string& display() const { return display_; }

 private:
  // The server and the window manager die with the test, also when it crashes or is killed: a
  // test run must leave no X server behind. (The death signal follows the thread that starts
  // them; tests start them on their main thread.)
  static pid_t Spawn(const std::vector<std::string>& args, bool quiet) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
      // Only async-signal-safe calls until exec.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      if (quiet) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
          dup2(null, 1);
          dup2(null, 2);
        }
      }
      execvp(argv[0], argv.data());
      _exit(127);
    }
    return pid > 0 ? pid : -1;
  }

  pid_t xvfb_ = 0;
  pid_t window_manager_ = 0;
  std::string display_;
};

}  // namespace platform_testing
