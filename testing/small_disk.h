#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <cstddef>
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

}  // namespace testing_support
