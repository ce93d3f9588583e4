#pragma once

#include <thread>

namespace base {

// An OS thread that runs the object's Run. Destroying the object joins the thread, so derived
// classes must end their thread (or join it) in their own destructor, before their part of the
// object is gone.
//
// The object must be destroyed on another thread than its own: Run uses the object's members
// until it returns, so a destruction from inside Run would free them under it. Such a destruction
// aborts in every build instead of letting the thread run on over freed memory.
class Thread {
 public:
  Thread() = default;
  virtual ~Thread();

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the OS thread; false when it could not be created or one already exists.
  bool Create();
  // Waits until the thread has ended. Called on the thread itself it does nothing: waiting for
  // oneself never returns, and letting the thread go would leave nobody to wait for it before
  // the object is freed. A later Join from another thread waits.
  void Join();
  bool HasThread() const { return thread_.joinable(); }
  // True when called on this object's own thread.
  bool IsCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

 protected:
  // The thread's body.
  virtual void Run() {}

 private:
  std::thread thread_;
};

}  // namespace base
