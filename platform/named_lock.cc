#include "platform/named_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

namespace platform {

namespace {

// Names this process holds. A look at one of them must not open and close its file here: closing
// any descriptor of a file drops the process's fcntl locks on it.
std::mutex& HeldLock() {
  static std::mutex lock;
  return lock;
}
std::set<std::string>& HeldNames() {
  static auto* names = new std::set<std::string>;
  return *names;
}

struct flock WholeFile(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0;
  return range;
}

}  // namespace

NamedLock::NamedLock(std::string name) : name_(std::move(name)) {}

NamedLock::~NamedLock() { Release(); }

std::string NamedLock::PathFor(const std::string& name) {
  std::string file;
  for (char c : name) file += (c == '/' || c == '\0') ? '_' : c;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/" + file + ".lock";
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp && *tmp ? tmp : "/tmp";
  // The temporary folder is shared by every user: the user id keeps the names apart.
  return folder + "/" + file + "-" + std::to_string(getuid()) + ".lock";
}

bool NamedLock::TryAcquire() {
  if (held()) return true;
  lock_ = std::make_unique<FileLock>(PathFor(name_));
  if (lock_->TryAcquire() != FileLock::Result::kAcquired) {
    lock_.reset();
    return false;
  }
  std::lock_guard<std::mutex> hold(HeldLock());
  HeldNames().insert(name_);
  return true;
}

void NamedLock::Release() {
  if (!held()) return;
  {
    std::lock_guard<std::mutex> hold(HeldLock());
    HeldNames().erase(name_);
  }
  lock_.reset();
}

bool NamedLock::IsHeld(const std::string& name) {
  {
    std::lock_guard<std::mutex> hold(HeldLock());
    if (HeldNames().count(name)) return true;
  }
  int fd = open(PathFor(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;  // no file: nobody has ever held it here
  struct flock range = WholeFile(F_WRLCK);
  bool held = fcntl(fd, F_GETLK, &range) == 0 && range.l_type != F_UNLCK;
  close(fd);
  return held;
}

}  // namespace platform
