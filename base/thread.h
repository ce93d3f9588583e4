#pragma once

#include <thread>

namespace base {

// An OS thread that runs the object's Run. Destroying the object joins the thread, so derived
// classes must end their thread (or join it) in their own destructor, before their part of the
// object is gone.
class Thread {
 public:
  Thread() = default;
  virtual ~Thread();

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the OS thread; false when it could not be created or one already exists.
  bool Create();
  // Waits until the thread has ended. Called on the thread itself it only lets the thread go,
  // because waiting for oneself never returns.
  void Join();
  bool HasThread() const { return thread_.joinable(); }

 protected:
  // The thread's body.
  virtual void Run() {}

 private:
  std::thread thread_;
};

}  // namespace base
