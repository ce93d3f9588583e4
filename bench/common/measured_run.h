#pragma once

// Runs a benchmark's client in a process of its own and measures that process alone: wall time,
// CPU time (user + system, its children included) and peak resident size from its own rusage.
//
// Linux carries a process's peak resident size across fork and exec (a child starts with its
// parent's resident pages counted, and exec keeps the old image's peak), so a program started
// straight from a benchmark that has touched a lot of memory would report the benchmark's figure.
// Every client is therefore started from a small helper process (the benchmark's own executable
// run with --measure, before it allocates anything), which waits for it with wait4 and hands its
// rusage back through a file.

#include <string>
#include <vector>

namespace bench {

struct ChildRun {
  bool ok = false;  // started and exited with status 0
  // Why not: its exit status (128 + the signal that ended it; -1 when it never started) and the
  // end of what it wrote to standard error.
  int status = -1;
  std::string errors;
  double seconds = 0;
  double cpuSeconds = 0;
  double peakMiB = 0;
};

// Call first in main: when this process is the helper, runs it and returns true with the exit
// code to return from main.
bool RunMeasureHelperIfAsked(int argc, char** argv, int* exitCode);

// Runs `args` (args[0] is looked up on PATH) with standard output thrown away unless `keepStdout`;
// its standard error is kept for ChildRun::errors.
ChildRun RunMeasured(const std::vector<std::string>& args, bool keepStdout = false);

// The floor of the figures: a process that does nothing, measured the same way.
ChildRun MeasureFloor();

double Median(std::vector<double> values);

// "exit status N: <the end of its standard error>", on one line, for a run that failed.
std::string WhyItFailed(const ChildRun& run);

}  // namespace bench
