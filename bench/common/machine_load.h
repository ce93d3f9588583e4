#pragma once

// What else the machine was doing while a benchmark ran: every benchmark prints the load average
// before and after its figures, so a reader can tell a quiet run from a busy one.

#include <cstdio>
#include <fstream>
#include <string>

namespace bench_common {

// The contents of /proc/loadavg without its newline ("?" when unreadable).
inline std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  return std::getline(in, line) ? line : std::string("?");
}

// One line: "load average (WHEN): 1-min 5-min 15-min running/total last-pid".
inline void PrintLoadAverage(const char* when) {
  std::printf("load average (%s): %s\n", when, LoadAverage().c_str());
  std::fflush(stdout);
}

// Prints the load average when made and again when it goes: one at the top of a benchmark's
// main, after any dispatch to a helper process's work, frames every figure the program prints.
class LoadAverageReport {
 public:
  LoadAverageReport() { PrintLoadAverage("before"); }
  ~LoadAverageReport() { PrintLoadAverage("after"); }
  LoadAverageReport(const LoadAverageReport&) = delete;
  LoadAverageReport& operator=(const LoadAverageReport&) = delete;
};

}  // namespace bench_common
