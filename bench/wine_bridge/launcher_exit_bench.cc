// The launcher's exit on SIGTERM, as a session that logs out or a service manager asks it: the
// time from the signal to the launcher's end, and to the end of its browser's last process, on an
// Xvfb of the benchmark's own. The launcher runs from a folder laid out as the package installs
// it (the game guard, the skin package and the browser runtime's folder `cef/`, so its browser
// runs), at rest (its main window up, its browser started, no download, no game), with and
// without a game bridge served (a stand-in guard's socket that takes the launcher's connection
// and holds it, answering nothing), beside the peer: a process that does nothing but end on the
// signal (sleep), timed the same way in the same run. Goal: at most 100 ms, the browser's
// processes gone too. Two more kinds are signalled early, 1 s after the launcher's first check
// began, without a bridge and with one: the check's first question to the bridge (`find-prop`)
// is then still unanswered, as with a bridge that stalls, and the exit must not wait for it
// (goal: within 1.1 x the early exit without a bridge). With --news two more kinds are signalled
// while the worker is in a long step, each beside the exit at rest of the same round: its launcher
// file made large (kLargeLauncherBytes, as a launcher with its debug information but larger),
// signalled once the first check has the file open for its MD5; and kUnusedDownloads downloads of
// files the served game does not list (an unfinished update's, so the game's check starts by
// itself), signalled once the check has begun dropping them. Goal: no longer than the exit at
// rest. Where the launcher's own exit goes is read from its log: the signal heard, the download
// log saved, the shutdown's end.
//
//   qm_launcher_exit_bench [runs] [--smoke] [--launcher LAUNCHER] [--against OTHER_LAUNCHER]
//                          [--keep-logs DIR] [--news]
//
// --against times OTHER_LAUNCHER (an older build, say) in turn with this one, so both share the
// machine's load of the minute. Prints median and 95th percentile. Run it from a Release build;
// --smoke starts each once (the CTest smoke run). --keep-logs copies every launcher's log to DIR
// (c0 this build, c1 the other; kN the kind of exit in the order printed). --news serves the demo's
// gate, content and news page (testing/servers/serve-demo), so the launcher shows the page, checks
// against a gate that answers and rests on the game's install button.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/figures.h"
#include "bench/common/machine_load.h"
#include "bench/common/process_tree.h"
#include "platform/testing/private_x_server.h"
#include "testing/spawn_in_group.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench_common::Figures;

constexpr const char* kUsage =
    "usage: qm_launcher_exit_bench [runs] [--smoke] [--launcher LAUNCHER] [--against OTHER]\n"
    "                              [--keep-logs DIR] [--news]\n"
    "  SIGTERM to the end of the process: the launcher as installed (with its browser) at rest,\n"
    "  without and with a game bridge served, and early, while its first question to a bridge\n"
    "  that never answers is outstanding, to its own end and to its browser's; beside a\n"
    "  process that only ends on the signal (median and 95th percentile). With --news also\n"
    "  while its worker hashes a 4 GiB launcher file and drops 60,000 unused downloads.\n";
// The launcher's log line once its UI loop runs (Launcher/forms/main_form.cc).
constexpr char kReadyLine[] = "first UI tick";
constexpr auto kStartLimit = std::chrono::seconds(60);
// An older launcher dropping the unused downloads ends only once they are all gone.
constexpr auto kExitLimit = std::chrono::seconds(90);
// After the first tick the launcher finishes its start (first frame, its browser, the
// launcher-stage check against a closed port); the signal comes once it rests.
constexpr auto kSettle = std::chrono::milliseconds(1500);
// With the news page (--news) the rest begins once the page has come (from the gate's reply,
// through the browser): a few seconds.
constexpr auto kNewsSettle = std::chrono::milliseconds(4000);
// The browser's processes at least: its own, its zygotes, its GPU or network process.
constexpr size_t kBrowserProcesses = 3;
constexpr auto kBrowserLimit = std::chrono::seconds(20);
// The launcher's log lines its exit passes (Launcher/app/).
constexpr const char* kExitSteps[][2] = {
    {"main window closed", "the main window closed (UI thread)"},
    {"Log.json saved", "the download log saved"},
    {"worker cleaned up", "the worker done"},
    {"launcher: shut down", "the UI and worker threads done"},
};
constexpr char kSignalLine[] = "exit requested by signal";
// The worker's first check (Launcher/app/misc_thread.cc), which asks a served bridge for the game's
// windows and waits for the answer at most kBridgeReplyWait (platform/bridged_windows.cc).
constexpr char kCheckLine[] = "launcher-stage check started";
constexpr auto kBridgeReplyWait = std::chrono::seconds(2);
// The early signal: this long after the check began, in the middle of the question's wait.
constexpr auto kIntoTheQuestion = std::chrono::milliseconds(1000);
constexpr auto kLogPoll = std::chrono::milliseconds(2);
// The goal of the exit with the question outstanding, as a ratio to the early exit without it.
constexpr double kQuestionGoal = 1.1;
constexpr int kDefaultRuns = 15;
// The long steps' kinds (--news): a launcher file of this size takes the worker's hash longer than
// the launcher takes to come to rest, so the signal comes at rest with the hash under way.
constexpr uintmax_t kLargeLauncherBytes = uintmax_t{4} << 30;
constexpr int kUnusedDownloads = 60000;
// How long the long step may take to begin after the launcher's first UI tick (the launcher-stage
// check, then the game's check against the demo's servers).
constexpr auto kStepLimit = std::chrono::seconds(60);
constexpr char kGameFolder[] = "Quellmarch Game";
constexpr char kBridgeSocket[] = "_QLM_GAME_BRIDGE_.sock";

fs::path g_keptLogs;    // --keep-logs
std::string g_extraCa;  // --news: the demo servers' certificate authority

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

pid_t Spawn(const std::vector<std::string>& command, const std::vector<std::string>& variables,
            const fs::path& log) {
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> all = variables;
  for (char** entry = environ; *entry; ++entry) all.push_back(*entry);
  std::vector<char*> envp;
  envp.reserve(all.size() + 1);
  for (std::string& variable : all) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

double MsSince(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// Whether `pid` has ended: gone, or a zombie nobody has reaped yet. The orphans that come to this
// program (the subreaper) are reaped here.
bool Ended(pid_t pid) {
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

struct End {
  double ms = -1;     // SIGTERM to the process's end; negative when it did not end in time
  double allMs = -1;  // ... to the end of the last process of its tree as it stood at the signal
};

// SIGTERM to |pid| and the time to its end and its tree's; what did not end in time is killed.
End TimeTheEnd(pid_t pid) {
  End end;
  const std::vector<pid_t> tree = bench_common::ProcessTree(pid);
  const Clock::time_point sent = Clock::now();
  kill(pid, SIGTERM);
  for (;;) {
    int status = 0;
    if (end.ms < 0 && waitpid(pid, &status, WNOHANG) == pid) end.ms = MsSince(sent);
    if (end.ms >= 0 && std::all_of(tree.begin(), tree.end(), Ended)) {
      end.allMs = MsSince(sent);
      return end;
    }
    if (Clock::now() - sent > kExitLimit) {
      for (pid_t p : tree) kill(p, SIGKILL);
      if (end.ms < 0) waitpid(pid, nullptr, 0);
      while (waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      return end;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Seconds of the launcher's log stamp ("[   12.345 I ...] text") on the first line holding
// `text`; negative when there is none.
double LogStamp(const std::string& log, const char* text) {
  const size_t at = log.find(text);
  if (at == std::string::npos) return -1;
  const size_t line = log.rfind('\n', at);
  const size_t open = line == std::string::npos ? 0 : line + 1;
  if (open >= log.size() || log[open] != '[') return -1;
  return std::strtod(log.c_str() + open + 1, nullptr);
}

// A guard's bridge socket that takes a launcher's connection and holds it, answering nothing: a
// bridge that stalls. It reads what the launcher asks and notes when the first question came.
class StandInBridge {
 public:
  explicit StandInBridge(const fs::path& path) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) ||
        listen(listener_, 2) != 0 || pipe2(stop_, O_CLOEXEC) != 0) {
      std::fprintf(stderr, "cannot serve %s\n", path.c_str());
      return;
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~StandInBridge() {
    if (stop_[1] >= 0) (void)!write(stop_[1], "q", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : {listener_, stop_[0], stop_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  StandInBridge(const StandInBridge&) = delete;
  StandInBridge& operator=(const StandInBridge&) = delete;

  // When the launcher's first question (its verb) came; nullopt while none has.
  std::optional<std::pair<Clock::time_point, std::string>> FirstQuestion() const {
    std::lock_guard<std::mutex> hold(lock_);
    return first_;
  }

 private:
  void Serve() {
    std::vector<int> clients;
    std::string pending;
    for (;;) {
      std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (int client : clients) fds.push_back({client, POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) break;
      if (fds[1].revents) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) clients.push_back(client);
      }
      std::vector<int> closed;
      for (size_t i = 2; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
        if (n <= 0) {
          closed.push_back(fds[i].fd);
          continue;
        }
        pending.append(buffer, static_cast<size_t>(n));
        std::lock_guard<std::mutex> hold(lock_);
        if (!first_ && pending.find('\n') != std::string::npos) {
          first_.emplace(Clock::now(), pending.substr(0, pending.find_first_of(" \n")));
        }
      }
      for (int fd : closed) {
        close(fd);
        clients.erase(std::find(clients.begin(), clients.end(), fd));
      }
    }
    for (int client : clients) close(client);
  }

  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex lock_;
  std::optional<std::pair<Clock::time_point, std::string>> first_;  // guarded by lock_
};

// One kind of exit of one launcher: its end, its browser's, and the steps its log shows.
struct Exits {
  std::vector<double> ms;
  std::vector<double> allMs;
  std::vector<double> steps[std::size(kExitSteps)];
};

// The kinds of exit, in the order each round runs them.
enum class Kind {
  kAtRest,
  kBridgeAtRest,
  kEarly,
  kQuestionOutstanding,
  kHashingLauncher,
  kDroppingDownloads
};
constexpr Kind kKinds[] = {Kind::kAtRest,          Kind::kBridgeAtRest,
                           Kind::kEarly,           Kind::kQuestionOutstanding,
                           Kind::kHashingLauncher, Kind::kDroppingDownloads};
constexpr const char* kKindNames[] = {"at rest",
                                      "a game bridge served",
                                      "early, no bridge (1 s into the first check)",
                                      "early, its bridge question outstanding",
                                      "hashing its 4 GiB launcher file (first check)",
                                      "dropping 60,000 unused downloads (game check)"};

bool Bridged(Kind kind) {
  return kind == Kind::kBridgeAtRest || kind == Kind::kQuestionOutstanding;
}
bool Early(Kind kind) { return kind == Kind::kEarly || kind == Kind::kQuestionOutstanding; }
// The kinds signalled in a long step of the worker, each in an app folder of its own.
bool LongStep(Kind kind) {
  return kind == Kind::kHashingLauncher || kind == Kind::kDroppingDownloads;
}
const char* AppFolderOf(Kind kind) {
  return kind == Kind::kHashingLauncher     ? "app-large"
         : kind == Kind::kDroppingDownloads ? "app-unused"
                                            : "app";
}

struct Contender {
  std::string name;
  fs::path program;
  Exits exits[std::size(kKinds)];
};

// A launcher's own folder as the package installs it (packaging/CMakeLists.txt): the executable,
// the game guard, the skin package and the browser runtime's folder; and the player's settings.
void MakeAppFolder(const fs::path& app, const fs::path& launcher) {
  fs::create_directories(app / "save");
  fs::create_directories(app / "cef");
  fs::copy_file(launcher, app / "launcher");
  fs::copy_file(QM_GAME_GUARD_BINARY, app / "qm-game-guard");
  fs::copy_file(QM_RESOURCES_ZIP, app / "resources.zip");
  // Port 9 on loopback: refused at once, so no request leaves the machine or waits.
  std::ofstream(app / "save" / "setting.json")
      << "{\"GateURLs\": [\"https://127.0.0.1:9/\"], \"TrackURL\": \"https://127.0.0.1:9/t\"}\n";
}

// The long steps' app folders beside `app`: one whose launcher file is kLargeLauncherBytes long
// (the program with zeros after it, which the loader never reads), and one whose game has an
// update under way (its temporary map), so the game's check starts once the launcher's is done.
void MakeLongStepFolders(const fs::path& folder, const fs::path& launcher) {
  const fs::path large = folder / AppFolderOf(Kind::kHashingLauncher);
  MakeAppFolder(large, launcher);
  fs::resize_file(large / "launcher", kLargeLauncherBytes);
  const fs::path unused = folder / AppFolderOf(Kind::kDroppingDownloads);
  MakeAppFolder(unused, launcher);
  fs::create_directories(unused / kGameFolder);
  std::ofstream(unused / kGameFolder / "tmp_version_map.txt") << "{}\n";
}

// The unused downloads' folder of the game's check (update/states/stage_files.h), and the name of
// its Nth file: dropped in the order of their names.
fs::path UnusedFolder(const fs::path& app) { return app / "update" / "game" / "unused"; }
fs::path UnusedFile(const fs::path& app, int n) {
  char name[32];
  std::snprintf(name, sizeof(name), "%05d.bin", n);
  return UnusedFolder(app) / name;
}

void MakeUnusedDownloads(const fs::path& app) {
  fs::remove_all(UnusedFolder(app));
  fs::create_directories(UnusedFolder(app));
  for (int n = 0; n < kUnusedDownloads; ++n) std::ofstream(UnusedFile(app, n)) << "part";
  // Written out now: the launcher's own writes that wait for the disk (Log.json at its exit) must
  // not wait for these.
  sync();
}

// Whether the launcher process |pid| has |path| open.
bool HasOpen(pid_t pid, const fs::path& path) {
  std::error_code error;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && it != end; it.increment(error)) {
    std::error_code unreadable;
    if (fs::read_symlink(it->path(), unreadable) == path) return true;
  }
  return false;
}

// The demo's servers (--news): their process group, ended with this.
class DemoServers {
 public:
  ~DemoServers() {
    if (group_ <= 0) return;
    killpg(group_, SIGTERM);
    waitpid(group_, nullptr, 0);
  }

  // Serves the demo's content and page from `work` and writes the gate's reply and every launcher
  // folder's setting.json for it; false (said why) when they cannot.
  bool Start(const fs::path& work, const std::vector<fs::path>& saves) {
    const std::string scripts = std::string(QM_SOURCE_DIR) + "/scripts/lib/";
    fs::create_directories(work);
    const fs::path content = work / "content";
    if (!Run({scripts + "make-demo-root.py", content.string()}, work / "content.log")) {
      return Fail("the demo's content could not be made", work / "content.log");
    }
    const fs::path ready = work / "servers" / "ready.json";
    fs::create_directories(ready.parent_path());
    group_ = testing_support::SpawnInGroup(
        {"/bin/sh", "-c", "exec \"$0\" \"$1\" \"$2\" >\"$3\"",
         std::string(QM_SOURCE_DIR) + "/testing/servers/serve-demo", content.string(),
         ready.parent_path().string(), ready.string()},
        Environment(), work / "servers.log");
    std::string description;
    const Clock::time_point deadline = Clock::now() + kStartLimit;
    while ((description = ReadText(ready)).find('\n') == std::string::npos) {
      if (group_ <= 0 || Clock::now() > deadline) {
        return Fail("the demo servers did not start", work / "servers.log");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    description.pop_back();
    for (const fs::path& save : saves) {
      if (!Run({scripts + "write-demo-gate.py", description, content.string(), save.string()},
               work / "gate.log")) {
        return Fail("the gate's reply could not be written", work / "gate.log");
      }
    }
    const std::string key = "\"ca\": \"";
    const size_t at = description.find(key);
    if (at == std::string::npos) return Fail("the servers name no CA", work / "servers.log");
    g_extraCa = description.substr(at + key.size(),
                                   description.find('"', at + key.size()) - at - key.size());
    return true;
  }

 private:
  static std::vector<std::string> Environment() {
    std::vector<std::string> all;
    for (char** entry = environ; *entry; ++entry) all.push_back(*entry);
    return all;
  }
  static bool Run(const std::vector<std::string>& args, const fs::path& log) {
    const pid_t pid = testing_support::SpawnInGroup(args, Environment(), log);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }
  static bool Fail(const char* what, const fs::path& log) {
    std::fprintf(stderr, "%s:\n%s\n", what, ReadText(log).c_str());
    return false;
  }

  pid_t group_ = -1;
};

// One start of the launcher installed in `folder` and its end on the signal; false on failure.
bool LauncherExit(const fs::path& folder, int run, Kind kind, Exits& exits) {
  const fs::path app = folder / AppFolderOf(kind);
  if (kind == Kind::kDroppingDownloads) MakeUnusedDownloads(app);
  const std::string tag = std::to_string(run) + "k" + std::to_string(static_cast<int>(kind));
  const fs::path runtime = folder / ("runtime" + tag);
  const fs::path home = folder / "home";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  std::unique_ptr<StandInBridge> served;
  if (Bridged(kind)) served = std::make_unique<StandInBridge>(runtime / kBridgeSocket);
  const fs::path log = folder / ("launcher" + tag + ".log");
  const pid_t pid =
      Spawn({(app / "launcher").string()},
            {"XDG_RUNTIME_DIR=" + runtime.string(), "HOME=" + home.string(),
             "XDG_CONFIG_HOME=" + (home / ".config").string(),
             "XDG_CACHE_HOME=" + (home / ".cache").string(),
             "XDG_DATA_HOME=" + (home / ".local/share").string(), "QM_LOG_LEVEL=verbose",
             "DBUS_SESSION_BUS_ADDRESS=disabled:", "ASAN_OPTIONS=detect_leaks=0",
             "QM_EXTRA_CA_FILE=" + g_extraCa},
            log);
  if (pid < 0) return false;
  const Clock::time_point deadline = Clock::now() + kStartLimit;
  // The early kinds watch for the first check closely: their signal is timed from it.
  const char* awaited = Early(kind) ? kCheckLine : kReadyLine;
  const auto poll = Early(kind) ? kLogPoll : std::chrono::milliseconds(20);
  while (ReadText(log).find(awaited) == std::string::npos) {
    if (Clock::now() > deadline || waitpid(pid, nullptr, WNOHANG) == pid) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      std::fprintf(stderr, "the launcher did not start:\n%s\n", ReadText(log).c_str());
      return false;
    }
    std::this_thread::sleep_for(poll);
  }
  // Whether the long step was under way at the signal: asked just before it.
  const auto stepUnderWay = [&] {
    if (kind == Kind::kHashingLauncher) return HasOpen(pid, fs::canonical(app / "launcher"));
    return !fs::exists(UnusedFile(app, 0)) && fs::exists(UnusedFile(app, kUnusedDownloads - 1));
  };
  if (Early(kind)) {
    std::this_thread::sleep_for(kIntoTheQuestion);
  } else {
    // Its browser starts after the main window's first frame.
    const Clock::time_point browserDeadline = Clock::now() + kBrowserLimit;
    while (bench_common::ProcessTree(pid).size() < 1 + kBrowserProcesses &&
           Clock::now() < browserDeadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(g_extraCa.empty() ? kSettle : kNewsSettle);
    // At rest as the kind at rest, and then in the step.
    const Clock::time_point stepDeadline = Clock::now() + kStepLimit;
    while (LongStep(kind) && !stepUnderWay() && Clock::now() < stepDeadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  const size_t processes = bench_common::ProcessTree(pid).size();
  if (processes < 1 + kBrowserProcesses) {
    std::fprintf(stderr, "run %d, %s: the launcher has only %zu processes at the signal\n", run,
                 kKindNames[static_cast<int>(kind)], processes);
  }
  const bool inTheStep = LongStep(kind) && stepUnderWay();
  const Clock::time_point signalled = Clock::now();
  const End end = TimeTheEnd(pid);
  const std::string text = ReadText(log);
  if (!g_keptLogs.empty()) {
    fs::copy_file(log, g_keptLogs / (folder.filename().string() + "-" + log.filename().string()),
                  fs::copy_options::overwrite_existing);
  }
  if (Bridged(kind) && text.find("game bridge: connected") == std::string::npos) {
    std::fprintf(stderr, "the launcher never connected to the stand-in bridge\n");
  }
  if (kind == Kind::kQuestionOutstanding) {
    // Only a run whose signal came while the question waited shows what it is meant to.
    const auto question = served->FirstQuestion();
    if (!question || question->first > signalled ||
        signalled - question->first >= kBridgeReplyWait) {
      std::fprintf(stderr, "run %d: no bridge question was outstanding at the signal (%s)\n", run,
                   question ? question->second.c_str() : "none asked");
      return true;
    }
  }
  if (LongStep(kind) && !inTheStep) {
    std::fprintf(stderr, "run %d, %s: the step was not under way at the signal\n", run,
                 kKindNames[static_cast<int>(kind)]);
    if (end.ms >= 0) return true;
  }
  if (end.ms < 0 || end.allMs < 0) {
    std::fprintf(stderr, "run %d: the launcher%s did not end in time\n", run,
                 end.ms < 0 ? "" : "'s browser");
    return false;
  }
  exits.ms.push_back(end.ms);
  exits.allMs.push_back(end.allMs);
  const double signal = LogStamp(text, kSignalLine);
  for (size_t i = 0; i < std::size(kExitSteps); ++i) {
    const double step = LogStamp(text, kExitSteps[i][0]);
    if (signal >= 0 && step >= signal) exits.steps[i].push_back((step - signal) * 1000);
  }
  return true;
}

void PrintRow(const std::string& label, const std::vector<double>& ms, const Figures& peer) {
  const Figures f = bench_common::Summarise(ms);
  std::printf("  %-52s %8.1f / %8.1f   %6.1f x peer  (goal <= 100 ms)\n", label.c_str(), f.median,
              f.p95, peer.median > 0 ? f.median / peer.median : 0.0);
}

void PrintExits(const std::string& label, const Exits& exits, const Figures& peer) {
  PrintRow(label + ": the launcher ended", exits.ms, peer);
  PrintRow(label + ":   and its browser's processes", exits.allMs, peer);
  for (size_t i = 0; i < std::size(kExitSteps); ++i) {
    if (exits.steps[i].empty()) continue;
    const Figures f = bench_common::Summarise(exits.steps[i]);
    std::printf("  %-52s %8.1f / %8.1f   (its log, from the signal heard)\n",
                (std::string("    ") + kExitSteps[i][1]).c_str(), f.median, f.p95);
  }
}

// Median of |ms| over median of |base|, 0 when either is missing.
double Ratio(const std::vector<double>& ms, const std::vector<double>& base) {
  const double under = bench_common::Summarise(base).median;
  return ms.empty() || under <= 0 ? 0.0 : bench_common::Summarise(ms).median / under;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = kDefaultRuns;
  bool smoke = false;
  fs::path launcher = QM_LAUNCHER_BINARY;
  fs::path against;
  bool news = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--smoke") {
      smoke = true;
    } else if (arg == "--launcher" && i + 1 < argc) {
      launcher = argv[++i];
    } else if (arg == "--against" && i + 1 < argc) {
      against = argv[++i];
    } else if (arg == "--news") {
      news = true;
    } else if (arg == "--keep-logs" && i + 1 < argc) {
      g_keptLogs = argv[++i];
      fs::create_directories(g_keptLogs);
    } else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
      runs = std::atoi(arg.c_str());
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (smoke) runs = 1;
  // The browser's processes that outlive the launcher come here, so their end can be seen.
  bench_common::AdoptOrphanedDescendants();
  bench_common::LoadAverageReport load;
  platform_testing::PrivateXServer display;
  if (!display.Start()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  testing_support::ScopedTempDir root;
  std::vector<Contender> contenders = {{"this build", launcher, {}}};
  if (!against.empty()) contenders.push_back({"against", against, {}});
  std::vector<fs::path> saves;
  for (size_t c = 0; c < contenders.size(); ++c) {
    const fs::path folder = root.path() / ("c" + std::to_string(c));
    MakeAppFolder(folder / "app", contenders[c].program);
    saves.push_back(folder / "app" / "save");
    if (news) {
      MakeLongStepFolders(folder, contenders[c].program);
      for (Kind kind : {Kind::kHashingLauncher, Kind::kDroppingDownloads}) {
        saves.push_back(folder / AppFolderOf(kind) / "save");
      }
    }
  }
  DemoServers servers;
  if (news && !servers.Start(root.path() / "demo", saves)) return 1;
  std::vector<double> peer;
  bool failed = false;
  for (int run = 0; run < runs; ++run) {
    // The peer first, then each launcher in turn, each kind of exit in turn.
    const pid_t sleeper = Spawn({"sleep", "1000"}, {}, root.path() / "sleep.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    peer.push_back(TimeTheEnd(sleeper).ms);
    // Taking turns, the other first every second round, so neither always follows the other.
    for (size_t k = 0; k < contenders.size(); ++k) {
      const size_t c = run % 2 == 1 ? contenders.size() - 1 - k : k;
      const fs::path folder = root.path() / ("c" + std::to_string(c));
      for (size_t k = 0; k < std::size(kKinds); ++k) {
        // The long steps need the game's check, so the demo's gate.
        if (LongStep(kKinds[k]) && !news) continue;
        if (!LauncherExit(folder, run, kKinds[k], contenders[c].exits[k])) failed = true;
      }
    }
  }
  const Figures peerFigures = bench_common::Summarise(peer);
  std::printf("SIGTERM to the end of the process, %d runs (median / p95 ms)\n", runs);
  std::printf("  %-44s %8.1f / %8.1f\n", "peer: sleep, ended by the signal", peerFigures.median,
              peerFigures.p95);
  std::printf("  the launcher as installed, with cef/ (its browser runs)\n");
  const auto at = [](Kind kind) { return static_cast<size_t>(kind); };
  for (const Contender& c : contenders) {
    for (size_t k = 0; k < std::size(kKinds); ++k) {
      if (c.exits[k].ms.empty()) continue;
      PrintExits(c.name + ", " + kKindNames[k], c.exits[k], peerFigures);
    }
    for (Kind kind : {Kind::kHashingLauncher, Kind::kDroppingDownloads}) {
      if (c.exits[at(kind)].ms.empty()) continue;
      std::printf(
          "  %s: %s / at rest: %.2f x, its browser's %.2f x (goal <= 1.0 x; %zu of %d runs "
          "signalled inside the step)\n",
          c.name.c_str(), kKindNames[at(kind)],
          Ratio(c.exits[at(kind)].ms, c.exits[at(Kind::kAtRest)].ms),
          Ratio(c.exits[at(kind)].allMs, c.exits[at(Kind::kAtRest)].allMs),
          c.exits[at(kind)].ms.size(), runs);
    }
    const Exits& asked = c.exits[at(Kind::kQuestionOutstanding)];
    const Exits& early = c.exits[at(Kind::kEarly)];
    std::printf(
        "  %s: the question outstanding / early without a bridge: %.2f x, its browser's "
        "%.2f x (goal <= %.1f; %zu of %d runs signalled inside the question's wait)\n",
        c.name.c_str(), Ratio(asked.ms, early.ms), Ratio(asked.allMs, early.allMs), kQuestionGoal,
        asked.ms.size(), runs);
  }
  if (contenders.size() == 2) {
    for (size_t k = 0; k < std::size(kKinds); ++k) {
      std::printf("  this build / against, %s: %.2f x, its browser's %.2f x\n", kKindNames[k],
                  Ratio(contenders[0].exits[k].ms, contenders[1].exits[k].ms),
                  Ratio(contenders[0].exits[k].allMs, contenders[1].exits[k].allMs));
    }
  }
  return failed ? 1 : 0;
}
