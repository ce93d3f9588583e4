/*
 * Collects log lines through a sink installed by the constructor; the mutex guards the list
 * between logging threads and the readers, where With copies matches and Take removes them.
 */
#include "update/states/tests/log_lines.h"

#include <utility>

#include "base/logging.h"

namespace states_testing {

LogLines::LogLines() {
  base::SetLogSinkForTesting([this](base::LogLevel, const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(line);
  });
}

// The sink's lambda holds this, so it is replaced before lock_ and lines_ are destroyed.
LogLines::~LogLines() { base::SetLogSinkForTesting({}); }

std::vector<std::string> LogLines::With(const std::string& what) {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> found;
  for (const std::string& line : lines_) {
    if (line.find(what) != std::string::npos) found.push_back(line);
  }
  return found;
}

std::vector<std::string> LogLines::Take(const std::string& what) {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> taken, left;
  for (std::string& line : lines_) {
    (line.find(what) != std::string::npos ? taken : left).push_back(std::move(line));
  }
  // Lines that did not match stay, in their order.
  lines_ = std::move(left);
  return taken;
}

}  // namespace states_testing
