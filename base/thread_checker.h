#pragma once

// Checks, in Debug and sanitizer builds, that a thread-bound operation runs on its thread; in
// other builds every check compiles to nothing. A failed check writes the function and both
// threads (expected and actual) and aborts.
//
//   class Downloader {
//     void Tick() { QM_DCHECK_CALLED_ON_VALID_THREAD(thread_checker_); ... }
//     QM_THREAD_CHECKER(thread_checker_);
//   };
//
//   void MainForm::Show() { QM_DCHECK_ON_THREAD(base::kMainThreadId); ... }
//
// A `ThreadChecker` binds to the first thread that checks it (not the constructing one: objects
// are often built on one thread and handed to the thread that owns them); `DetachFromThread`
// lets the next check bind again.

#include <atomic>
#include <thread>

namespace base {

class ThreadChecker {
 public:
  ThreadChecker() = default;
  ThreadChecker(const ThreadChecker&) = delete;
  ThreadChecker& operator=(const ThreadChecker&) = delete;

  // true on the bound thread, and on the first call from any thread (which binds it).
  bool CalledOnValidThread() const;
  void DetachFromThread();

  // For the failure message: the bound thread's framework id, -1 when it had none.
  int BoundFrameworkId() const { return bound_framework_id_.load(std::memory_order_relaxed); }

 private:
  mutable std::atomic<std::thread::id> bound_{};
  mutable std::atomic<int> bound_framework_id_{-1};
};

// Aborts with a message naming `function`, the expected thread and the calling one.
[[noreturn]] void ThreadCheckFailed(const char* function, const char* file, int line,
                                    const char* expected);
// For QM_DCHECK_ON_THREAD: aborts unless the calling thread is registered as `id`.
void CheckOnRegisteredThread(int id, const char* function, const char* file, int line);
void CheckCalledOnValidThread(const ThreadChecker& checker, const char* function, const char* file,
                              int line);

// For a test or tool whose one plain thread stands in for a framework thread (a suite that forks
// and so must start no threads, a benchmark): from now on QM_DCHECK_ON_THREAD(id) accepts the
// calling thread as `id`; -1 ends that. It changes the checks only, never where tasks go.
void SetThreadRoleForTesting(int id);

}  // namespace base

#if defined(QM_DCHECK_IS_ON)
#define QM_THREAD_CHECKER(name) ::base::ThreadChecker name
#define QM_DCHECK_CALLED_ON_VALID_THREAD(name) \
  ::base::CheckCalledOnValidThread(name, __func__, __FILE__, __LINE__)
#define QM_DCHECK_ON_THREAD(id) ::base::CheckOnRegisteredThread(id, __func__, __FILE__, __LINE__)
#define QM_DETACH_FROM_THREAD(name) (name).DetachFromThread()
#else
// The member stays declared (empty) so class layouts don't depend on the build type's checks.
#define QM_THREAD_CHECKER(name) [[no_unique_address]] ::base::NoThreadChecker name
#define QM_DCHECK_CALLED_ON_VALID_THREAD(name) ((void)0)
#define QM_DCHECK_ON_THREAD(id) ((void)0)
#define QM_DETACH_FROM_THREAD(name) ((void)0)
namespace base {
struct NoThreadChecker {};
}  // namespace base
#endif
