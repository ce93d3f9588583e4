// qm-game-guard [--report-fd=N] SLOT PROGRAM [ARGUMENT...]
// qm-game-guard --adopt SLOT
//
// Starts the game through its runner (for example wine) and stands in for the game's instance
// lock. A game that runs under a runner never takes our lock itself, and the runner's own process
// may end long before the game does (wine hands the program to processes of its own), so this
// process takes the lock of SLOT, starts PROGRAM with the ARGUMENTs, and holds the lock until the
// game's own process has ended, also when the runner handed the game on: it is the subreaper of
// the tree it started, so processes whose parent ended are handed to it instead of to init.
//
// Exit status: 0 once the game has ended; 64 for a bad command line; 73 when the slot is taken (a
// game runs already: nothing is started); 127 when PROGRAM cannot be started. SIGTERM, SIGINT and
// SIGHUP are passed on to the whole tree as SIGTERM; the guard still waits for it to end. PROGRAM
// finds the guard's process id in $QLM_GAME_GUARD_PID.
//
// With --report-fd=N the guard tells the launcher on descriptor N how the start went and when the
// game's own process ended (guard_report.h), instead of logging it: the launcher decides from it
// whether the game started, and says so once. Nothing of the game's tree inherits N. The game's
// stderr then goes through the guard (stderr_tail.h), which passes it on to its own and tells the
// launcher the last lines of it with the game's end: a runner says there why it failed.
//
// When PROGRAM and the first ARGUMENTs are the runner of $QLM_GAME_RUNNER, the game after them is
// a Windows program and qm-game-bridge.exe lies beside the guard, the guard first starts the
// bridge through the same runner (so in the same prefix), with its stdin and stdout on pipes of
// the guard, and serves those on the bridge socket for the launcher (platform/wine_bridge/). A
// game that is no Windows program (a native one under a runner of its own) gets no bridge: its
// runner could not run one. A bridge that ends while the game's tree lives, or that leaves the
// relay's ping unanswered (it is killed), is started again after a pause that doubles with each
// restart of a bridge that did not run steadily.
//
// The game runs while its own process runs: the guard's child, and after it a process of the
// guard's tree (whose ancestry leads to the guard, its subreaper) started for the game's
// executable (game_executable.h: the one that runs it, which holds the game's mutex under wine,
// or a runner's that hands it on). What the game starts besides (a page's browser, through
// winebrowser and xdg-open), the bridge's processes, and those wine runs for the prefix itself
// (wineserver, services.exe, explorer.exe, ...), which live as long as any program of the prefix
// does, do not count, and are not waited for. Once the game's own process has ended, the
// bridge's stdin is closed, the guard waits (a while) for the bridge to end and then releases
// the lock.
//
// While it holds the lock the guard keeps a record of the game it runs (game_tree_record.h), so a
// launcher still finds the game when the guard is gone (killed) and the game runs on without it.
// With --adopt the guard takes over such a game: it takes the free lock, starts the bridge for the
// recorded command as above, and holds both until that game's own process has ended (found
// by the record, since those processes are no longer below any guard). Exit status 0 also when
// there is no such game left to adopt.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Launcher/game/game_guard/game_executable.h"
#include "Launcher/game/game_guard/game_tree.h"
#include "Launcher/game/game_guard/game_tree_record.h"
#include "Launcher/game/game_guard/guard_report.h"
#include "Launcher/game/game_guard/stderr_tail.h"
#include "Launcher/game/game_process.h"
#include "Launcher/game/launcher_messages.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/strings/string_util.h"
#include "platform/named_lock.h"
#include "platform/wine_bridge/bridge_channel.h"
#include "platform/wine_bridge/bridge_relay.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kExitUsage = 64;
constexpr int kExitSlotTaken = 73;
constexpr int kExitCannotStart = 127;
constexpr int kPassedOnSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr char kBridgeProgram[] = "qm-game-bridge.exe";
constexpr char kAdoptOption[] = "--adopt";
// How often the guard looks whether the game's tree has ended, from the end of the game's own
// process on. The tree must look empty twice in a row: one look at /proc may fall between a
// process's start and its parent's end.
constexpr auto kTreeLook = std::chrono::milliseconds(250);
constexpr int kEmptyLooksToEnd = 2;
// The pause before a bridge is started again: doubled after each restart, up to the longest,
// and back to the first once a bridge has run steadily (answered, and for this long).
constexpr auto kFirstRestartPause = std::chrono::seconds(1);
constexpr auto kLongestRestartPause = std::chrono::seconds(30);
constexpr auto kSteadyRun = std::chrono::seconds(30);
// How long a bridge whose stdin was closed may take to end before it is killed.
constexpr auto kBridgeEndWait = std::chrono::seconds(5);

volatile sig_atomic_t stopRequested = 0;

// The launcher's pipe (--report-fd), or -1: then what it would hear is logged.
int reportFd = -1;

// Takes a leading --report-fd=N off the command line. False for a malformed one.
bool TakeReportOption(int* argc, char*** argv) {
  if (*argc < 2 ||
      std::strncmp((*argv)[1], kGuardReportOption, sizeof(kGuardReportOption) - 1) != 0) {
    return true;
  }
  char* end = nullptr;
  const long fd = std::strtol((*argv)[1] + sizeof(kGuardReportOption) - 1, &end, 10);
  if (*end != '\0' || fd < 0 || fd > INT32_MAX || fcntl(static_cast<int>(fd), F_GETFD) < 0) {
    return false;
  }
  reportFd = static_cast<int>(fd);
  // Neither the bridge nor the game may hold the launcher's pipe open.
  fcntl(reportFd, F_SETFD, FD_CLOEXEC);
  // A launcher that stopped listening must not end the guard, which holds the game's instance.
  signal(SIGPIPE, SIG_IGN);
  (*argv)[1] = (*argv)[0];
  ++*argv;
  --*argc;
  return true;
}

void Report(const GuardReport& report) {
  if (reportFd < 0) return;
  const std::string line = FormatGuardReport(report);
  // One short line: a pipe takes it whole. A reader that has gone is no concern of the guard's.
  while (write(reportFd, line.data(), line.size()) < 0 && errno == EINTR) {
  }
}

void EndReport() {
  if (reportFd < 0) return;
  close(reportFd);
  reportFd = -1;
}

// The last lines about the game's own process: what it said last on stderr (when the guard
// heard it), then its end, from its wait status. The pipe stays open until the guard has let go
// of the game's lock: the launcher settles a failed start at the pipe's end, so a start right
// after it never finds the lock still held.
void ReportGameEnd(int status, StderrTail* tail) {
  if (tail) {
    for (const std::string& line : tail->Lines()) {
      Report({GuardReport::Kind::kSaid, 0, line});
    }
  }
  GuardReport report;
  if (WIFSIGNALED(status)) {
    report.kind = GuardReport::Kind::kKilled;
    report.number = WTERMSIG(status);
  } else {
    report.kind = GuardReport::Kind::kEnded;
    report.number = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  }
  Report(report);
}

void OnStopSignal(int) { stopRequested = 1; }
// SIGCHLD is only waited for (sigtimedwait); the handler keeps it from being discarded.
void OnChildSignal(int) {}

void SetSignalsBlocked(bool blocked) {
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

// Starts |command| (looked up in PATH) with no signal blocked or ignored, and |input|, |output|
// and |errors| (when valid) as its stdin, stdout and stderr. The guard needs the child's id and
// its standard descriptors, which the launcher's shared starter keeps to itself. -1 when it
// cannot be started.
pid_t StartChild(const std::vector<std::string>& command, int input, int output, int errors = -1,
                 char** environment = environ) {
  std::vector<char*> words;
  words.reserve(command.size() + 1);
  for (const std::string& word : command) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  if (errors >= 0) posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : kPassedOnSignals) sigaddset(&defaults, signal);
  sigaddset(&defaults, SIGPIPE);  // the relay ignores it; the child must not inherit that
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, words[0], &actions, &attributes, words.data(), environment);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) {
    errno = failed;
    return -1;
  }
  return pid;
}

// The environment without the game's mark (kGameGuardPidVariable): the bridge is no process of
// the game, and must not keep a game whose guard has gone counting as running.
class UnmarkedEnvironment {
 public:
  UnmarkedEnvironment() {
    const std::string mark = std::string(kGameGuardPidVariable) + "=";
    for (char** entry = environ; *entry; ++entry) {
      if (std::strncmp(*entry, mark.c_str(), mark.size()) != 0) entries_.push_back(*entry);
    }
    entries_.push_back(nullptr);
  }
  char** get() { return entries_.data(); }

 private:
  std::vector<char*> entries_;
};

// The command that runs the bridge, when the game is a Windows program run by the runner of
// $QLM_GAME_RUNNER and the bridge ships beside the guard; empty otherwise (the game then talks to
// nobody, as without a bridge). The bridge is given the game's executable.
std::vector<std::string> BridgeCommand(const std::vector<std::string>& command) {
  const std::vector<std::string> runner = GameRunnerFromEnvironment();
  if (runner.empty() || command.size() <= runner.size() ||
      !std::equal(runner.begin(), runner.end(), command.begin()) ||
      !game_guard::IsWindowsProgram(command[runner.size()])) {
    return {};
  }
  const std::string bridge = WideToUtf8(base::GetModuleDirectory()) + kBridgeProgram;
  if (access(bridge.c_str(), R_OK) != 0) {
    QM_LOG(kWarning, "no %s: the game will not find the launcher", bridge.c_str());
    return {};
  }
  std::vector<std::string> bridgeCommand = runner;
  bridgeCommand.push_back(bridge);
  // The game's executable: the bridge tells the game's own windows from other programs' by it.
  bridgeCommand.push_back(command[runner.size()]);
  return bridgeCommand;
}

// The bridge beside the game: its process (one at a time) and the relay that serves it.
class Bridge {
 public:
  explicit Bridge(std::vector<std::string> command)
      : command_(std::move(command)),
        relay_(std::make_unique<platform::wine_bridge::BridgeRelay>(
            platform::wine_bridge::BridgeSocketPath())) {}

  pid_t pid() const { return pid_; }

  // Starts a bridge process and hands its pipes to the relay; false (logged) when it could not
  // be started, and the next try is due after the pause.
  bool Start(Clock::time_point now) {
    int toBridge[2];
    int fromBridge[2];
    if (pipe2(toBridge, O_CLOEXEC) != 0) return Failed(now, program(), "no pipe");
    if (pipe2(fromBridge, O_CLOEXEC) != 0) {
      close(toBridge[0]);
      close(toBridge[1]);
      return Failed(now, program(), "no pipe");
    }
    UnmarkedEnvironment environment;
    const pid_t pid = StartChild(command_, toBridge[0], fromBridge[1], -1, environment.get());
    close(toBridge[0]);
    close(fromBridge[1]);
    if (pid < 0) {
      close(toBridge[1]);
      close(fromBridge[0]);
      // What could not be executed is the runner, not the bridge it was to run.
      return Failed(now, command_.front() + " (the runner of " + program() + ")",
                    std::strerror(errno));
    }
    pid_ = pid;
    killed_ = false;
    startedAt_ = now;
    relay_->Attach(base::ScopedFd(toBridge[1]), base::ScopedFd(fromBridge[0]));
    return true;
  }

  // Whether a bridge is due to be started now.
  bool Due(Clock::time_point now) const { return pid_ < 0 && now >= nextStart_; }
  Clock::time_point nextStart() const { return nextStart_; }

  // Its process has ended (reaped): the relay lets go of it, and the next start is due after
  // the pause unless |again| is false.
  void Ended(Clock::time_point now, bool again) {
    const bool steady = relay_->answered() && now - startedAt_ >= kSteadyRun;
    relay_->Detach();
    pid_ = -1;
    if (!again) return;
    if (steady) pause_ = kFirstRestartPause;
    nextStart_ = now + pause_;
    QM_LOG(
        kWarning, "game bridge: the bridge ended while the game runs; started again in %lld s",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(pause_).count()));
    pause_ = std::min<Clock::duration>(pause_ * 2, kLongestRestartPause);
  }

  // A bridge that stopped answering is killed (and started again once reaped).
  void KillIfSilent() {
    if (pid_ < 0 || killed_ || !relay_->silent()) return;
    QM_LOG(kWarning, "game bridge: the bridge stopped answering; it is ended and replaced");
    Kill();
  }

  void Kill() {
    if (pid_ < 0 || killed_) return;
    kill(pid_, SIGKILL);
    killed_ = true;
  }

  // Closes the bridge's stdin, so that it ends.
  void End() { relay_->EndBridge(); }

 private:
  // The bridge's program: the word before the game's executable.
  const std::string& program() const { return command_[command_.size() - 2]; }

  bool Failed(Clock::time_point now, const std::string& what, const char* why) {
    QM_LOG(kError, "game bridge: cannot start %s: %s", what.c_str(), why);
    nextStart_ = now + pause_;
    pause_ = std::min<Clock::duration>(pause_ * 2, kLongestRestartPause);
    return false;
  }

  const std::vector<std::string> command_;
  const std::unique_ptr<platform::wine_bridge::BridgeRelay> relay_;
  pid_t pid_ = -1;
  bool killed_ = false;
  Clock::time_point startedAt_{};
  Clock::time_point nextStart_{};
  Clock::duration pause_ = kFirstRestartPause;
};

// Waits until a child changes state, a stop signal arrives or |until|, at most one tree look.
void WaitForChildren(Clock::time_point now, Clock::time_point until) {
  const auto wait = std::clamp<Clock::duration>(until - now, Clock::duration::zero(), kTreeLook);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
  constexpr long long kNanosPerSecond = 1000000000;
  timespec timeout{static_cast<time_t>(ns / kNanosPerSecond),
                   static_cast<long>(ns % kNanosPerSecond)};
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigtimedwait(&child, nullptr, &timeout);  // EINTR on a stop signal, EAGAIN at the time-out
}

// The record of the game this guard runs, or adopts, written once the lock is held.
void RecordGame(const std::vector<std::string>& command) {
  game_guard::GameTreeRecord record;
  record.guard = getpid();
  record.guardStart = game_guard::ProcessStartTime(record.guard);
  record.command = command;
  if (record.guardStart == 0 || !game_guard::WriteGameTreeRecord(record)) {
    // The game runs all the same; only a guard that dies would then hide it.
    QM_LOG(kWarning, "cannot write %s: a game whose guard ends early is not found",
           game_guard::GameTreeRecordPath().c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool adopt = argc >= 2 && std::strcmp(argv[1], kAdoptOption) == 0;
  if (adopt) {
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  if ((!adopt && (!TakeReportOption(&argc, &argv) || argc < 3)) || (adopt && argc != 2) ||
      std::strcmp(argv[1], "0") != 0) {
    QM_LOG(kError,
           "usage: qm-game-guard [--report-fd=N] 0 PROGRAM [ARGUMENT...] | qm-game-guard --adopt 0 "
           "(only slot 0 exists)");
    return kExitUsage;
  }
  // The game to adopt: one whose guard has gone, whose processes run on.
  std::optional<game_guard::GameTreeRecord> adopted;
  if (adopt) {
    adopted = game_guard::ReadGameTreeRecord();
    if (!adopted) {
      QM_LOG(kInfo, "game guard: no game to take over");
      return 0;
    }
    // A guard that comes late (a loaded machine) may find the game ended already: it takes no
    // lock then, which would count the ended game as running for as long as it held it.
    if (game_guard::FindGameTreeProcesses(*adopted).empty()) {
      QM_LOG(kInfo, "game guard: the game to take over has ended");
      return 0;
    }
  }
  platform::NamedLock instance(kGameInstanceLock);
  if (!instance.TryAcquire()) {
    if (reportFd >= 0) {
      Report({GuardReport::Kind::kTaken, 0, {}});
    } else if (!adopt) {
      QM_LOG(kWarning, "the game runs already; %s is not started", argv[2]);
    }
    return kExitSlotTaken;
  }
  if (adopt) {
    // Read again under the lock: the game may have ended, or a guard come and gone, since.
    adopted = game_guard::ReadGameTreeRecord();
    if (!adopted || game_guard::FindGameTreeProcesses(*adopted).empty()) {
      if (adopted) game_guard::RemoveGameTreeRecord();
      QM_LOG(kInfo, "game guard: the game to take over has ended");
      return 0;
    }
    QM_LOG(kInfo, "game guard: took over the game of the guard that was pid %d",
           static_cast<int>(adopted->guard));
  }
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // A group of its own, so that a stop reaches the whole tree and nothing else.
  setpgid(0, 0);

  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;  // no SA_RESTART: the wait below must return to look
  for (int signal : kPassedOnSignals) sigaction(signal, &stop, nullptr);
  struct sigaction child {};
  child.sa_handler = OnChildSignal;
  child.sa_flags = SA_NOCLDSTOP;
  sigaction(SIGCHLD, &child, nullptr);
  sigset_t childSet;
  sigemptyset(&childSet);
  sigaddset(&childSet, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &childSet, nullptr);
  // The relay's thread starts with this mask: the stop signals reach the main thread only.
  SetSignalsBlocked(true);
  const std::vector<std::string> command =
      adopt ? adopted->command : std::vector<std::string>(argv + 2, argv + argc);
  if (!adopt) {
    // A client of ours in the tree would otherwise take the lock held here for another game's;
    // and the game's processes are found by it once this guard is gone.
    setenv(kGameGuardPidVariable, std::to_string(getpid()).c_str(), 1);
    RecordGame(command);
  }
  // Declared after the lock: the relay lets go of the socket before the lock is released, so a
  // guard that takes the lock next never loses its socket to this one.
  std::unique_ptr<Bridge> bridge;
  if (std::vector<std::string> bridgeCommand = BridgeCommand(command); !bridgeCommand.empty()) {
    bridge = std::make_unique<Bridge>(std::move(bridgeCommand));
    bridge->Start(Clock::now());
  }
  // Made here, with the stop signals blocked: its thread must not take them from the main thread.
  std::unique_ptr<StderrTail> tail;
  if (!adopt && reportFd >= 0) {
    tail = std::make_unique<StderrTail>();
    if (!tail->valid()) tail.reset();
  }
  const pid_t game = adopt ? -1 : StartChild(command, -1, -1, tail ? tail->writeEnd() : -1);
  const int startError = errno;
  if (tail) tail->CloseWriteEnd();
  SetSignalsBlocked(false);
  if (!adopt && game < 0) {
    const std::string reason =
        std::string("cannot start ") + argv[2] + ": " + std::strerror(startError);
    if (bridge) bridge->End();
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    game_guard::RemoveGameTreeRecord();
    // Told once the lock is free: a launcher that hears of the failure may start again at once.
    bridge.reset();
    instance.Release();
    if (reportFd >= 0) {
      Report({GuardReport::Kind::kNotStarted, 0, reason});
      EndReport();
    } else {
      QM_LOG(kError, "%s", reason.c_str());
    }
    return kExitCannotStart;
  }
  if (!adopt) Report({GuardReport::Kind::kStarted, 0, {}});
  // An adopted game is no child of this guard: its processes are looked for by the record.
  const game_guard::GameExecutable executable(game_guard::GameExecutableIn(command));
  auto treeAlive = [&] {
    if (adopt) return !game_guard::FindGameTreeProcesses(*adopted).empty();
    return game_guard::GameTreeAlive(getpid(), bridge ? bridge->pid() : -1, executable);
  };

  bool passedOn = false;
  bool gameEnded = adopt;
  bool ending = false;
  int emptyLooks = 0;
  Clock::time_point lastLook{};
  Clock::time_point endingSince{};
  for (;;) {
    if (stopRequested && !passedOn) {
      passedOn = true;
      if (adopt) {
        for (pid_t pid : game_guard::FindGameTreeProcesses(*adopted)) kill(pid, SIGTERM);
      }
      PassOnStop();
    }
    pid_t ended = 0;
    int status = 0;
    while ((ended = waitpid(-1, &status, WNOHANG)) > 0 || (ended < 0 && errno == EINTR)) {
      if (ended == game) {
        gameEnded = true;
        ReportGameEnd(status, tail.get());
      }
      // The bridge's end is the guard's own business: the launcher hears only of the game's.
      if (bridge && ended > 0 && ended == bridge->pid()) {
        bridge->Ended(Clock::now(), !ending && !passedOn);
      }
    }
    // ECHILD: the last process of the tree has ended (an adopted game is no child: looked for).
    if (ended < 0 && !adopt) break;
    const Clock::time_point now = Clock::now();
    if (bridge) bridge->KillIfSilent();
    if (gameEnded && !ending && now - lastLook >= kTreeLook) {
      lastLook = now;
      emptyLooks = treeAlive() ? 0 : emptyLooks + 1;
      if (emptyLooks == kEmptyLooksToEnd) {
        ending = true;
        endingSince = now;
        if (bridge) bridge->End();
      }
    }
    if (ending) {
      if (!bridge || bridge->pid() < 0) break;
      if (now - endingSince >= kBridgeEndWait) bridge->Kill();
    }
    Clock::time_point until = now + kTreeLook;
    if (bridge && !ending && !passedOn && bridge->pid() < 0) {
      if (bridge->Due(now)) {
        bridge->Start(now);
        continue;
      }
      until = std::min(until, bridge->nextStart());
    }
    WaitForChildren(now, until);
  }
  // Before the lock goes: whoever takes it next finds no record of a game that has ended.
  game_guard::RemoveGameTreeRecord();
  // The bridge's socket goes before the lock, and the launcher's pipe only after it.
  bridge.reset();
  instance.Release();
  EndReport();
  return 0;
}
