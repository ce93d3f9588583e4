/*
 * Runs each modal dialog on a thread of its own and cleans up after it. The manager keeps a list
 * of runners; when a dialog ends, its thread notifies the manager, which posts the runner's
 * removal to the main thread, where destroying it joins the thread. Runner and thread share one
 * mutex-guarded state object, and shutdown cancels whatever is still listed.
 */
#include "browser/async_modal_runner.h"

#include <system_error>

#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "browser/runtime/runtime_log.h"

namespace web_comp {

AsyncModalRunner::AsyncModalRunner(Delegate* delegate) : state_(std::make_shared<State>()) {
  state_->delegate = delegate;
}

AsyncModalRunner::~AsyncModalRunner() {
  CancelOnce();
  JoinFor(std::chrono::milliseconds(3000));
}

bool AsyncModalRunner::DoModal(ModalWndBase* dialog) {
  if (!dialog || thread_.joinable()) return false;
  state_->dialog.reset(dialog);
  // The thread holds its own reference to the state, so the dialog and mutex outlive the runner if
  // the thread is detached.
  std::shared_ptr<State> state = state_;
  AsyncModalRunner* self = this;
  try {
    thread_ = std::thread([state, self] {
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->started = true;
      }
      state->changed.notify_all();
      state->dialog->RunModal();
      Delegate* delegate;
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->modal_returned = true;
        // Copied under the lock but called outside it, so the callback never runs with the state
        // mutex held.
        delegate = state->delegate;
      }
      if (delegate) delegate->OnThreadWillExit(self);
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
      }
      state->changed.notify_all();
    });
  } catch (const std::system_error&) {
    return false;  // no thread: the dialog stays with the runner, never shown
  }
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->changed.wait(lock, [this] { return state_->started; });
  running_ = true;
  return true;
}

void AsyncModalRunner::CancelOnce() {
  if (!running_ || cancel_sent_) return;
  cancel_sent_ = true;
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->modal_returned) state_->dialog->Cancel();  // a dialog that ended needs nothing
}

// Returns true when no thread is left to wait for, so a repeated call, such as the destructor's
// after Shutdown, costs nothing.
bool AsyncModalRunner::JoinFor(std::chrono::milliseconds limit) {
  if (!thread_.joinable()) return true;
  bool finished;
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    finished = state_->changed.wait_for(lock, limit, [this] { return state_->finished; });
    // Cleared under the same lock as the timed-out check; a dialog that returns later then reads
    // null and skips the callback.
    if (!finished) state_->delegate = nullptr;  // nobody to tell any more
  }
  if (finished) {
    thread_.join();
    return true;
  }
  cef_runtime::RuntimeLog("a modal dialog ignored its cancel request; leaving its thread behind");
  thread_.detach();
  return false;
}

AsyncModalRunnerManager* AsyncModalRunnerManager::GetInstance() {
  static AsyncModalRunnerManager instance;
  return &instance;
}

AsyncModalRunnerManager::AsyncModalRunnerManager() : self_flag_(GetWeakFlag()) {}

AsyncModalRunnerManager::~AsyncModalRunnerManager() { Shutdown(); }

bool AsyncModalRunnerManager::DoModal(ModalWndBase* dialog) {
  if (!dialog) return false;
  auto runner = std::make_shared<AsyncModalRunner>(this);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Listed before the thread starts, so that even a dialog that closes at once is found by
    // RemoveRunner.
    runners_.push_back(runner);
  }
  return runner->DoModal(dialog);
}

// Runs on the dialog's thread, which can't destroy the runner itself: JoinFor would wait for a
// finished flag that this thread sets only after returning from here.
void AsyncModalRunnerManager::OnThreadWillExit(AsyncModalRunner* runner) {
  base::WeakCallback<base::Task> task(self_flag_, [this, runner] { RemoveRunner(runner); });
  base::ThreadRegistry::PostTask(kMainThreadId, task);
}

void AsyncModalRunnerManager::RemoveRunner(AsyncModalRunner* runner) {
  std::shared_ptr<AsyncModalRunner> kept;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = runners_.begin(); it != runners_.end(); ++it) {
      // The pointer is only compared, so a runner already taken by Shutdown simply finds no match.
      if (it->get() == runner) {
        kept = *it;
        runners_.erase(it);
        break;
      }
    }
  }
  // Destroyed here, outside the lock: it waits for the thread's last steps.
}

void AsyncModalRunnerManager::Shutdown() {
  std::list<std::shared_ptr<AsyncModalRunner>> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Emptying the list under the lock lets the waits below run without blocking other users of
    // the mutex.
    taken.swap(runners_);
  }
  // Every dialog is told to end before the first wait.
  for (auto& runner : taken) runner->CancelOnce();
  // The limit applies per runner: with three stuck dialogs the loop can take three times
  // join_limit_.
  for (auto& runner : taken) runner->JoinFor(join_limit_);
}

std::size_t AsyncModalRunnerManager::runner_count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return runners_.size();
}

}  // namespace web_comp
