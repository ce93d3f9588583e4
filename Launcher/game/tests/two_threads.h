#pragma once

// Test support: the launcher's two threads (UI loop as thread 0, worker as thread 1), registered
// the way MainThread and MiscThread register, and a way to run code on either and wait for it.

#include <future>
#include <string>

#include "base/framework_thread.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "platform/ui_message_loop.h"

namespace game_testing {

class RegisteredThread : public base::FrameworkThread {
 public:
  RegisteredThread(std::string name, int id) : FrameworkThread(std::move(name)), id_(id) {}
  ~RegisteredThread() override { Stop(); }

 protected:
  void Init() override { base::ThreadRegistry::RegisterCurrentThread(id_); }
  void Cleanup() override { base::ThreadRegistry::UnregisterCurrentThread(); }

 private:
  int id_;
};

class TwoThreads {
 public:
  TwoThreads() : ui_("ui", kMainThreadId), worker_("worker", kMiscThreadId) {}

  bool Start() {
    platform::InstallUiMessageLoop();
    return ui_.Start(base::MessageLoopType::kUI) && worker_.Start(base::MessageLoopType::kDefault);
  }
  void Stop() {
    worker_.Stop();
    ui_.Stop();
  }

  // Runs |fn| on thread |id| and waits for it; also a barrier behind everything posted before.
  template <typename F>
  auto RunOn(int id, F fn) -> decltype(fn()) {
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    auto shared = std::make_shared<decltype(task)>(std::move(task));
    base::ThreadRegistry::PostTask(id, [shared] { (*shared)(); });
    return result.get();
  }

 private:
  RegisteredThread ui_;
  RegisteredThread worker_;
};

}  // namespace game_testing
