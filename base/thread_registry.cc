#include "base/thread_registry.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/framework_thread.h"
#include "base/loop_clock.h"
#include "base/message_loop_proxy.h"

namespace base {

ThreadRegistry& ThreadRegistry::Instance() {
  static ThreadRegistry registry;
  return registry;
}

bool ThreadRegistry::RegisterCurrentThread(int id) {
  if (id < 0) return false;
  FrameworkThread::TlsData* tls = FrameworkThread::CurrentTlsData();
  if (!tls) return false;

  ThreadRegistry& self = Instance();
  std::lock_guard<std::mutex> guard(self.lock_);
  // One thread holds one id: registering a second id would orphan the first entry.
  if (tls->registration_count > 0 && tls->registered_id != id) return false;
  auto [it, inserted] = self.threads_.emplace(id, tls->owner);
  if (!inserted && it->second != tls->owner) return false;
  ++tls->registration_count;
  tls->registered_id = id;
  return true;
}

bool ThreadRegistry::UnregisterCurrentThread() {
  FrameworkThread::TlsData* tls = FrameworkThread::CurrentTlsData();
  if (!tls || tls->registration_count <= 0) return false;
  if (--tls->registration_count > 0) return true;

  ThreadRegistry& self = Instance();
  std::lock_guard<std::mutex> guard(self.lock_);
  auto it = self.threads_.find(tls->registered_id);
  if (it != self.threads_.end() && it->second == tls->owner) self.threads_.erase(it);
  tls->registered_id = -1;
  return true;
}

int ThreadRegistry::CurrentThreadId() {
  FrameworkThread::TlsData* tls = FrameworkThread::CurrentTlsData();
  return tls ? tls->registered_id : -1;
}

std::shared_ptr<MessageLoopProxy> ThreadRegistry::GetLoopProxy(int id) {
  ThreadRegistry& self = Instance();
  std::lock_guard<std::mutex> guard(self.lock_);
  auto it = self.threads_.find(id);
  if (it == self.threads_.end()) return nullptr;
  return it->second->GetLoopProxy();
}

bool ThreadRegistry::PostTask(int id, Task task) {
  std::shared_ptr<MessageLoopProxy> proxy = GetLoopProxy(id);
  // The proxy's answer, not just "found": a loop that ended after the lookup drops the task.
  return proxy && proxy->PostTask(std::move(task));
}

bool ThreadRegistry::PostDelayedTask(int id, Task task, TimeDelta delay) {
  std::shared_ptr<MessageLoopProxy> proxy = GetLoopProxy(id);
  return proxy && proxy->PostDelayedTask(std::move(task), delay);
}

bool ThreadRegistry::PostRepeatingTask(int id, const WeakCallback<Task>& task, TimeDelta period,
                                       int times) {
  return PostRepeatingStep(id, task, period, times, NowMicroseconds() + period.ToMicroseconds());
}

bool ThreadRegistry::PostRepeatingStep(int id, const WeakCallback<Task>& task, TimeDelta period,
                                       int times, int64_t due_us) {
  const int64_t now_us = NowMicroseconds();
  return PostDelayedTask(
      id, [id, task, period, times, due_us] { RunRepeatingStep(id, task, period, times, due_us); },
      TimeDelta::FromMicroseconds(std::max<int64_t>(0, due_us - now_us)));
}

void ThreadRegistry::RunRepeatingStep(int id, const WeakCallback<Task>& task, TimeDelta period,
                                      int times, int64_t due_us) {
  if (task.Expired()) return;
  task();
  if (task.Expired()) return;
  // Every count of 0 or below repeats for good; holding it at -1 keeps a long-running
  // repetition from counting down into an overflow.
  const int next = times > 0 ? times - 1 : -1;
  if (next == 0) return;
  // The next run is due a period after this one was due, so the time a run takes does not
  // stretch the period; after a run that overran it the next follows at once, and the periods
  // it overran are skipped rather than caught up in a burst.
  const int64_t now_us = NowMicroseconds();
  PostRepeatingStep(id, task, period, next, std::max(due_us + period.ToMicroseconds(), now_us));
}

}  // namespace base
