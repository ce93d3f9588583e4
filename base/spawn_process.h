#pragma once

#include <sys/types.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace base {

struct SpawnOptions {
  // The child's working folder; empty: ours.
  std::string workingFolder;
  // The child's whole environment as NAME=value entries; unset: ours.
  std::optional<std::vector<std::string>> environment;
  // A descriptor of ours the child gets as its descriptor 3, the one exception to the rule below:
  // the write end of a pipe on which the child reports to us. -1: none.
  int reportDescriptor = -1;
};

// The launcher's one way to start another program. Each argument stays one argument (no shell
// and no splitting, so spaces and quotes in paths need no escaping); a program without '/' is
// looked up in PATH. The child gets no descriptors of ours besides stdin, stdout and stderr, and
// starts with no signal blocked, whatever the calling thread blocks.
// Nobody waits for what the launcher starts, so a detached waiter collects the exit status and
// the child never lingers as a zombie. False when it cannot be started, with errno saying why
// (ENOENT, EACCES, ENOEXEC, ... as exec would). Any thread.
bool SpawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const SpawnOptions& options = {});

// Runs a program to its end and collects what it writes to standard output (its stderr stays
// ours), for helpers whose answer is their output (a desktop's folder picker). Blocks the calling
// thread. While it runs, |running| (when given) holds its process id, so another thread can end
// it (TerminateRunning); it is 0 again before the process is reaped. |exitCode| is the program's
// exit status, or -1 when a signal ended it. False when it could not be started.
bool RunForOutput(const std::string& program, const std::vector<std::string>& arguments,
                  std::string& output, int& exitCode, std::atomic<pid_t>* running = nullptr);
// Asks the program RunForOutput runs under |running| to end (SIGTERM); nothing when none runs.
void TerminateRunning(const std::atomic<pid_t>& running);

}  // namespace base
