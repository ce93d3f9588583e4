#pragma once

// The one wine prefix of the wine suites: made by wineboot once per build folder, under a lock
// the suites share (they may run at once), and kept there for later runs; and the start of the
// Windows stand-in in it, which a cold prefix may refuse a window, or beside the launcher.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/files/file_io.h"

namespace game_testing {

constexpr char kWinePrefix[] = QM_BINARY_DIR "/wine-prefix";

// Points this process's wine at the prefix, with Mono's and Gecko's installers off and wine's
// own messages quiet.
inline void UseWinePrefix() {
  setenv("WINEPREFIX", kWinePrefix, 1);
  setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
  setenv("WINEDEBUG", "-all", 1);
}

// Makes the prefix unless an earlier run did; false when wineboot could not.
inline bool PrepareWinePrefix() {
  const int lock = open(QM_BINARY_DIR "/wine-prefix.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    if (lock >= 0) close(lock);
    return false;
  }
  const std::filesystem::path ready = std::filesystem::path(kWinePrefix) / "qm-ready";
  bool made = std::filesystem::exists(ready);
  if (!made && std::system("wineboot --init >/dev/null 2>&1") == 0) {
    std::ofstream(ready) << "made by wineboot --init\n";
    made = true;
  }
  close(lock);
  return made;
}

// wine's processes of this prefix: programs of wine's own (the server, the loaders) with the
// prefix in their environment. The suite's X server and servers have it too, and stay.
inline std::vector<pid_t> WinePrefixProcesses() {
  const std::string marker = std::string("WINEPREFIX=") + kWinePrefix;
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    std::error_code unreadable;
    const std::string program = std::filesystem::read_symlink(entry.path() / "exe", unreadable);
    if (pid == getpid() || program.find("/wine") == std::string::npos) continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(in, variable, '\0')) {
      if (variable == marker) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

// This prefix's processes whose kernel name (at most 15 bytes of it) is |name|. Only this
// prefix's: the tests stop and kill what they find, and another tree's suite may run beside.
inline std::vector<pid_t> WinePrefixProcessesNamed(const std::string& name) {
  std::vector<pid_t> found;
  for (const pid_t pid : WinePrefixProcesses()) {
    std::string comm;
    base::ReadFileToString("/proc/" + std::to_string(pid) + "/comm", comm);
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == name.substr(0, 15)) found.push_back(pid);
  }
  return found;
}

// Ends the prefix's wineserver and everything of the prefix with it. wine's own services
// (plugplay.exe, say) may outlive the server they were started by, or bring up a new one while it
// goes: a suite leaves nothing behind, so the server is ended again until none is left, and what
// still stands then is killed.
inline void EndWinePrefix() {
  constexpr int kRounds = 3;
  constexpr auto kRoundWait = std::chrono::seconds(3);
  constexpr auto kLook = std::chrono::milliseconds(100);
  for (int round = 0; round < kRounds; ++round) {
    std::system("wineserver -k >/dev/null 2>&1");
    std::system("wineserver -w >/dev/null 2>&1");
    const auto until = std::chrono::steady_clock::now() + kRoundWait;
    while (std::chrono::steady_clock::now() < until) {
      if (WinePrefixProcesses().empty()) return;
      std::this_thread::sleep_for(kLook);
    }
  }
  for (pid_t pid : WinePrefixProcesses()) kill(pid, SIGKILL);
}

// `wine |program|` in |folder|, in a session of its own, its output dropped: as a player starts
// the game beside the launcher (a desktop entry, a terminal). What the child needs is made before
// the fork: the test processes are threaded, so the child only execs. The child's id, or -1.
inline pid_t StartWineIn(const std::filesystem::path& folder, const char* program) {
  const std::string where = folder.string();
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (chdir(where.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execlp("wine", "wine", program, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// What the Windows stand-in logs when wine gave the prefix a desktop of no process, and when it
// has its window.
constexpr char kDesktopWithoutProcess[] = "no-display: the desktop has no process";
constexpr char kGameWindowLine[] = "\nwindow ";

// The stand-in's log; empty when unreadable.
inline std::string ReadGameLog(const std::filesystem::path& log) {
  std::string text;
  base::ReadFileToString(log, text);
  return text;
}

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  constexpr auto kLook = std::chrono::milliseconds(50);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(kLook);
  }
  return done();
}

// Waits up to |patience| for the Windows stand-in, just started under wine, to have its window
// (its log at |log| says which). A cold prefix whose desktop process missed wine's own wait (on a
// busy machine) gives no program a window until its server has ended: that is wine's limit, not
// the launcher's fault, so the prefix is ended, and once |gameEnded| holds the log is emptied and
// |startAgain| starts the game once more. So is a start where wine ran nothing of the stand-in
// (its log still empty when the patience is up, and the game ended): seen once on a loaded
// machine, wine ending at once with exit status 1 and not a word, for the game and the bridge
// alike. False for a game without a window for any other reason, or twice.
inline bool AwaitGameWindow(const std::filesystem::path& log,
                            const std::function<bool()>& gameEnded,
                            const std::function<bool()>& startAgain,
                            std::chrono::seconds patience) {
  constexpr auto kEndPatience = std::chrono::seconds(30);
  const auto hasWindow = [&] {
    return ReadGameLog(log).find(kGameWindowLine) != std::string::npos;
  };
  const auto settled = [&] {
    return hasWindow() || ReadGameLog(log).find("no-display") != std::string::npos;
  };
  if (!WaitUntil(settled, patience)) {
    if (!ReadGameLog(log).empty() || !gameEnded()) return hasWindow();
    std::cerr << "wine ran nothing of the game (its log is empty, and it has ended); the game is "
                 "started again\n";
  } else if (ReadGameLog(log).find(kDesktopWithoutProcess) == std::string::npos) {
    return hasWindow();
  } else {
    std::cerr << "wine gave the prefix a desktop of no process; the game is started again:\n"
              << ReadGameLog(log);
  }
  // The prefix goes first: a desktop process refused the desktop may stay, and while it does
  // the game's tree, which it belongs to, is still running.
  EndWinePrefix();
  if (!WaitUntil(gameEnded, kEndPatience)) return false;
  std::ofstream(log, std::ios::trunc).flush();
  return startAgain() && WaitUntil(hasWindow, patience);
}

}  // namespace game_testing
