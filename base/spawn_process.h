#pragma once

#include <optional>
#include <string>
#include <vector>

namespace base {

struct SpawnOptions {
  // The child's working folder; empty: ours.
  std::string workingFolder;
  // The child's whole environment as NAME=value entries; unset: ours.
  std::optional<std::vector<std::string>> environment;
};

// The launcher's one way to start another program. Each argument stays one argument (no shell
// and no splitting, so spaces and quotes in paths need no escaping); a program without '/' is
// looked up in PATH. The child gets no descriptors of ours besides stdin, stdout and stderr.
// Nobody waits for what the launcher starts, so a detached waiter collects the exit status and
// the child never lingers as a zombie. False when it cannot be started. Any thread.
bool SpawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const SpawnOptions& options = {});

}  // namespace base
