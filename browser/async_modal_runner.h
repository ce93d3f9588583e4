#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "base/weak_callback.h"
#include "browser/modal_wnd_base.h"

namespace web_comp {

// Runs one modal dialog on a thread of its own.
//
// A plain thread per dialog rather than a base::FrameworkThread: the dialog's modal loop occupies
// the thread until the dialog ends, so no task loop could run beside it, and a thread that does
// not end in time must be let go; everything it uses sits in the shared State, never in the
// runner, so letting it go is safe.
class AsyncModalRunner {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // On the runner's thread, after the dialog ended.
    virtual void OnThreadWillExit(AsyncModalRunner* runner) = 0;
  };

  explicit AsyncModalRunner(Delegate* delegate);
  // Cancels a running dialog and waits a bounded time for its thread; a thread that does not end
  // is let go (logged) and keeps its dialog until it does.
  ~AsyncModalRunner();
  AsyncModalRunner(const AsyncModalRunner&) = delete;
  AsyncModalRunner& operator=(const AsyncModalRunner&) = delete;

  // Takes the dialog and starts the thread; returns once the thread has signalled that it runs.
  bool DoModal(ModalWndBase* dialog);
  // Tells the running dialog to end, once.
  void CancelOnce();
  // Waits up to `limit` for the thread; true when it ended (and was joined).
  bool JoinFor(std::chrono::milliseconds limit);
  bool running() const { return running_; }

 private:
  // Shared with the thread, so a thread that is let go still owns what it uses.
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool modal_returned = false;
    bool finished = false;
    Delegate* delegate = nullptr;
    std::unique_ptr<ModalWndBase> dialog;
  };

  std::shared_ptr<State> state_;
  std::thread thread_;
  bool running_ = false;
  bool cancel_sent_ = false;
};

// Keeps every runner whose dialog has not ended; at exit it cancels them all, then waits for each
// a bounded time.
class AsyncModalRunnerManager : public AsyncModalRunner::Delegate,
                                public virtual base::SupportWeakCallback {
 public:
  static AsyncModalRunnerManager* GetInstance();
  ~AsyncModalRunnerManager() override;

  // Thread 0. The dialog belongs to the runner from here on. True once its thread runs.
  bool DoModal(ModalWndBase* dialog);
  void OnThreadWillExit(AsyncModalRunner* runner) override;
  // Ends every dialog still open; the entry point calls this on exit, the destructor again.
  void Shutdown();
  std::size_t runner_count();

  // How long Shutdown waits for each dialog's thread.
  void set_join_limit(std::chrono::milliseconds limit) { join_limit_ = limit; }

  AsyncModalRunnerManager();  // public for tests; the program uses GetInstance

 private:
  void RemoveRunner(AsyncModalRunner* runner);

  // Taken once at construction: runner threads copy it, and the token is made lazily, which two
  // threads must not do at once.
  std::weak_ptr<base::WeakFlag> self_flag_;
  std::mutex mutex_;
  std::list<std::shared_ptr<AsyncModalRunner>> runners_;
  std::chrono::milliseconds join_limit_{3000};
};

}  // namespace web_comp
