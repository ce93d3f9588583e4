#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "base/auto_reset_event.h"
#include "base/message_loop_type.h"
#include "base/thread.h"
#include "base/weak_callback.h"

namespace base {

class MessageLoop;
class MessageLoopFactory;
class MessageLoopProxy;

// A thread that owns a message loop and runs, on the thread: Init, the loop, Cleanup.
// Start returns once Init has finished; Stop asks the loop to end after everything already queued
// and waits for the thread. A thread usually registers itself with ThreadRegistry in Init and
// unregisters in Cleanup, while its loop still exists.
//
// Derived classes must call Stop in their own destructor: the thread may still be inside their
// Init or Cleanup until Stop returns.
class FrameworkThread : public Thread, public virtual SupportWeakCallback {
 public:
  explicit FrameworkThread(std::string name);
  ~FrameworkThread() override;

  // Starts the thread with a loop of `type` and waits until its Init has run. false when the
  // thread could not be created or already runs.
  bool Start(MessageLoopType type = MessageLoopType::kDefault);
  // Runs Init, the loop and Cleanup on the calling thread (the process's main thread); returns
  // when the loop has ended.
  void RunOnCallingThread(MessageLoopType type = MessageLoopType::kDefault);
  // Lets the loop finish every task queued so far, then ends it and waits for the thread. Does
  // nothing when the thread does not run. Called on the thread itself it only asks the loop to
  // end; a later Stop from another thread waits.
  void Stop();

  bool IsRunning() const { return running_.load(); }
  const std::string& name() const { return name_; }
  // The loop's posting handle; empty when the thread has no loop.
  std::shared_ptr<MessageLoopProxy> GetLoopProxy() const;
  // Only for MessageLoopType::kCustom.
  void SetMessageLoopFactory(std::shared_ptr<MessageLoopFactory> factory);

  // The framework thread running on the calling thread, or null.
  static FrameworkThread* Current();

 protected:
  // On the thread, before its loop runs (Start waits for it) and after it ended.
  virtual void Init() {}
  virtual void Cleanup() {}

  // The loop, on the thread itself only; null outside Init, the run and Cleanup.
  MessageLoop* message_loop() const { return loop_.get(); }

  void Run() override;

 private:
  friend class ThreadRegistry;

  // Per-thread record of the framework thread running there and its registration.
  struct TlsData {
    FrameworkThread* owner = nullptr;
    int registration_count = 0;
    int registered_id = -1;
  };
  static TlsData*& CurrentTlsData();

  std::unique_ptr<MessageLoop> CreateLoop();
  static void QuitOnOwnThread();

  std::atomic<bool> running_{false};
  bool stopping_ = false;
  MessageLoopType loop_type_ = MessageLoopType::kDefault;
  std::unique_ptr<MessageLoop> loop_;
  std::shared_ptr<MessageLoopFactory> factory_;

  // The loop's proxy, read by other threads (registry lookups, Stop) while the loop may be
  // starting or ending on this thread.
  mutable std::mutex proxy_lock_;
  std::shared_ptr<MessageLoopProxy> loop_proxy_;

  AutoResetEvent start_event_;
  std::string name_;
};

}  // namespace base
