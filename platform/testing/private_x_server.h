#pragma once

// Test-only: an X server of the test's own, so that tests which look at every window of the
// display never see another suite's windows.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
  // openbox runs on it too (EWMH activation, reparenting frames), its configuration and cache in
  // a temporary home of its own that Stop removes. |screen| is Xvfb's WxHxD.
  bool Start(bool window_manager = false, const std::string& screen = "1280x800x24") {
    // A server that never says its display would hold the test until ctest's timeout, with nothing
    // said: it is given up and another started.
    bool started = false;
    for (int attempt = 1; attempt <= kServerAttempts && !started; ++attempt) {
      started = StartServer(screen);
      if (!started) Stop();
    }
    if (!started) return false;
    setenv("DISPLAY", display_.c_str(), 1);
    if (window_manager) {
      if (!MakeOpenboxHome()) return false;
      window_manager_ = Spawn({"openbox", "--sm-disable"}, true, OpenboxEnvironment());
      if (window_manager_ <= 0) return false;
      if (!WaitUntilManaging()) return false;
    }
    return true;
  }

  // Whether the suite runs under the window manager (QM_TEST_WINDOW_MANAGER=openbox), for suites
  // that repeat their cases in that configuration.
  static bool WindowManagerRequested() {
    const char* value = std::getenv("QM_TEST_WINDOW_MANAGER");
    return value && std::string(value) == "openbox";
  }

  // Closes the calling thread's connection first: Xlib ends the process when a connection's
  // server goes away under it.
  void Stop() {
    if (xvfb_ > 0) platform::x11::XConnection::CloseForCurrentThread();
    for (pid_t* pid : {&window_manager_, &xvfb_}) {
      if (*pid > 0) {
        End(*pid);
        *pid = 0;
      }
    }
    if (!openbox_home_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(openbox_home_, ignored);
      openbox_home_.clear();
    }
  }

  const std::string& display() const { return display_; }

 private:
  static constexpr int kServerAttempts = 3;
  // Xvfb says its display within a second or two even on two busy cores.
  static constexpr auto kServerStartLimit = std::chrono::seconds(30);
  // What SIGTERM gets before SIGKILL: the server and the manager end at once when they are well.
  static constexpr auto kEndLimit = std::chrono::seconds(10);

  // Starts Xvfb and reads the display it chose; false (with the reason on stderr) when it did not
  // say one within kServerStartLimit.
  bool StartServer(const std::string& screen) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return false;
    std::string fd_text = std::to_string(pipe_fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd_text,     "-screen",
                                     "0",    screen,       "-nolisten", "tcp"};
    xvfb_ = Spawn(args, /*quiet=*/true);
    close(pipe_fds[1]);
    if (xvfb_ <= 0) {
      close(pipe_fds[0]);
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kServerStartLimit;
    std::string number;
    bool ended = false;
    while (!ended) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd fd{pipe_fds[0], POLLIN, 0};
      const int ready = poll(&fd, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      // Nothing in time, or poll failed: a read now could wait for good.
      if (ready <= 0) break;
      char c;
      if (read(pipe_fds[0], &c, 1) != 1 || c == '\n') {
        ended = true;
      } else {
        number += c;
      }
    }
    close(pipe_fds[0]);
    if (!ended || number.empty()) {
      std::fprintf(stderr, "Xvfb (pid %d) %s\n", static_cast<int>(xvfb_),
                   ended ? "ended without a display" : "said no display in time; another is tried");
      return false;
    }
    display_ = ":" + number;
    return true;
  }

  // SIGTERM, then SIGKILL if the process is still there after kEndLimit; reaped either way.
  static void End(pid_t pid) {
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kEndLimit;
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "pid %d did not end on SIGTERM; killed\n", static_cast<int>(pid));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Click to focus and raise, Alt+F4 closes (through WM_DELETE_WINDOW), one desktop, no margins.
  bool MakeOpenboxHome() {
    const char* base = std::getenv("QM_TEST_TMP");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qm-openbox-XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    openbox_home_ = pattern;
    std::filesystem::create_directories(openbox_home_ + "/config/openbox");
    std::ofstream rc(openbox_home_ + "/config/openbox/rc.xml");
    rc << R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
  <keyboard><keybind key="A-F4"><action name="Close"/></keybind></keyboard>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
</openbox_config>
)";
    return static_cast<bool>(rc.flush());
  }

  // openbox announces itself before it manages windows, and a window mapped in between can
  // stay unframed (and so never viewable) for good: returns once openbox frames a probe window
  // of a connection of our own, mapping it again until it does. Bounded for a loaded machine.
  bool WaitUntilManaging() const {
    constexpr auto kLimit = std::chrono::seconds(60);
    constexpr auto kRemapEvery = std::chrono::milliseconds(200);
    constexpr auto kPoll = std::chrono::milliseconds(10);
    Display* display = XOpenDisplay(display_.c_str());
    if (!display) return false;
    const ::Window root = DefaultRootWindow(display);
    const ::Window probe = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    bool framed = false;
    while (!framed && std::chrono::steady_clock::now() < deadline) {
      XUnmapWindow(display, probe);
      XMapWindow(display, probe);
      XSync(display, False);
      const auto remap_at = std::chrono::steady_clock::now() + kRemapEvery;
      while (!framed && std::chrono::steady_clock::now() < remap_at) {
        ::Window query_root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, probe, &query_root, &parent, &children, &count)) {
          framed = parent != root;
        }
        if (children) XFree(children);
        if (!framed) std::this_thread::sleep_for(kPoll);
      }
    }
    XDestroyWindow(display, probe);
    XCloseDisplay(display);
    return framed;
  }

  std::vector<std::string> OpenboxEnvironment() const {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
      std::string text = *entry;
      if (text.rfind("HOME=", 0) == 0 || text.rfind("XDG_", 0) == 0) continue;
      env.push_back(text);
    }
    env.push_back("HOME=" + openbox_home_);
    env.push_back("XDG_CONFIG_HOME=" + openbox_home_ + "/config");
    env.push_back("XDG_CACHE_HOME=" + openbox_home_ + "/cache");
    env.push_back("XDG_DATA_HOME=" + openbox_home_ + "/data");
    return env;
  }

  // The server and the window manager die with the test, also when it crashes or is killed: a
  // test run must leave no X server behind. (The death signal follows the thread that starts
  // them; tests start them on their main thread.)
  static pid_t Spawn(const std::vector<std::string>& args, bool quiet,
                     const std::vector<std::string>& env = {}) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Built before the fork: the child may not allocate.
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    char** child_env = env.empty() ? environ : envp.data();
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
      execvpe(argv[0], argv.data(), child_env);
      _exit(127);
    }
    return pid > 0 ? pid : -1;
  }

  pid_t xvfb_ = 0;
  pid_t window_manager_ = 0;
  std::string display_;
  std::string openbox_home_;
};

}  // namespace platform_testing
