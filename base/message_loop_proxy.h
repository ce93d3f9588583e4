#pragma once

#include <memory>
#include <mutex>

#include "base/task.h"
#include "base/time_delta.h"
#include "base/weak_callback.h"

namespace base {

class MessageLoop;

// The thread-safe posting handle of one message loop, shared by everyone who posts to it. It
// outlives its loop: once the loop is destroyed every post returns false and the task is
// destroyed without running.
class MessageLoopProxy : public SupportWeakCallback {
 public:
  ~MessageLoopProxy() override = default;

  MessageLoopProxy(const MessageLoopProxy&) = delete;
  MessageLoopProxy& operator=(const MessageLoopProxy&) = delete;

  // Any thread. false when the loop is gone. A zero delay posts an immediate task.
  virtual bool PostTask(Task task);
  virtual bool PostDelayedTask(Task task, TimeDelta delay);
  virtual bool PostNonNestableTask(Task task);
  virtual bool PostNonNestableDelayedTask(Task task, TimeDelta delay);

  // Whether the loop still exists and is the calling thread's current loop.
  virtual bool IsOnLoopThread() const;

 private:
  friend class MessageLoop;

  explicit MessageLoopProxy(MessageLoop* loop) : loop_(loop) {}

  // Made by the loop's constructor; the returned owner deletes through DestroyOnLoopThread.
  static std::shared_ptr<MessageLoopProxy> Create(MessageLoop* loop);
  // Called by the loop's destructor: later posts fail.
  void DetachLoop();
  static void DestroyOnLoopThread(MessageLoopProxy* proxy);

  mutable std::mutex lock_;
  MessageLoop* loop_;  // guarded by lock_; null once the loop is gone
};

}  // namespace base
