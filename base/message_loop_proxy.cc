#include "base/message_loop_proxy.h"

#include <utility>

#include "base/message_loop.h"

namespace base {

std::shared_ptr<MessageLoopProxy> MessageLoopProxy::Create(MessageLoop* loop) {
  return std::shared_ptr<MessageLoopProxy>(new MessageLoopProxy(loop), &DestroyOnLoopThread);
}

bool MessageLoopProxy::PostTask(Task task) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!loop_) return false;
  loop_->PostTask(std::move(task));
  return true;
}

bool MessageLoopProxy::PostDelayedTask(Task task, TimeDelta delay) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!loop_) return false;
  if (delay.IsZero())
    loop_->PostTask(std::move(task));
  else
    loop_->PostDelayedTask(std::move(task), delay);
  return true;
}

bool MessageLoopProxy::PostNonNestableTask(Task task) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!loop_) return false;
  loop_->PostNonNestableTask(std::move(task));
  return true;
}

bool MessageLoopProxy::PostNonNestableDelayedTask(Task task, TimeDelta delay) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!loop_) return false;
  if (delay.IsZero())
    loop_->PostNonNestableTask(std::move(task));
  else
    loop_->PostNonNestableDelayedTask(std::move(task), delay);
  return true;
}

bool MessageLoopProxy::IsOnLoopThread() const {
  std::lock_guard<std::mutex> guard(lock_);
  return loop_ && loop_ == MessageLoop::Current();
}

void MessageLoopProxy::DetachLoop() {
  std::lock_guard<std::mutex> guard(lock_);
  loop_ = nullptr;
}

void MessageLoopProxy::DestroyOnLoopThread(MessageLoopProxy* proxy) {
  // The loop keeps its own reference until its destructor has detached it, so the last
  // reference always goes after the detach and the proxy can be deleted right here, on whichever
  // thread let go of it; no task has to carry it back to a loop that no longer exists.
  delete proxy;
}

}  // namespace base
