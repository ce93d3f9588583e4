/*
 * Binds a checker to the first thread that asks, and turns a call from a wrong thread into an
 * error message and an abort. The check functions test first and, on failure, describe the
 * expected thread and hand over to ThreadCheckFailed, which adds the calling thread's description.
 */
#include "base/thread_checker.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/logging.h"
#include "base/thread_registry.h"

namespace base {
namespace {

// Ids start at 0, so -1 matches no registered thread and the override is off by default.
thread_local int t_role_for_testing = -1;

// How the failure message names the calling thread: its framework id when it has one.
void DescribeCurrentThread(char* out, size_t size) {
  int id = ThreadRegistry::CurrentThreadId();
  if (id >= 0) {
    std::snprintf(out, size, "framework thread %d", id);
  } else {
    std::snprintf(out, size, "unregistered thread tid %ld", static_cast<long>(syscall(SYS_gettid)));
  }
}

}  // namespace

bool ThreadChecker::CalledOnValidThread() const {
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id expected{};
  // Succeeds only while bound_ holds the default id, which no running thread has. If two threads
  // race for the first call, one binds; the other finds the winner's id in `expected` and fails
  // the comparison below.
  if (bound_.compare_exchange_strong(expected, self, std::memory_order_relaxed)) {
    bound_framework_id_.store(ThreadRegistry::CurrentThreadId(), std::memory_order_relaxed);
    return true;
  }
  return expected == self;
}

void ThreadChecker::DetachFromThread() {
  bound_.store(std::thread::id{}, std::memory_order_relaxed);
  bound_framework_id_.store(-1, std::memory_order_relaxed);
}

void ThreadCheckFailed(const char* function, const char* file, int line, const char* expected) {
  char actual[64];
  DescribeCurrentThread(actual, sizeof(actual));
  LogMessage(LogLevel::kError, file, line, "%s called on %s, but it belongs to %s", function,
             actual, expected);
  std::abort();
}

void SetThreadRoleForTesting(int id) { t_role_for_testing = id; }

void CheckOnRegisteredThread(int id, const char* function, const char* file, int line) {
  // The role is thread-local: setting it on one thread leaves the checks of others unchanged.
  if (ThreadRegistry::CurrentThreadId() == id || t_role_for_testing == id) return;
  char expected[48];
  std::snprintf(expected, sizeof(expected), "framework thread %d", id);
  ThreadCheckFailed(function, file, line, expected);
}

void CheckCalledOnValidThread(const ThreadChecker& checker, const char* function, const char* file,
                              int line) {
  if (checker.CalledOnValidThread()) return;
  char expected[64];
  int bound = checker.BoundFrameworkId();
  if (bound >= 0) {
    std::snprintf(expected, sizeof(expected), "framework thread %d", bound);
  } else {
    std::snprintf(expected, sizeof(expected), "the unregistered thread that first used it");
  }
  ThreadCheckFailed(function, file, line, expected);
}

}  // namespace base
