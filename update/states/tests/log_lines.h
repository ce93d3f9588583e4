#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace states_testing {

// The launcher's log lines, from whichever thread writes them, while the object lives; one at a
// time, as it takes the log's one test sink. Thread-safe.
class LogLines {
 public:
  LogLines();
  ~LogLines();
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  // The lines so far that hold |what|.
  std::vector<std::string> With(const std::string& what);
  // The same, and they are not returned again.
  std::vector<std::string> Take(const std::string& what);

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace states_testing
