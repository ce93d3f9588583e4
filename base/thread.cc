#include "base/thread.h"

#include <cstdlib>
#include <future>
#include <system_error>

#include "base/logging.h"

namespace base {

Thread::~Thread() {
  if (thread_.joinable() && IsCurrent()) {
    // Run is still on the stack and would go on using this object's freed members.
    QM_LOG(kError, "a thread object was destroyed on its own thread while its Run still uses it");
    std::abort();
  }
  Join();
}

bool Thread::Create() {
  if (thread_.joinable()) return false;
  // Run waits until the handle is stored, so the thread can tell it is itself (IsCurrent) from
  // its first instruction on.
  std::promise<void> stored;
  try {
    thread_ = std::thread([this, ready = stored.get_future()] {
      ready.wait();
      Run();
    });
  } catch (const std::system_error&) {
    return false;  // the system refused another thread
  }
  stored.set_value();
  return true;
}

void Thread::Join() {
  if (!thread_.joinable() || IsCurrent()) return;
  thread_.join();
}

}  // namespace base
