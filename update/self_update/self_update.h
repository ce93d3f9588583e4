#pragma once

#include <sys/types.h>

#include <string>

// The self-update hand-off. The running launcher cannot replace its own executable, browser
// runtime and fonts while it runs, so at its end it starts a copy of itself, "launcher_temp",
// with the command line
//   replace SRC DST RESTART
// (SRC the new executable in the update folder, DST the executable to replace, both empty when the
// executable stays; RESTART what to start afterwards, possibly empty). The copy waits for the
// launcher to be gone, puts the files in place, starts RESTART and deletes itself.
// Paths are relative to the launcher folder, the working folder of both processes.
class SelfUpdate {
 public:
  static constexpr char kHandOffProgram[] = "./launcher_temp";
  static constexpr char kNewExecutable[] = "./update/launcher";
  static constexpr char kExecutable[] = "./launcher";
  // The environment variable through which the hand-off learns which process to wait for.
  static constexpr char kWaitPidVariable[] = "QLM_HANDOFF_WAIT_PID";

  // Starts the hand-off, at most once per process (later calls do nothing and return false).
  // The running executable is copied to kHandOffProgram and started with the arguments above;
  // returns at once. False when the copy or the start failed.
  static bool Start(const std::string& restartCommand, bool replaceExe);

  // What the hand-off did (tests look at it; the process itself ends after it).
  struct Outcome {
    bool waitedForExit = false;  // the old launcher was seen to end
    bool executableReplaced = false;
    int cefFailures = 0;
    int fontFailures = 0;
    bool restarted = false;
  };
  // The hand-off's work without the final self-deletion: waits (up to `waitMs`) for the process
  // named by kWaitPidVariable, writes DST atomically from SRC (and then removes SRC), applies the
  // deferred runtime files and fonts, starts RESTART.
  static Outcome PerformHandOff(const std::string& src, const std::string& dst,
                                const std::string& restart, int waitMs = 60000);
  // The "replace" mode of the entry point: PerformHandOff, then DeleteSelfAndExit.
  [[noreturn]] static void RunHandOff(const std::string& src, const std::string& dst,
                                      const std::string& restart);
  // Removes the running executable's file and ends the process with code 0.
  [[noreturn]] static void DeleteSelfAndExit();

  // Waits until process `pid` has ended or `timeoutMs` has passed; true when it ended (also when
  // it was gone already).
  static bool WaitForProcessExit(pid_t pid, int timeoutMs);
};
