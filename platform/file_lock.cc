/*
 * One open descriptor carries the lock and doubles as the held state: TryAcquire stores it only
 * after winning flock, and Release closes it.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

FileLock::FileLock(std::string path) : path_(std::move(path)) {}

FileLock::~FileLock() { Release(); }

FileLock::Result FileLock::TryAcquire() {
  if (held()) return Result::kAcquired;
  const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::kFailed;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // close may overwrite errno, which the caller reads after kFailed.
    const int error = errno;
    close(fd);
    errno = error;
    return error == EWOULDBLOCK ? Result::kHeldElsewhere : Result::kFailed;
  }
  // l_start and l_len stay 0, which covers the whole file however long it grows.
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  fcntl(fd, F_SETLK, &range);
  fd_ = fd;
  return Result::kAcquired;
}

void FileLock::Release() {
  if (!held()) return;
  close(fd_);  // drops both locks
  fd_ = -1;
}

}  // namespace platform
