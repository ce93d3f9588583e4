// The launcher's exit on SIGTERM, as a session that logs out or a service manager asks it: the
// time from the signal to the process's end, on an Xvfb of the benchmark's own, the launcher at
// rest (its main window up, no download, no game), with and without a game bridge served (a
// stand-in guard's socket that takes the launcher's connection and holds it), beside the peer: a
// process that does nothing but end on the signal (sleep), timed the same way in the same run.
// Goal: at most 100 ms.
//
//   qm_launcher_exit_bench [runs] [--smoke] [--launcher LAUNCHER] [--against OTHER_LAUNCHER]
//
// --against times OTHER_LAUNCHER (an older build, say) in turn with this one, so both share the
// machine's load of the minute. Prints median and 95th percentile. Run it from a Release build;
// --smoke starts each once (the CTest smoke run).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/figures.h"
#include "bench/common/machine_load.h"
#include "platform/testing/private_x_server.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench_common::Figures;

constexpr const char* kUsage =
    "usage: qm_launcher_exit_bench [runs] [--smoke] [--launcher LAUNCHER] [--against OTHER]\n"
    "  SIGTERM to the end of the process: the launcher at rest, without and with a game bridge\n"
    "  served, beside a process that only ends on the signal (median and 95th percentile).\n";
// The launcher's log line once its UI loop runs (Launcher/forms/main_form.cc).
constexpr char kReadyLine[] = "first UI tick";
constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kExitLimit = std::chrono::seconds(30);
// After the first tick the launcher finishes its start (first frame, the launcher-stage check
// against a closed port); the signal comes once it rests.
constexpr auto kSettle = std::chrono::milliseconds(1500);
constexpr int kDefaultRuns = 15;
constexpr char kBridgeSocket[] = "_QLM_GAME_BRIDGE_.sock";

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

// Milliseconds from SIGTERM to the end of |pid|; negative when it did not end in time (it is
// killed then).
double TimeTheEnd(pid_t pid) {
  const Clock::time_point sent = Clock::now();
  kill(pid, SIGTERM);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    }
    if (Clock::now() - sent > kExitLimit) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// A guard's bridge socket that takes a launcher's connection and holds it, answering nothing.
class StandInBridge {
 public:
  explicit StandInBridge(const fs::path& path) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) ||
        listen(listener_, 2) != 0) {
      std::fprintf(stderr, "cannot serve %s\n", path.c_str());
      return;
    }
    thread_ = std::thread([this] {
      for (;;) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        clients_.push_back(client);
      }
    });
  }
  ~StandInBridge() {
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    for (int client : clients_) close(client);
    if (listener_ >= 0) close(listener_);
  }
  StandInBridge(const StandInBridge&) = delete;
  StandInBridge& operator=(const StandInBridge&) = delete;

 private:
  int listener_ = -1;
  std::vector<int> clients_;  // the acceptor's only
  std::thread thread_;
};

struct Contender {
  std::string name;
  fs::path program;
  std::vector<double> quiet;
  std::vector<double> bridged;
};

// One start of |launcher| in a fresh folder and its end on the signal; -1 on failure.
double LauncherExit(const fs::path& launcher, const fs::path& root, int run, bool bridge) {
  const fs::path folder = root / ("run" + std::to_string(run) + (bridge ? "b" : ""));
  const fs::path app = folder / "app";
  const fs::path runtime = folder / "runtime";
  fs::create_directories(app);
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  fs::copy_file(launcher, app / "launcher");
  std::unique_ptr<StandInBridge> served;
  if (bridge) served = std::make_unique<StandInBridge>(runtime / kBridgeSocket);
  const fs::path log = folder / "launcher.log";
  const pid_t pid =
      Spawn({(app / "launcher").string()},
            {"XDG_RUNTIME_DIR=" + runtime.string(), "XDG_DATA_HOME=" + (folder / "data").string(),
             "QM_LOG_LEVEL=verbose", "DBUS_SESSION_BUS_ADDRESS=", "ASAN_OPTIONS=detect_leaks=0"},
            log);
  if (pid < 0) return -1;
  const Clock::time_point deadline = Clock::now() + kStartLimit;
  while (ReadText(log).find(kReadyLine) == std::string::npos) {
    if (Clock::now() > deadline || waitpid(pid, nullptr, WNOHANG) == pid) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      std::fprintf(stderr, "the launcher did not start:\n%s\n", ReadText(log).c_str());
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(kSettle);
  const double ms = TimeTheEnd(pid);
  if (bridge && ReadText(log).find("game bridge: connected") == std::string::npos) {
    std::fprintf(stderr, "the launcher never connected to the stand-in bridge\n");
  }
  return ms;
}

void PrintRow(const char* label, const std::vector<double>& ms, const Figures& peer) {
  const Figures f = bench_common::Summarise(ms);
  std::printf("  %-44s %8.1f / %8.1f   %6.1f x peer  (goal <= 100 ms)\n", label, f.median, f.p95,
              peer.median > 0 ? f.median / peer.median : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = kDefaultRuns;
  bool smoke = false;
  fs::path launcher = QM_LAUNCHER_BINARY;
  fs::path against;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--smoke") {
      smoke = true;
    } else if (arg == "--launcher" && i + 1 < argc) {
      launcher = argv[++i];
    } else if (arg == "--against" && i + 1 < argc) {
      against = argv[++i];
    } else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
      runs = std::atoi(arg.c_str());
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (smoke) runs = 1;
  bench_common::LoadAverageReport load;
  platform_testing::PrivateXServer display;
  if (!display.Start()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  testing_support::ScopedTempDir root;
  std::vector<Contender> contenders = {{"this build", launcher, {}, {}}};
  if (!against.empty()) contenders.push_back({"against", against, {}, {}});
  std::vector<double> peer;
  bool failed = false;
  for (int run = 0; run < runs; ++run) {
    // The peer first, then each launcher in turn, each without and with a bridge.
    const pid_t sleeper = Spawn({"sleep", "1000"}, {}, root.path() / "sleep.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    peer.push_back(TimeTheEnd(sleeper));
    for (size_t c = 0; c < contenders.size(); ++c) {
      const fs::path folder = root.path() / ("c" + std::to_string(c));
      for (bool bridge : {false, true}) {
        const double ms = LauncherExit(contenders[c].program, folder, run, bridge);
        if (ms < 0) {
          failed = true;
          continue;
        }
        (bridge ? contenders[c].bridged : contenders[c].quiet).push_back(ms);
      }
    }
  }
  const Figures peerFigures = bench_common::Summarise(peer);
  std::printf("SIGTERM to the end of the process, %d runs (median / p95 ms)\n", runs);
  std::printf("  %-44s %8.1f / %8.1f\n", "peer: sleep, ended by the signal", peerFigures.median,
              peerFigures.p95);
  for (const Contender& c : contenders) {
    PrintRow((c.name + ": the launcher at rest").c_str(), c.quiet, peerFigures);
    PrintRow((c.name + ": ... a game bridge served").c_str(), c.bridged, peerFigures);
  }
  return failed ? 1 : 0;
}
