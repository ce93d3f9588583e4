#pragma once

// The CPU time of a local server's worker processes, read from /proc. A client can only be as fast
// as the server feeds it: when the busiest worker is near a whole core while a client runs, that
// run's figure is the server's limit, not the client's.

#include <sys/types.h>

#include <filesystem>
#include <map>

namespace bench {

class ServerCpu {
 public:
  // The workers of the master whose pid the file holds; none when the file can't be read.
  explicit ServerCpu(const std::filesystem::path& masterPidFile);

  // CPU seconds each worker (a child of the master) has used so far.
  std::map<pid_t, double> Sample() const;

  // The busiest worker's share of one core between two samples `seconds` apart; 0 when the
  // master is unknown.
  static double BusiestShare(const std::map<pid_t, double>& before,
                             const std::map<pid_t, double>& after, double seconds);

 private:
  pid_t master_ = -1;
};

}  // namespace bench
