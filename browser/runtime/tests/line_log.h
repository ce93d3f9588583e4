/*
 * Collects text lines under one mutex and lets a test thread block until a line with a given
 * prefix turns up. Add appends and wakes the waiters, which rescan the lines under the same lock,
 * so a line recorded before the wait began is found too. A wait that times out raises nothing:
 * WaitFor then returns an empty string.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace cef_runtime_testing {

// Lines recorded from any thread; tests wait for one with a generous bound (a safety net, not a
// timing check).
class LineLog {
 public:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    changed_.notify_all();
  }
  std::string WaitFor(const std::string& prefix, std::size_t from = 0,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string found;
    changed_.wait_for(lock, limit, [&] {
      for (std::size_t i = from; i < lines_.size(); ++i) {
        if (lines_[i].rfind(prefix, 0) == 0) {
          found = lines_[i];
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // Waits until `n` lines start with `prefix`; returns how many there are.
  int WaitForCount(const std::string& prefix, int n,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    int count = 0;
    changed_.wait_for(lock, limit, [&] {
      // Starts afresh because the predicate runs again at each wake-up; otherwise earlier lines
      // would be counted twice.
      count = 0;
      for (const std::string& line : lines_) count += line.rfind(prefix, 0) == 0;
      return count >= n;
    });
    return count;
  }
  int Count(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const std::string& line : lines_) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  // Index the next line will get; passed to WaitFor as `from`, it hides everything recorded so
  // far.
  std::size_t Mark() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace cef_runtime_testing
