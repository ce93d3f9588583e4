// What asking whether the game runs costs when no lock is held: IsGameRunning looks for the game
// folder's "DRUV.exe" among the player's processes (a game started without the launcher), on the
// UI thread's clicks, the main window's 500 ms tick and the worker, and answers from that look
// for a second. Beside it the same look by procps (`pgrep -f DRUV.exe`, its process start
// included, as a shell would pay it).
// Usage: qm_game_lookup_bench [EXTRA_PROCESSES]   (default 300 sleeping processes added, so the
// machine has as many processes as a desktop session)

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Launcher/game/game_guard/game_executable.h"
#include "Launcher/game/game_process.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/process_list.h"
#include "testing/bench_help.h"

namespace {

constexpr int kDefaultExtra = 300;
constexpr int kRounds = 200;
constexpr int kToolRounds = 20;

// As every benchmark prints it before and after its figures (bench/README.md): bench/common is
// above this folder.
void PrintLoadAverage(const char* when) {
  std::string line = "?";
  std::getline(std::ifstream("/proc/loadavg"), line);
  std::printf("load average (%s): %s\n", when, line.c_str());
}

double MedianMs(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

template <typename F>
double TimeMs(F work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

const char kUsage[] =
    "Usage: qm_game_lookup_bench [EXTRA_PROCESSES]\n"
    "Starts EXTRA_PROCESSES sleeping processes (default 300), then times IsGameRunning with no\n"
    "game running (the look through every process for the game folder's DRUV.exe) and\n"
    "`pgrep -f DRUV.exe`, median of many looks each.\n";

int main(int argc, char** argv) {
  if (const int done = testing_support::HandleHelp(argc, argv, kUsage); done >= 0) return done;
  const int extra = argc > 1 ? std::atoi(argv[1]) : kDefaultExtra;
  PrintLoadAverage("before");
  std::vector<pid_t> sleepers;
  for (int i = 0; i < extra; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid > 0) sleepers.push_back(pid);
  }
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qm-lookup-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / kGameExecutable) << "stands for the game\n";
  LauncherModel& model = LauncherModel::Instance();
  model.settings.gamePath = folder.wstring();
  model.PublishSettings();
  const std::string lockFolder = folder / "runtime";
  std::filesystem::create_directories(lockFolder);
  setenv("XDG_RUNTIME_DIR", lockFolder.c_str(), 1);

  const std::size_t processes = process_list::ListProcesses().size();
  std::vector<double> ours;
  ours.reserve(kRounds);
  bool running = false;
  for (int i = 0; i < kRounds; ++i) ours.push_back(TimeMs([&] { running |= IsGameRunning(); }));
  const game_guard::GameExecutable executable((folder / kGameExecutable).string());
  std::vector<double> lookupOnly;
  lookupOnly.reserve(kRounds);
  for (int i = 0; i < kRounds; ++i) {
    lookupOnly.push_back(TimeMs([&] { game_guard::FindProcessesRunning(executable); }));
  }
  std::vector<double> tool;
  tool.reserve(kToolRounds);
  for (int i = 0; i < kToolRounds; ++i) {
    tool.push_back(TimeMs([] {
      if (std::system("pgrep -f DRUV.exe > /dev/null") == -1) std::perror("pgrep");
    }));
  }
  std::printf("processes on the machine: %zu (%d added)\n", processes, extra);
  std::printf("one look through the processes: median %.3f ms\n", MedianMs(lookupOnly));
  std::printf("IsGameRunning, no game:         median %.3f ms, first %.3f ms (%s)\n",
              MedianMs(ours), ours.front(), running ? "said running: wrong" : "not running");
  std::printf("pgrep -f DRUV.exe:              median %.3f ms\n", MedianMs(tool));

  PrintLoadAverage("after");
  for (const pid_t pid : sleepers) kill(pid, SIGKILL);
  for (const pid_t pid : sleepers) waitpid(pid, nullptr, 0);
  std::filesystem::remove_all(folder);
  return running ? 1 : 0;
}
