#pragma once

#include <memory>
#include <string>

#include "platform/file_lock.h"

namespace platform {

// A lock named across the processes of this user, in place of a named semaphore or mutex: a file
// in $XDG_RUNTIME_DIR (else the temporary folder). The kernel releases it when the holding
// process ends, however it ends, so a crashed holder never blocks the next start.
class NamedLock {
 public:
  explicit NamedLock(std::string name);
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // Takes the lock unless another holder has it; true when this object holds it afterwards.
  bool TryAcquire();
  void Release();
  bool held() const { return lock_ && lock_->held(); }

  // Whether some process holds the lock |name|. Looks without taking it and creates nothing: a
  // program that starts at this moment must never find its own lock taken by the look.
  static bool IsHeld(const std::string& name);

  // The lock file of |name|.
  static std::string PathFor(const std::string& name);

 private:
  std::string name_;
  std::unique_ptr<FileLock> lock_;  // made at the first TryAcquire: the path depends on the
                                    // environment then
};

}  // namespace platform
