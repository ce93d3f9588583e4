#include "Launcher/game/game_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "Launcher/game/game_guard/game_executable.h"
#include "Launcher/game/game_guard/game_tree.h"
#include "Launcher/game/game_guard/game_tree_record.h"
#include "Launcher/game/game_guard/guard_report.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/run_program.h"
#include "base/files/file_io.h"
#include "base/files/scoped_fd.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/spawn_process.h"
#include "base/strings/shell_words.h"
#include "base/strings/string_util.h"
#include "platform/named_lock.h"
#include "platform/wine_bridge/bridge_channel.h"

namespace {

std::string FolderWithSlash(const std::wstring& folder) {
  std::string path = WideToUtf8(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// Empty, or three "_"-separated fields with a first number of 10077 or more: the client
// understands the platform and slot arguments.
bool TakesPlatformArguments(const std::string& version) {
  if (version.empty()) return true;
  std::vector<std::string> fields;
  std::stringstream in(version);
  std::string field;
  while (std::getline(in, field, '_')) fields.push_back(field);
  if (version.back() == '_') fields.push_back("");
  if (fields.size() != 3) return false;
  return std::strtol(fields[0].c_str(), nullptr, 10) >= 10077;
}

}  // namespace

namespace {

std::wstring& PlatformOverride() {
  static std::wstring value;
  return value;
}

}  // namespace

void SetGamePlatformOverride(const std::wstring& platform) { PlatformOverride() = platform; }

const std::wstring& GamePlatformOverride() { return PlatformOverride(); }

namespace {

using Clock = std::chrono::steady_clock;

// How often a game that runs on without its guard is offered to a new guard, while none holds it.
constexpr auto kAdoptRetry = std::chrono::seconds(30);
constexpr char kAdoptOption[] = "--adopt";

std::string GuardProgram();

// A socket file of the bridge that nobody serves: its guard is gone (only the lock's holder
// serves it). One that answers is left alone, so a guard that has just taken the lock keeps it.
void RemoveStaleBridgeSocket() {
  const std::string path = platform::wine_bridge::BridgeSocketPath();
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != getuid()) {
    return;
  }
  if (platform::wine_bridge::ConnectToBridgeSocket(path)) return;
  if (unlink(path.c_str()) == 0) QM_LOG(kInfo, "removed %s: its game guard is gone", path.c_str());
}

// The games whose guard has gone while they ran on (game_guard/game_tree_record.h): each counts
// as running, is said so once, and is offered to a new guard, which takes the lock and starts the
// game's bridge again. Any thread.
class OrphanedGames {
 public:
  bool Runs() {
    std::optional<game_guard::GameTreeRecord> record = game_guard::ReadGameTreeRecord();
    if (!record) return false;
    const std::vector<pid_t> tree = game_guard::FindGameTreeProcesses(*record);
    std::lock_guard<std::mutex> hold(lock_);
    if (platform::NamedLock::IsHeld(kGameInstanceLock)) {  // taken over meanwhile
      lastOffer_ = Clock::time_point{};
      return true;
    }
    RemoveStaleBridgeSocket();
    if (tree.empty()) {
      // The game has ended as well: the record goes, unless a new guard has written its own.
      std::optional<game_guard::GameTreeRecord> now = game_guard::ReadGameTreeRecord();
      if (now && now->guard == record->guard && now->guardStart == record->guardStart) {
        game_guard::RemoveGameTreeRecord();
      }
      return false;
    }
    const bool known = record->guard == guard_ && record->guardStart == guardStart_;
    const Clock::time_point now = Clock::now();
    if (known && lastOffer_ != Clock::time_point{} && now - lastOffer_ < kAdoptRetry) return true;
    guard_ = record->guard;
    guardStart_ = record->guardStart;
    lastOffer_ = now;
    const std::string guard = GuardProgram();
    std::string outcome = "a new game guard takes it over";
    if (access(guard.c_str(), X_OK) != 0) {
      outcome = "no game guard can take it over (no " + guard +
                "): the game stays out of the launcher's reach until it is started again";
    } else if (!RunProgram(guard, {kAdoptOption, "0"}, "")) {
      outcome = "no game guard can take it over (" + guard +
                " cannot be started: " + std::strerror(errno) +
                "): the game stays out of the launcher's reach until it is "
                "started again";
    }
    if (!known) {
      QM_LOG(kWarning,
             "the game runs on without its guard (pid %d ended; %zu of its processes run, pid %d "
             "first): it counts as running, its files are left alone, and %s",
             static_cast<int>(record->guard), tree.size(), static_cast<int>(tree.front()),
             outcome.c_str());
    }
    return true;
  }

  // A guard holds the game's lock: an offer made before has been taken, so when that guard is
  // killed in turn the game is offered again at once, not only once the retry time is over.
  void Held() {
    std::lock_guard<std::mutex> hold(lock_);
    lastOffer_ = Clock::time_point{};
  }

 private:
  std::mutex lock_;
  pid_t guard_ = 0;
  std::uint64_t guardStart_ = 0;
  Clock::time_point lastOffer_{};
};

// How long one look through the processes for a game started without the launcher answers
// IsGameRunning: the look opens a file of every process (3-10 ms on a loaded machine with 250-550
// processes, bench/game_lookup_bench.cc), and the main window's tick, a click's handlers and the
// worker's states may each ask within the same moment. A game that started or ended within this
// time is seen at the next look: a game under wine takes longer than this to start.
constexpr auto kOutsideLookReuse = std::chrono::seconds(1);

// A game started without the launcher (a desktop entry, another launcher, `wine DRUV.exe` in a
// terminal) holds no lock of ours and left no record, but its process runs the game folder's
// executable (game_guard/game_executable.h), whatever the prefix: a copy in another prefix runs
// the same files. Each such process is said once. Any thread.
class OutsideGames {
 public:
  // `fresh`: look now, whatever the last look's age.
  bool Runs(bool fresh) {
    const std::string path =
        FolderWithSlash(LauncherModel::Instance().GameFolder()) + kGameExecutable;
    if (!fresh) {
      std::lock_guard<std::mutex> hold(lock_);
      if (path == path_ && Clock::now() - lookedAt_ < kOutsideLookReuse) return !found_.empty();
    }
    const game_guard::GameExecutable executable(path);
    std::vector<pid_t> found = game_guard::FindProcessesRunning(executable);
    std::lock_guard<std::mutex> hold(lock_);
    for (const pid_t pid : found) {
      // Said at the last look already.
      if (std::find(found_.begin(), found_.end(), pid) != found_.end()) continue;
      QM_LOG(kWarning,
             "the game runs without the launcher (pid %d runs %s): it counts as running, and its "
             "files are left alone",
             static_cast<int>(pid), path.c_str());
    }
    found_ = std::move(found);
    path_ = path;
    lookedAt_ = Clock::now();
    return !found_.empty();
  }

 private:
  std::mutex lock_;
  std::string path_;
  Clock::time_point lookedAt_{};
  std::vector<pid_t> found_;
};

bool GameRuns(bool fresh) {
  static OrphanedGames orphans;
  if (platform::NamedLock::IsHeld(kGameInstanceLock)) {
    orphans.Held();
    return true;
  }
  if (orphans.Runs()) return true;
  static OutsideGames outside;
  return outside.Runs(fresh);
}

}  // namespace

bool IsGameRunning() { return GameRuns(false); }

bool IsGameRunningNow() { return GameRuns(true); }

int GetRunningGameCount(std::list<int>& freeSlots) {
  int appended = 0;
  if (!IsGameRunning()) {
    freeSlots.push_back(0);
    ++appended;
  }
  return 1 - appended;
}

bool IsGameExecutablePresent(const std::wstring& folder) {
  int fd = base::OpenForReading(FolderWithSlash(folder) + kGameExecutable);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::vector<std::string> BuildGameCommandLine(const std::vector<std::string>& runner,
                                              const std::wstring& gameFolder,
                                              const std::string& args,
                                              const std::string& localGameVersion,
                                              const std::wstring& platform, int slot) {
  std::vector<std::string> command = runner;
  command.push_back(FolderWithSlash(gameFolder) + kGameExecutable);
  command.push_back(args.empty() ? "empty" : args);
  if (TakesPlatformArguments(localGameVersion)) {
    command.push_back("win" + WideToUtf8(platform));
    command.push_back(std::to_string(slot) + "|1");
  }
  return command;
}

std::vector<std::string> GameRunnerFromEnvironment() {
  std::vector<std::string> words;
  const char* text = std::getenv(kGameRunnerVariable);
  if (!text) return words;
  std::string why;
  if (SplitShellWords(text, &words, &why)) return words;
  // No shell could split it: the player meant a path, and wrote it as it stands.
  std::string path = text;
  const char* const kBlanks = " \t\n";
  path.erase(0, path.find_first_not_of(kBlanks));
  path.erase(path.find_last_not_of(kBlanks) + 1);
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) {
    QM_LOG(kWarning, "%s cannot be split as a shell splits it (%s): taken as one path, \"%s\"",
           kGameRunnerVariable, why.c_str(), path.c_str());
  }
  return {path};
}

namespace {

// What a watch's wake pipe carries.
constexpr char kWakeRunning = 'r';
constexpr char kWakeCancel = 'x';
// The guard's report arrives in pieces of at most this size.
constexpr size_t kReportReadSize = 4096;
// The game's last lines on stderr a watch keeps (the guard sends its last five).
constexpr size_t kMostSaidLines = 5;
// How long a failed start waits for its guard's end, which lets go of the game's lock: the guard
// looks at the game's tree twice a quarter second apart, and gives a bridge 5 s to end.
constexpr auto kFailedGuardEndWait = std::chrono::seconds(8);

std::atomic<int> settleMsOverride{0};
std::atomic<int> silenceMsOverride{0};

std::chrono::milliseconds TimeOr(const std::atomic<int>& override, int fallbackMs) {
  const int ms = override.load();
  return std::chrono::milliseconds(ms > 0 ? ms : fallbackMs);
}

std::mutex& GuardOverrideLock() {
  static std::mutex lock;
  return lock;
}
std::string& GuardOverride() {
  static std::string path;
  return path;
}

std::string GuardProgram() {
  {
    std::lock_guard<std::mutex> hold(GuardOverrideLock());
    if (!GuardOverride().empty()) return GuardOverride();
  }
  return WideToUtf8(base::GetModuleDirectory()) + kGameGuardProgram;
}

// The launcher's file a start under |runner| needs and lacks: the game guard (executable), or the
// bridge the guard starts beside a Windows game run by the player's runner ($QLM_GAME_RUNNER),
// as the guard decides it (readable). Empty when none is missing.
std::string MissingLauncherFile(const std::string& guard, const std::vector<std::string>& runner,
                                const std::string& game) {
  if (access(guard.c_str(), X_OK) != 0) return guard;
  if (runner != GameRunnerFromEnvironment() || !game_guard::IsWindowsProgram(game)) return {};
  const std::string bridge = guard.substr(0, guard.rfind('/') + 1) + kGameBridgeProgram;
  return access(bridge.c_str(), R_OK) == 0 ? std::string() : bridge;
}

// The one log line of a start that failed, then the caller hears it.
void Settle(const GameStartCallback& settled, const GameStartOutcome& outcome) {
  if (!outcome.started) QM_LOG(kError, "game start failed: %s", outcome.reason.c_str());
  if (settled) settled(outcome);
}

GameStartOutcome NotStarted(std::string reason) {
  GameStartOutcome outcome;
  outcome.reason = std::move(reason);
  return outcome;
}

GameStartOutcome Started() {
  GameStartOutcome outcome;
  outcome.started = true;
  return outcome;
}

// What wine says, and ends with status 1, when its prefix (or the folder it would make it in) is
// another user's: "wine: '/home/x/.wine' is not owned by you".
constexpr std::string_view kNotOwnedByYou = "' is not owned by you";

// Whether |path| is a file the player may execute.
bool IsProgram(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Whether |program| is missing as the start looks for it: a name without '/' in each folder of
// PATH (the C library's own list when it is unset; an empty entry is the working folder), a
// relative path in the working folder |folder|.
bool ProgramMissing(const std::string& program, const std::string& folder) {
  if (program.empty()) return true;
  auto inFolder = [&](const std::string& name) {
    return name.front() == '/' || folder.empty() ? name : folder + name;
  };
  if (program.find('/') != std::string::npos) return !IsProgram(inFolder(program));
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/bin:/usr/bin");
  for (std::string entry; std::getline(folders, entry, ':');) {
    if (entry.empty()) {
      entry = inFolder(program);
    } else {
      entry.append("/").append(program);
    }
    if (IsProgram(entry)) return false;
  }
  return true;
}

// A start that failed, told as the player can mend it where the launcher can tell (|said|: the
// runner's last lines on stderr, which go into the log line too; |gameFailed|: the game's own
// process ended at once, as a second copy of the game does when another holds its mutex).
GameStartOutcome Explain(GameStartOutcome outcome, const std::vector<std::string>& runner,
                         const std::string& folder, const std::vector<std::string>& said = {},
                         bool gameFailed = false) {
  if (outcome.started) return outcome;
  for (size_t i = 0; i < said.size(); ++i) {
    outcome.reason += (i == 0 ? "; it said: \"" : "\" / \"") + said[i];
    if (i + 1 == said.size()) outcome.reason += "\"";
  }
  for (const std::string& line : said) {
    const size_t end = line.find(kNotOwnedByYou);
    const size_t open = line.find('\'');
    if (end == std::string::npos) continue;
    outcome.cause = GameStartOutcome::Cause::kPrefixNotOwned;
    outcome.subject = open < end ? line.substr(open + 1, end - open - 1) : line;
    return outcome;
  }
  if (!runner.empty() && ProgramMissing(runner.front(), folder)) {
    outcome.cause = GameStartOutcome::Cause::kRunnerMissing;
    outcome.subject = runner.front();
    return outcome;
  }
  if (gameFailed) {
    const std::string copy =
        game_guard::FindOtherCopyFolder(game_guard::GameExecutable(folder + kGameExecutable));
    if (!copy.empty()) {
      outcome.reason += "; another copy of the game runs, from " + copy;
      outcome.cause = GameStartOutcome::Cause::kAnotherCopyRuns;
      outcome.subject = copy;
    }
  }
  return outcome;
}

// One start under the guard, heard on its report pipe until the start is settled (guard_report.h):
//
//   spawned --"started"--> running --settle time over, "ended 0", a window of the game--> STARTED
//      |                      |
//      |                      +--the pipe's end while the game's own process runs--> STARTED
//      |                      +--"ended N" (N != 0), "killed S", the pipe's end--> NOT STARTED
//      +--"not-started", "taken", the pipe's end, silence time over--> NOT STARTED
//
// A start the guard's lines settle as NOT STARTED is told only at the pipe's end (or after
// kFailedGuardEndWait): the guard closes it once it has let go of the game's lock, so the player's
// next START never meets "the game runs already" from the guard that just failed.
// The thread is the watch's own; the wake pipe lets ConfirmGameRunning and the process's end reach
// it while it waits. Lines it does not know, and lines too long to be the guard's, are skipped.
class StartWatch {
 public:
  // |runner| and |folder| as the start was given them, to tell a failure's cause.
  StartWatch(base::ScopedFd report, GameStartCallback settled, std::vector<std::string> runner,
             std::string folder)
      : report_(std::move(report)),
        settled_(std::move(settled)),
        runner_(std::move(runner)),
        folder_(std::move(folder)),
        settleTime_(TimeOr(settleMsOverride, kGameStartSettleMs)),
        deadline_(Clock::now() + TimeOr(silenceMsOverride, kGameGuardSilenceMs)) {
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
      wakeRead_.reset(wake[0]);
      wakeWrite_.reset(wake[1]);
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~StartWatch() {
    Wake(kWakeCancel);
    thread_.join();
  }
  StartWatch(const StartWatch&) = delete;
  StartWatch& operator=(const StartWatch&) = delete;

  void Wake(char why) {
    // A full pipe holds a wake-up already.
    if (wakeWrite_ && write(wakeWrite_.get(), &why, 1) < 0) return;
  }
  bool done() const { return done_.load(); }

 private:
  void Run() {
    std::optional<GameStartOutcome> outcome;
    bool cancelled = false;
    while (!outcome && !cancelled) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) {
        // The game has run through its settle time, or the guard has kept silent too long.
        outcome = started_ ? Started()
                           : NotStarted("the game guard did not say whether the game started");
        break;
      }
      pollfd fds[2] = {{report_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
      const int ready = poll(fds, 2, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) {
        outcome =
            NotStarted(std::string("the game guard could not be heard: ") + std::strerror(errno));
      }
      if (ready <= 0) continue;
      if (fds[1].revents) {
        char why = 0;
        if (read(wakeRead_.get(), &why, 1) == 1 && why == kWakeRunning) {
          outcome = Started();
        } else {
          cancelled = true;
        }
        continue;
      }
      if (fds[0].revents) {
        outcome = ReadReport();
        if (outcome && !outcome->started && report_) cancelled = !AwaitGuardEnd();
      }
    }
    // Whatever the guard says from now on, nobody listens.
    report_.reset();
    if (outcome && !cancelled) {
      Settle(settled_, Explain(std::move(*outcome), runner_, folder_, said_, gameFailed_));
    }
    done_.store(true);
  }

  // Reads the guard's pipe to its end, or for kFailedGuardEndWait. False when the watch was
  // cancelled meanwhile.
  bool AwaitGuardEnd() {
    const Clock::time_point until = Clock::now() + kFailedGuardEndWait;
    char buffer[kReportReadSize];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) {
        QM_LOG(kWarning, "the game guard has not ended %lld s after the game failed to start",
               static_cast<long long>(
                   std::chrono::duration_cast<std::chrono::seconds>(kFailedGuardEndWait).count()));
        return true;
      }
      pollfd fds[2] = {{report_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
      const int ready = poll(fds, 2, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) return true;
      if (ready <= 0) continue;
      if (fds[1].revents) {
        char why = 0;
        // A confirmation that the game runs changes nothing now; only a cancel ends the wait.
        if (read(wakeRead_.get(), &why, 1) == 1 && why == kWakeCancel) return false;
        continue;
      }
      const ssize_t n = read(report_.get(), buffer, sizeof buffer);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
    }
  }

  // Takes what the guard wrote; an outcome once its lines decide one.
  std::optional<GameStartOutcome> ReadReport() {
    char buffer[kReportReadSize];
    const ssize_t n = read(report_.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) return std::nullopt;
      return NotStarted(std::string("the game guard could not be heard: ") + std::strerror(errno));
    }
    if (n == 0) {
      // A guard killed under a game it had started leaves the game running on its own; the
      // game's own process, not its guard, says whether the start worked.
      if (started_ && IsGameRunning()) {
        QM_LOG(kWarning, "the game guard ended while the game started; the game runs on");
        return Started();
      }
      return NotStarted(started_ ? "the game guard ended at once"
                                 : "the game guard ended without starting the game");
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        // A line longer than any the guard writes is noise: dropped up to its end.
        if (line_.size() < kMaxGuardReportLine) {
          line_ += buffer[i];
        } else {
          overlong_ = true;
        }
        continue;
      }
      const bool overlong = std::exchange(overlong_, false);
      const std::string line = std::exchange(line_, {});
      if (overlong) continue;
      if (std::optional<GameStartOutcome> outcome = OnLine(ParseGuardReport(line))) return outcome;
    }
    return std::nullopt;
  }

  std::optional<GameStartOutcome> OnLine(const GuardReport& report) {
    switch (report.kind) {
      case GuardReport::Kind::kStarted:
        // From now on the watch is for the game's own end; the guard has answered.
        if (!started_) deadline_ = Clock::now() + settleTime_;
        started_ = true;
        return std::nullopt;
      case GuardReport::Kind::kNotStarted:
        return NotStarted(report.reason);
      case GuardReport::Kind::kTaken:
        return NotStarted("the game runs already");
      case GuardReport::Kind::kSaid:
        // The guard sends a few; more would be a guard of another kind, and only the last count.
        said_.push_back(report.reason);
        if (said_.size() > kMostSaidLines) said_.erase(said_.begin());
        return std::nullopt;
      case GuardReport::Kind::kEnded:
        // A runner that hands the game to processes of its own ends well at once.
        if (report.number == 0) return Started();
        gameFailed_ = true;
        return NotStarted("the game ended at once with exit status " +
                          std::to_string(report.number));
      case GuardReport::Kind::kKilled:
        return NotStarted("the game ended at once by signal " + std::to_string(report.number));
      case GuardReport::Kind::kUnknown:
        return std::nullopt;
    }
    return std::nullopt;
  }

  base::ScopedFd report_;
  base::ScopedFd wakeRead_;
  base::ScopedFd wakeWrite_;
  const GameStartCallback settled_;
  const std::vector<std::string> runner_;
  const std::string folder_;
  std::vector<std::string> said_;  // the game's last lines on stderr, as the guard told them
  const Clock::duration settleTime_;
  Clock::time_point deadline_;
  std::string line_;
  bool overlong_ = false;
  bool started_ = false;
  bool gameFailed_ = false;  // the game's own process ended at once, not well
  std::atomic<bool> done_{false};
  std::thread thread_;  // last: it runs on the members above
};

// Every start still watched. A watch ends by itself once its start is settled (it is joined at
// the next start); the ones left at the process's end are cancelled without a word and joined.
class StartWatches {
 public:
  void Add(base::ScopedFd report, GameStartCallback settled, std::vector<std::string> runner,
           std::string folder) {
    std::lock_guard<std::mutex> hold(lock_);
    std::erase_if(watches_, [](const std::unique_ptr<StartWatch>& w) { return w->done(); });
    watches_.push_back(std::make_unique<StartWatch>(std::move(report), std::move(settled),
                                                    std::move(runner), std::move(folder)));
  }
  void WakeAll(char why) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const std::unique_ptr<StartWatch>& watch : watches_) watch->Wake(why);
  }

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<StartWatch>> watches_;
};

StartWatches& Watches() {
  static StartWatches watches;
  return watches;
}

}  // namespace

void SetGameStartTimesForTesting(int settleMs, int silenceMs) {
  settleMsOverride.store(settleMs);
  silenceMsOverride.store(silenceMs);
}

void SetGameGuardForTesting(const std::string& path) {
  std::lock_guard<std::mutex> hold(GuardOverrideLock());
  GuardOverride() = path;
}

void ConfirmGameRunning() { Watches().WakeAll(kWakeRunning); }

bool StartGameProcess(const std::vector<std::string>& runner, const std::wstring& gameFolder,
                      const std::string& args, const std::string& localGameVersion,
                      const std::wstring& platform, int slot, GameStartCallback settled) {
  if (slot != 0) {
    Settle(settled, NotStarted("instance slot " + std::to_string(slot) + " does not exist"));
    return false;
  }
  std::vector<std::string> command =
      BuildGameCommandLine(runner, gameFolder, args, localGameVersion, platform, slot);
  base::SpawnOptions options;
  options.workingFolder = WideToUtf8(gameFolder);
  base::ScopedFd reportRead;
  base::ScopedFd reportWrite;
  if (!runner.empty()) {
    const std::string guard = GuardProgram();
    const std::string missing = MissingLauncherFile(guard, runner, command[runner.size()]);
    if (!missing.empty()) {
      // Unguarded, the game would not be seen running, nor find the launcher: the player is told
      // which file is gone (the launcher's next check fetches it again).
      GameStartOutcome outcome = NotStarted("the launcher's " + missing + " is missing");
      outcome.cause = GameStartOutcome::Cause::kLauncherFileMissing;
      outcome.subject = missing;
      Settle(settled, outcome);
      return false;
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
      Settle(settled,
             NotStarted(std::string("no pipe for the game guard: ") + std::strerror(errno)));
      return false;
    }
    reportRead.reset(report[0]);
    reportWrite.reset(report[1]);
    options.reportDescriptor = reportWrite.get();
    command.insert(command.begin(),
                   {guard, std::string(kGuardReportOption) + "3", std::to_string(slot)});
  }
  const std::string program = command.front();
  command.erase(command.begin());
  const std::string folder = FolderWithSlash(gameFolder);
  if (!base::SpawnProcess(program, command, options)) {
    Settle(settled, Explain(NotStarted("cannot start " + program + ": " + std::strerror(errno)),
                            runner, folder));
    return false;
  }
  if (!reportRead) {
    // A native game, run without a runner: exec worked, and nothing more of it can be heard.
    Settle(settled, Started());
    return true;
  }
  // Only the guard may hold the write end: the watch hears the guard's end as the pipe's end.
  reportWrite.reset();
  Watches().Add(std::move(reportRead), std::move(settled), runner, folder);
  return true;
}

bool OpenUrlInBrowser(const std::string& url) {
  std::string scheme;
  for (char c : url) {
    if (c == ':') break;
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  const bool web = (scheme == "http" || scheme == "https") && url.size() > scheme.size() + 3 &&
                   url.compare(scheme.size(), 3, "://") == 0;
  if (!web) return false;
  for (char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return RunProgram("xdg-open", {url}, "");
}
