/*
 * Runs a program as a child process and reports its wall time, CPU time, peak memory, exit status
 * and the tail of its standard error. RunMeasured does not spawn the program itself: it starts
 * this same executable again with a flag, and that helper spawns the program, waits and writes one
 * line of figures to a temporary file that the first process reads back. A benchmark's main
 * therefore has to call RunMeasureHelperIfAsked before its own work, or the helper would run the
 * benchmark again.
 */
#include "bench/common/measured_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace bench {
namespace {

constexpr const char* kHelperFlag = "--measure";
// How much of a client's standard error is kept to say why it failed.
constexpr size_t kErrorTail = 600;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Spawns and waits; -1 when the program cannot start. `usage` gets its rusage.
int SpawnAndWait(const std::vector<std::string>& args, bool keepStdout, rusage* usage,
                 const char* stderrPath = nullptr) {
  // The pointers borrow from `args`, which has to outlive the spawn; the closing null ends the
  // list.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!keepStdout) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (stderrPath) {
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (wait4(pid, &status, 0, usage) != pid) return -1;
  // A signal death maps to 128 plus its number, as shells do: signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status)
                           : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

bool RunMeasureHelperIfAsked(int argc, char** argv, int* exitCode) {
  if (argc < 5 || std::strcmp(argv[1], kHelperFlag) != 0) return false;
  // argv: self --measure RESULT_FILE KEEP_STDOUT PROGRAM ARGS...
  rusage usage{};
  const int status =
      SpawnAndWait(std::vector<std::string>(argv + 4, argv + argc), argv[3][0] == '1', &usage);
  // Written even when the program could not start, so the -1 reaches RunMeasured, which the exit
  // code of 0 or 1 could not convey.
  if (FILE* file = std::fopen(argv[2], "w")) {
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::fprintf(file, "%d %.6f %ld\n", status, cpu, usage.ru_maxrss);
    std::fclose(file);
  }
  *exitCode = status == 0 ? 0 : 1;
  return true;
}

ChildRun RunMeasured(const std::vector<std::string>& args, bool keepStdout) {
  static const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // A writable array, because mkstemp fills in the X's; the descriptor is closed since the helper
  // reopens the file by name.
  char result[] = "/tmp/qm-bench-run.XXXXXX";
  const int fd = mkstemp(result);
  if (fd >= 0) close(fd);
  char errors[] = "/tmp/qm-bench-err.XXXXXX";
  const int errorsFd = mkstemp(errors);
  if (errorsFd >= 0) close(errorsFd);
  std::vector<std::string> helper = {self, kHelperFlag, result, keepStdout ? "1" : "0"};
  helper.insert(helper.end(), args.begin(), args.end());
  ChildRun run;
  rusage ignored{};
  const double start = Now();
  // The helper keeps its stdout and applies `keepStdout` to the program; the program inherits its
  // redirected stderr.
  SpawnAndWait(helper, true, &ignored, errorsFd >= 0 ? errors : nullptr);
  // Includes starting the helper as well as the program, a cost MeasureFloor shows by running
  // `true`.
  run.seconds = Now() - start;
  if (FILE* file = std::fopen(result, "r")) {
    int status = -1;
    double cpu = 0;
    long peakKiB = 0;
    // mkstemp leaves an empty file, so a helper that wrote nothing fails here and `run` keeps its
    // defaults.
    if (std::fscanf(file, "%d %lf %ld", &status, &cpu, &peakKiB) == 3) {
      run.ok = status == 0;
      run.status = status;
      run.cpuSeconds = cpu;
      // Linux gives ru_maxrss in KiB.
      run.peakMiB = static_cast<double>(peakKiB) / 1024.0;
    }
    std::fclose(file);
  }
  unlink(result);
  if (errorsFd >= 0) {
    if (FILE* file = std::fopen(errors, "r")) {
      std::fseek(file, 0, SEEK_END);
      const long size = std::ftell(file);
      // With 2000 bytes reading starts at 1400; with 200 the clamp starts it at 0.
      std::fseek(file, std::max(0L, size - static_cast<long>(kErrorTail)), SEEK_SET);
      char buffer[kErrorTail + 1];
      const size_t n = std::fread(buffer, 1, kErrorTail, file);
      run.errors.assign(buffer, n);
      std::fclose(file);
    }
    unlink(errors);
  }
  return run;
}

ChildRun MeasureFloor() { return RunMeasured({"true"}); }

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // For 1, 2, 3, 4 the middle pair gives 2.5.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string WhyItFailed(const ChildRun& run) {
  std::string why = run.status < 0 ? std::string("it did not start")
                                   : "exit status " + std::to_string(run.status);
  std::string errors = run.errors;
  std::replace(errors.begin(), errors.end(), '\n', ' ');
  while (!errors.empty() && errors.back() == ' ') errors.pop_back();
  if (!errors.empty()) why += ": " + errors;
  return why;
}

}  // namespace bench
