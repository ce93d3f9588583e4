#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace testing_support {

// The test program's own mount namespace, made during static initialisation, before any thread
// or child starts: the small disks its tests mount are seen by its threads and by the programs it
// starts, and vanish with it. False where mounting is not allowed (not root).
inline const bool kPrivateMounts = [] {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

// A disk of a few pages at a folder, that fills during an update; Grow frees space as a player
// would.
class SmallDisk {
 public:
  SmallDisk() = default;
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool Mount(const std::filesystem::path& folder, size_t bytes) {
    folder_ = folder;
    std::filesystem::create_directories(folder);
    mounted_ = kPrivateMounts && ::mount("tmpfs", folder.c_str(), "tmpfs", 0,
                                         ("size=" + std::to_string(bytes)).c_str()) == 0;
    return mounted_;
  }
  bool Grow(size_t bytes) {
    return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT,
                   ("size=" + std::to_string(bytes)).c_str()) == 0;
  }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
};

// The bytes at the start of |file| that reached its disk (0 when there is no file). A download
// writes a file of one part from its start, into a file sized beforehand without taking room: its
// first hole, or its end, is where what it wrote ends.
inline int64_t WrittenPrefix(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
  ::close(fd);
  return hole < 0 ? 0 : hole;
}

}  // namespace testing_support
