#include "bench/common/server_cpu.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "base/files/file_io.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

constexpr double kNanosecondsPerSecond = 1e9;

// Files under /proc belong to processes and threads that may end between listing and reading:
// the read then fails with ESRCH, and std::ifstream's buffer throws rather than failing the
// stream. Such a file reads as empty here, and its process or thread is passed by.
std::string ReadProcFile(const std::string& path) {
  std::string text;
  if (!base::ReadFileToString(path, text)) text.clear();
  return text;
}

// The parent's pid from /proc/PID/stat; -1 when unreadable. The command name in parentheses may
// hold spaces, so the fields are counted from its closing parenthesis.
pid_t ParentOf(const std::string& pid) {
  const std::string stat = ReadProcFile("/proc/" + pid + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 1));
  char state = 0;
  pid_t parent = -1;
  fields >> state >> parent;
  return fields ? parent : -1;
}

// Time on the CPU of every thread of the process (the first field of each thread's schedstat, in
// nanoseconds: finer than the clock ticks of /proc/PID/stat).
double CpuSecondsOf(const std::string& pid) {
  double total = 0;
  std::error_code ec;
  // Stepped with an error code: the range-for's step throws when the process ends mid-listing.
  for (fs::directory_iterator task("/proc/" + pid + "/task", ec), end; !ec && task != end;
       task.increment(ec)) {
    std::istringstream in(ReadProcFile(task->path() / "schedstat"));
    double ns = 0;
    if (in >> ns) total += ns / kNanosecondsPerSecond;
  }
  return total;
}

}  // namespace

ServerCpu::ServerCpu(const fs::path& masterPidFile) {
  std::ifstream in(masterPidFile);
  if (!(in >> master_)) master_ = -1;
}

std::map<pid_t, double> ServerCpu::Sample() const {
  std::map<pid_t, double> workers;
  if (master_ <= 0) return workers;
  std::error_code ec;
  for (fs::directory_iterator entry("/proc", ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string pid = entry->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (ParentOf(pid) == master_) workers[std::stoi(pid)] = CpuSecondsOf(pid);
  }
  return workers;
}

double ServerCpu::BusiestShare(const std::map<pid_t, double>& before,
                               const std::map<pid_t, double>& after, double seconds) {
  if (seconds <= 0) return 0;
  double busiest = 0;
  for (const auto& [pid, cpu] : after) {
    const auto was = before.find(pid);
    busiest = std::max(busiest, cpu - (was == before.end() ? 0 : was->second));
  }
  return busiest / seconds;
}

}  // namespace bench
