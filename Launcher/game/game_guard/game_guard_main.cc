// qm-game-guard SLOT PROGRAM [ARGUMENT...]
//
// Starts the game through its runner (for example wine) and stands in for the game's instance
// lock. A game that runs under a runner never takes our lock itself, and the runner's own process
// may end long before the game does (wine hands the program to processes of its own), so this
// process takes the lock of SLOT, starts PROGRAM with the ARGUMENTs, and holds the lock until the
// last process of the tree it started has ended: it is the subreaper of that tree, so processes
// whose parent ended are handed to it instead of to init, and it waits for every one of them.
//
// Exit status: 0 once the tree has ended; 64 for a bad command line; 73 when the slot is taken (a
// game runs already: nothing is started); 127 when PROGRAM cannot be started. SIGTERM, SIGINT and
// SIGHUP are passed on to the whole tree as SIGTERM; the guard still waits for it to end. PROGRAM
// finds the guard's process id in $QLM_GAME_GUARD_PID.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/util/run_program.h"
#include "base/logging.h"
#include "platform/named_lock.h"

namespace {

constexpr int kExitUsage = 64;
constexpr int kExitSlotTaken = 73;
constexpr int kExitCannotStart = 127;
constexpr int kPassedOnSignals[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t stopRequested = 0;

void OnStopSignal(int) { stopRequested = 1; }

void SetPassedOnSignalsBlocked(bool blocked) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kPassedOnSignals) sigaddset(&set, signal);
  pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// The tree is this process's group: SIGTERM to all of it but the guard itself.
void PassOnStop() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ignore, nullptr);
  kill(0, SIGTERM);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "0") != 0) {
    QM_LOG(kError, "usage: qm-game-guard 0 PROGRAM [ARGUMENT...] (only slot 0 exists)");
    return kExitUsage;
  }
  platform::NamedLock instance(kGameInstanceLock);
  if (!instance.TryAcquire()) {
    QM_LOG(kWarning, "the game runs already; %s is not started", argv[2]);
    return kExitSlotTaken;
  }
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // A group of its own, so that a stop reaches the whole tree and nothing else.
  setpgid(0, 0);

  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;  // no SA_RESTART: the wait below must return to look
  for (int signal : kPassedOnSignals) sigaction(signal, &stop, nullptr);
  // The starter's reaping thread inherits this mask: the stop signals reach the main thread only.
  SetPassedOnSignalsBlocked(true);
  const std::vector<std::string> arguments(argv + 3, argv + argc);
  // A client of ours in the tree would otherwise take the lock held here for another game's.
  setenv(kGameGuardPidVariable, std::to_string(getpid()).c_str(), 1);
  const bool started = RunProgram(argv[2], arguments, "");
  SetPassedOnSignalsBlocked(false);
  if (!started) {
    QM_LOG(kError, "cannot start %s: %s", argv[2], std::strerror(errno));
    return kExitCannotStart;
  }

  bool passedOn = false;
  for (;;) {
    if (stopRequested && !passedOn) {
      passedOn = true;
      PassOnStop();
    }
    if (waitpid(-1, nullptr, 0) > 0) continue;
    if (errno == EINTR) continue;
    break;  // ECHILD: the last process of the tree has ended
  }
  return 0;
}
