// Linked into every test program: a test that hangs is otherwise ended by ctest's timeout with
// nothing said but its name, and a hang that comes once in a thousand runs on a loaded CI machine
// cannot be found again by trying. Once a test has run for kReportAfter
// (QM_TEST_HANG_REPORT_SECONDS overrides it; 0 turns the report off) this says, on stderr, where
// every thread of the test and of the processes it started waits: its state, its kernel wait and
// system call, and, when gdb is at hand, its stack. The test then goes on; ctest's timeout still
// decides when it ends.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Half of the suites' ctest timeout (600 s): long after any test that is merely slow on two busy
// cores, and early enough for gdb to finish before ctest kills the test.
constexpr std::chrono::seconds kReportAfter(300);
// A gdb that itself cannot get on (a process it may not trace) is not waited for longer.
constexpr std::chrono::seconds kDebuggerLimit(60);
constexpr int kStackDepth = 40;

std::string FirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The field after the command name of /proc/PID/stat, counted from 1 (3 is the state).
std::string StatField(const std::string& stat, int field) {
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(stat.substr(close + 2));
  std::string value;
  for (int i = 3; i <= field && rest >> value; ++i) {
  }
  return value;
}

// This process and every process below it, parents first.
std::vector<pid_t> ProcessTree() {
  std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string parent = StatField(FirstLine(entry.path() / "stat"), 4);
    if (!parent.empty()) parents.emplace_back(std::stoi(name), std::stoi(parent));
  }
  std::vector<pid_t> tree = {getpid()};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, parent] : parents) {
      if (parent == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

void DescribeThreads(pid_t pid, std::ostream& out) {
  const fs::path process = "/proc/" + std::to_string(pid);
  std::string command = FirstLine(process / "cmdline");
  for (char& c : command) {
    if (c == '\0') c = ' ';
  }
  out << "process " << pid << ": " << command << "\n";
  std::error_code error;
  for (const fs::directory_entry& task : fs::directory_iterator(process / "task", error)) {
    const std::string stat = FirstLine(task.path() / "stat");
    out << "  thread " << task.path().filename().string() << " " << FirstLine(task.path() / "comm")
        << " state " << StatField(stat, 3) << " waits in " << FirstLine(task.path() / "wchan")
        << " (system call " << FirstLine(task.path() / "syscall") << ")\n";
  }
}

// gdb's stacks of every thread of |pid|, printed to stderr as gdb writes them; false when gdb
// could not be started (not installed).
bool PrintStacks(pid_t pid) {
  std::vector<std::string> args = {"gdb",
                                   "-batch",
                                   "-nx",
                                   "-p",
                                   std::to_string(pid),
                                   "-ex",
                                   "thread apply all bt " + std::to_string(kStackDepth)};
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t debugger = -1;
  const int failed = posix_spawnp(&debugger, "gdb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return false;
  const Clock::time_point deadline = Clock::now() + kDebuggerLimit;
  while (waitpid(debugger, nullptr, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(debugger, SIGKILL);
      waitpid(debugger, nullptr, 0);
      std::cerr << "hang report: gdb did not finish within " << kDebuggerLimit.count() << " s\n";
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

void Report(const std::string& test, std::chrono::seconds ran) {
  std::ostringstream out;
  out << "\nhang report: " << test << " has run for " << ran.count()
      << " s; where its threads and processes wait:\n";
  const std::vector<pid_t> tree = ProcessTree();
  for (pid_t pid : tree) DescribeThreads(pid, out);
  std::cerr << out.str() << std::flush;
  // A debugger we start may trace us even where only ancestors may trace (Yama).
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  for (pid_t pid : tree) {
    std::cerr << "hang report: the stacks of process " << pid << "\n" << std::flush;
    if (!PrintStacks(pid)) {
      std::cerr << "hang report: gdb could not be started, so no stacks\n";
      return;
    }
  }
  std::cerr << "hang report: end\n" << std::flush;
}

std::chrono::seconds ReportAfter() {
  const char* value = std::getenv("QM_TEST_HANG_REPORT_SECONDS");
  if (!value || !*value) return kReportAfter;
  return std::chrono::seconds(std::strtol(value, nullptr, 10));
}

// One watching thread per test program; the gtest callbacks arm and disarm it. Callbacks come on
// the thread that runs the tests; the watching thread only reads what they set, under the lock.
class HangReporter : public ::testing::EmptyTestEventListener {
 public:
  explicit HangReporter(std::chrono::seconds after) : after_(after) {}

  void OnTestStart(const ::testing::TestInfo& info) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!watcher_.joinable()) watcher_ = std::thread([this] { Watch(); });
    test_ = std::string(info.test_suite_name()) + "." + info.name();
    started_ = Clock::now();
    reported_ = false;
    running_ = true;
    wake_.notify_all();
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    wake_.notify_all();
  }

  void OnTestProgramEnd(const ::testing::UnitTest&) override { StopWatching(); }

  // Also where the program ends by exit() inside a test (a death test's child): the watcher is
  // never left running beside the destruction.
  ~HangReporter() override { StopWatching(); }

 private:
  void StopWatching() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      wake_.notify_all();
    }
    if (watcher_.joinable()) watcher_.join();
  }

  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      if (!running_ || reported_) {
        wake_.wait(lock);
        continue;
      }
      const Clock::time_point due = started_ + after_;
      if (Clock::now() < due) {
        wake_.wait_until(lock, due);
        continue;
      }
      reported_ = true;
      const std::string test = test_;
      const auto ran = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started_);
      lock.unlock();
      Report(test, ran);
      lock.lock();
    }
  }

  const std::chrono::seconds after_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread watcher_;
  std::string test_;
  Clock::time_point started_;
  bool running_ = false;
  bool reported_ = false;
  bool stopping_ = false;
};

// ThreadSanitizer refuses to let a child forked from a process with threads start threads of its
// own, and the download suites' killed-process cases fork such a child: under it the watcher
// (a thread) stays off.
#ifdef __SANITIZE_THREAD__
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

const bool kInstalled = [] {
  const std::chrono::seconds after = ReportAfter();
  if (after.count() > 0 && !kUnderThreadSanitizer) {
    ::testing::UnitTest::GetInstance()->listeners().Append(new HangReporter(after));
  }
  return true;
}();

}  // namespace
