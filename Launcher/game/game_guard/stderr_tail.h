#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/files/scoped_fd.h"

// The game's standard error as its guard passes it on. What the game's processes write there goes
// on to the guard's own stderr (the launcher's log) as it comes, within a budget: at most
// kPassedBytesPerPeriod in each kPassPeriod, the rest counted and said as a count once the next
// period opens or the pipe ends, so a game that writes without pause cannot fill the launcher's
// log. The last few lines are kept whatever the budget, so that the launcher hears why a runner
// failed at once (wine says it there: "wine: '/home/x/.wine' is not owned by you", then ends with
// status 1).
//
// Made on the guard's main thread, which hands writeEnd() to the game as its stderr and then
// closes it (CloseWriteEnd): only the game's processes hold it from then on. A thread of the
// tail's own reads the pipe until it ends or the tail is destroyed (joined); Lines() may be
// asked from the main thread meanwhile.
class StderrTail {
 public:
  // How many of the last lines are kept, and how much of each.
  static constexpr std::size_t kKeptLines = 5;
  static constexpr std::size_t kKeptLineBytes = 400;
  // What is passed on at most: wine's own start says a few KiB there.
  static constexpr std::size_t kPassedBytesPerPeriod = 32 * 1024;
  static constexpr std::chrono::seconds kPassPeriod{10};

  StderrTail();
  ~StderrTail();
  StderrTail(const StderrTail&) = delete;
  StderrTail& operator=(const StderrTail&) = delete;

  // False when no pipe could be made: the game then writes to the guard's stderr itself.
  bool valid() const { return writeEnd_.is_valid(); }
  int writeEnd() const { return writeEnd_.get(); }
  void CloseWriteEnd();

  // The last lines written so far, oldest first, everything the pipe holds at this moment
  // included (a process that has been reaped has said all it will); a last line without its
  // newline too.
  std::vector<std::string> Lines();

 private:
  void Run();
  // Reads what the pipe holds now, passes it on and keeps its lines; false at the pipe's end.
  // Called with lock_ held, so that the two readers keep the bytes in order.
  bool Drain();
  void Keep(const char* bytes, std::size_t size);
  // Passes on what the budget allows and counts the rest. Called with lock_ held.
  void PassOnWithinBudget(const char* bytes, std::size_t size);
  // Says how many bytes were held back since the last note, if any. Called with lock_ held.
  void SayHeldBack();

  base::ScopedFd readEnd_;
  base::ScopedFd writeEnd_;
  base::ScopedFd wakeRead_;
  base::ScopedFd wakeWrite_;
  std::mutex lock_;
  std::vector<std::string> lines_;  // guarded by lock_: complete lines, oldest first
  std::string partial_;             // guarded by lock_: the line being written
  bool ended_ = false;              // guarded by lock_
  std::chrono::steady_clock::time_point periodStart_{};  // guarded by lock_
  std::size_t passed_ = 0;       // guarded by lock_: passed on in this period
  std::uint64_t heldBack_ = 0;   // guarded by lock_: not passed on, not said yet
  bool passedLineOpen_ = false;  // guarded by lock_: what was passed on last ended mid-line
  std::thread thread_;           // last: it runs on the members above
};
