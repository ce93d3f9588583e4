#include "base/thread.h"

#include <system_error>

namespace base {

Thread::~Thread() { Join(); }

bool Thread::Create() {
  if (thread_.joinable()) return false;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;  // the system refused another thread
  }
  return true;
}

void Thread::Join() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

}  // namespace base
