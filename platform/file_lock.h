#pragma once

#include <string>

namespace platform {

// An exclusive lock on one file, held by this object until Release or its end. The kernel drops
// it when the holding process ends, however it ends, so a crashed holder never blocks the next
// one. The file is made when missing and left in place afterwards (removing it would let a later
// holder lock a new file while an earlier one still holds the old). Its descriptor is not passed
// on to programs the process starts. Besides the flock that decides the holder, the whole file
// carries an fcntl write lock, so another process can look without taking anything (F_GETLK).
// Not thread-safe: one thread owns the object.
class FileLock {
 public:
  enum class Result { kAcquired, kHeldElsewhere, kFailed };

  explicit FileLock(std::string path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // kAcquired when this object holds the lock afterwards (also when it held it already);
  // kHeldElsewhere when another holder has it; kFailed when the file cannot be made or opened
  // (errno tells why).
  Result TryAcquire();
  void Release();
  bool held() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace platform
