#include "base/framework_thread.h"

#include <utility>

#include "base/message_loop.h"
#include "base/message_loop_factory.h"
#include "base/message_loop_proxy.h"
#include "base/thread_registry.h"

namespace base {

FrameworkThread::FrameworkThread(std::string name) : name_(std::move(name)) {}

FrameworkThread::~FrameworkThread() { Stop(); }

FrameworkThread::TlsData*& FrameworkThread::CurrentTlsData() {
  thread_local TlsData* data = nullptr;
  return data;
}

FrameworkThread* FrameworkThread::Current() {
  TlsData* data = CurrentTlsData();
  return data ? data->owner : nullptr;
}

bool FrameworkThread::Start(MessageLoopType type) {
  if (running_.load() || HasThread()) return false;
  loop_type_ = type;
  stopping_ = false;
  if (!Create()) return false;
  start_event_.Wait();  // until Init has run on the new thread
  running_.store(true);
  return true;
}

void FrameworkThread::RunOnCallingThread(MessageLoopType type) {
  loop_type_ = type;
  stopping_ = false;
  running_.store(true);
  Run();
}

std::shared_ptr<MessageLoopProxy> FrameworkThread::GetLoopProxy() const {
  std::lock_guard<std::mutex> guard(proxy_lock_);
  return loop_proxy_;
}

void FrameworkThread::SetMessageLoopFactory(std::shared_ptr<MessageLoopFactory> factory) {
  factory_ = std::move(factory);
}

std::unique_ptr<MessageLoop> FrameworkThread::CreateLoop() {
  std::shared_ptr<MessageLoopFactory> factory;
  if (loop_type_ == MessageLoopType::kCustom)
    factory = factory_;
  else if (loop_type_ != MessageLoopType::kDefault)
    factory = GetMessageLoopFactory(loop_type_);
  std::unique_ptr<MessageLoop> loop = factory ? factory->CreateLoop() : nullptr;
  if (!loop) loop = std::make_unique<MessageLoop>();
  return loop;
}

void FrameworkThread::Run() {
  TlsData*& tls = CurrentTlsData();
  const bool own_tls = tls == nullptr;
  if (own_tls) tls = new TlsData{this, 0, -1};

  loop_ = CreateLoop();
  {
    std::lock_guard<std::mutex> guard(proxy_lock_);
    loop_proxy_ = loop_->proxy();
  }

  Init();
  start_event_.Signal();

  loop_->Run();

  Cleanup();

  {
    std::lock_guard<std::mutex> guard(proxy_lock_);
    loop_proxy_.reset();
  }
  loop_.reset();

  if (own_tls) {
    // A thread that forgot to unregister must not leave the registry pointing at an object that
    // may be destroyed next.
    while (tls->registration_count > 0) ThreadRegistry::UnregisterCurrentThread();
    delete tls;
    tls = nullptr;
  }
}

void FrameworkThread::QuitOnOwnThread() {
  if (MessageLoop* loop = MessageLoop::Current()) loop->QuitWhenIdle();
}

void FrameworkThread::Stop() {
  if (!running_.load()) return;

  if (!stopping_) {
    if (std::shared_ptr<MessageLoopProxy> proxy = GetLoopProxy()) {
      stopping_ = true;
      // Non-nestable and behind everything already queued: the loop finishes its work first.
      // The quit touches only the loop it runs on, never this object.
      proxy->PostNonNestableTask(&FrameworkThread::QuitOnOwnThread);
    }
  }

  if (Current() == this) return;  // waiting for ourselves would never return

  Join();
  running_.store(false);
}

}  // namespace base
