#include "Launcher/util/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/files/file_io.h"

namespace {

// The name handed to the system: '\\' taken as a separator, trailing separators dropped except
// for the root itself.
std::string FsName(const std::string& path) {
  std::string p = NormalizePath(path, false);
  if (p.empty() && !path.empty()) p.assign(1, '/');
  return p;
}

// The names in a folder other than "." and "..", sorted so listings do not depend on the file
// system's order. False when the folder cannot be listed.
bool ReadDirectoryNames(DIR* dir, std::vector<std::string>& names) {
  if (!dir) return false;
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return true;
}

// ReadDirectoryNames of the open folder dirFd, which stays open.
bool ReadNamesAt(int dirFd, std::vector<std::string>& names) {
  const int listFd = dup(dirFd);
  if (listFd < 0) return false;
  DIR* dir = fdopendir(listFd);
  if (!dir) {
    close(listFd);
    return false;
  }
  const bool read = ReadDirectoryNames(dir, names);
  closedir(dir);
  return read;
}

std::string AbsolutePath(const std::string& path) {
  std::string p = FsName(path);
  if (!p.empty() && p[0] == '/') return p;
  char cwd[4096];
  if (!getcwd(cwd, sizeof(cwd))) return p;
  std::string base = cwd;
  return p.empty() ? base : NormalizePath(base, true) + p;
}

// Path cut to its nearest existing ancestor, so questions about a folder still to be made are
// answered for the file system it will be made on.
std::string NearestExistingAncestor(const std::string& path) {
  std::string p = AbsolutePath(path);
  for (;;) {
    struct stat st;
    if (!p.empty() && stat(p.c_str(), &st) == 0) return p;
    size_t cut = p.find_last_of('/');
    if (cut == std::string::npos) return std::string();
    if (cut == 0) return p == "/" ? std::string() : std::string("/");
    p.resize(cut);
  }
}

// No game or launcher tree is nearly this deep; a walk stops here whatever the file system does.
// Each level holds one descriptor while the walk is below it.
constexpr size_t kMaxWalkDepth = 128;

// The folders a walk down a tree is inside of. A folder met again among them (a bind mount of an
// ancestor below itself) is not entered, nor a folder deeper than kMaxWalkDepth: no tree, however
// made, leads a walk in circles. A walk given a stop flag ends at the first entry it meets once
// the flag is set.
class WalkPath {
 public:
  explicit WalkPath(const std::atomic<bool>* stop = nullptr) : stop_(stop) {}

  // Asked before each entry; once true, stays so.
  bool Stopped() {
    if (!stopped_ && stop_ && stop_->load(std::memory_order_relaxed)) stopped_ = true;
    return stopped_;
  }
  // False when the open folder must not be entered; otherwise it is until Leave.
  bool Enter(int dirFd) {
    struct stat st;
    if (folders_.size() >= kMaxWalkDepth || fstat(dirFd, &st) != 0) return false;
    for (const auto& [device, inode] : folders_) {
      if (device == st.st_dev && inode == st.st_ino) return false;
    }
    folders_.emplace_back(st.st_dev, st.st_ino);
    return true;
  }
  void Leave() { folders_.pop_back(); }

 private:
  const std::atomic<bool>* stop_;
  bool stopped_ = false;
  std::vector<std::pair<dev_t, ino_t>> folders_;
};

void RemoveTreeAt(int parentFd, const std::string& name, WalkPath& walk);

// Empties the open folder dirFd; entries are removed without following any symbolic link.
void RemoveFolderContents(int dirFd, WalkPath& walk) {
  if (!walk.Enter(dirFd)) return;
  struct stat st;
  if (fstat(dirFd, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU) {
    fchmod(dirFd, st.st_mode | S_IRWXU);  // a read-only folder would keep its entries
  }
  std::vector<std::string> names;
  ReadNamesAt(dirFd, names);
  for (const std::string& name : names) {
    if (walk.Stopped()) break;
    RemoveTreeAt(dirFd, name, walk);
  }
  walk.Leave();
}

void RemoveTreeAt(int parentFd, const std::string& name, WalkPath& walk) {
  struct stat st;
  if (fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      RemoveFolderContents(fd, walk);
      close(fd);
    }
    if (!walk.Stopped()) unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
  } else {
    unlinkat(parentFd, name.c_str(), 0);
  }
}

}  // namespace

std::string NormalizePath(const std::string& path, bool trailingSeparator) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  if (trailingSeparator) {
    if (p.empty() || p.back() != '/') p.push_back('/');
  } else {
    while (!p.empty() && p.back() == '/') p.pop_back();
  }
  return p;
}

bool SplitPath(const std::string& path, std::string& folder, std::string& name) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  size_t cut = p.find_last_of('/');
  if (cut == std::string::npos || cut == 0) return false;
  folder = p.substr(0, cut);
  name = p.substr(cut + 1);
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(FsName(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CanOpenForReading(const std::string& path) {
  const int fd = base::OpenForReading(FsName(path));
  if (fd < 0) return false;
  close(fd);
  return true;
}

namespace {

struct FileSystemSpace {
  uint64_t totalBytes = 0;
  uint64_t freeBytes = 0;  // available to the caller, not to root
  uint64_t device = 0;
};

// The free bytes every file system is taken to have when kAssumedFreeBytesVariable holds a
// positive decimal number, else 0. The update's and the install's checks want 4 GiB free whatever
// the game's size, so the tests (and their small stand-in games) would otherwise fail on a
// machine whose disk their own builds have nearly filled. A malformed value is ignored.
uint64_t AssumedFreeBytes() {
  const char* text = std::getenv(kAssumedFreeBytesVariable);
  if (text == nullptr || *text < '0' || *text > '9') return 0;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') return 0;
  return value;
}

// The one measurement behind GetDiskSpace and QueryFreeSpace: a folder that does not exist yet is
// measured where it will be made (its nearest existing ancestor).
bool MeasureFileSystem(const std::string& path, FileSystemSpace& space) {
  const std::string existing = NearestExistingAncestor(path);
  struct stat st;
  struct statvfs vfs;
  if (existing.empty() || stat(existing.c_str(), &st) != 0 ||
      statvfs(existing.c_str(), &vfs) != 0) {
    return false;
  }
  space.totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  space.freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  space.device = static_cast<uint64_t>(st.st_dev);
  if (const uint64_t assumed = AssumedFreeBytes()) {
    space.freeBytes = assumed;
    space.totalBytes = std::max(space.totalBytes, assumed);
  }
  return true;
}

}  // namespace

bool GetDiskSpace(const std::string& path, uint64_t& totalBytes, uint64_t& freeBytes) {
  FileSystemSpace space;
  if (!MeasureFileSystem(path, space)) return false;
  totalBytes = space.totalBytes;
  freeBytes = space.freeBytes;
  return true;
}

bool CanCreateFilesIn(const std::string& path) {
  if (path.empty()) return false;
  const std::string existing = NearestExistingAncestor(path);
  return !existing.empty() && IsDirectory(existing) && access(existing.c_str(), W_OK | X_OK) == 0;
}

bool QueryFreeSpace(const std::string& path, uint64_t& freeBytes, uint64_t& device) {
  FileSystemSpace space;
  if (!MeasureFileSystem(path, space)) return false;
  freeBytes = space.freeBytes;
  device = space.device;
  return true;
}

std::string GetDriveName(const std::string& path) {
  std::string p = NearestExistingAncestor(path);
  if (p.empty()) return p;
  char resolved[PATH_MAX];
  if (!realpath(p.c_str(), resolved)) return std::string();
  p = resolved;
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return std::string();
  // Walk up while the parent is on the same device: the last such folder is the mount point.
  while (p != "/") {
    size_t cut = p.find_last_of('/');
    std::string parent = cut == 0 ? std::string("/") : p.substr(0, cut);
    struct stat up;
    if (stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
    p = parent;
  }
  return p;
}

bool ReadFileToString(const std::string& path, std::string& text) {
  return base::ReadFileToString(FsName(path), text);
}

bool WriteStringToFile(const std::string& path, const std::string& text) {
  return base::WriteFileAtomically(NormalizePath(path, false), text);
}

namespace {

// ListFilesRecursive below the open folder dirFd (closed here), whose path is dirPath ('/' at the
// end). Sub-folders are opened by name from their parent's descriptor, never followed through a
// link, so the names in dirPath are those the walk saw.
void ListFilesBelow(int dirFd, const std::string& dirPath, std::list<std::string>& files,
                    const std::list<std::string>& excludedNames, WalkPath& walk) {
  std::vector<std::string> names;
  if (!walk.Enter(dirFd)) {
    close(dirFd);
    return;
  }
  ReadNamesAt(dirFd, names);
  std::vector<std::string> subFolders;
  for (const std::string& name : names) {
    if (walk.Stopped()) break;
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (std::find(excludedNames.begin(), excludedNames.end(), name) == excludedNames.end()) {
        subFolders.push_back(name);
      }
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      struct stat target;
      if (fstatat(dirFd, name.c_str(), &target, 0) != 0 || S_ISDIR(target.st_mode)) continue;
    }
    files.push_back(dirPath + name);
  }
  for (const std::string& name : subFolders) {
    if (walk.Stopped()) break;
    const int subFd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (subFd >= 0) ListFilesBelow(subFd, dirPath + name + "/", files, excludedNames, walk);
  }
  walk.Leave();
  close(dirFd);
}

}  // namespace

int ListFilesRecursive(const std::string& folder, std::list<std::string>& files,
                       const std::list<std::string>& excludedNames) {
  static const std::atomic<bool> kNeverStopped{false};
  return ListFilesRecursive(folder, files, excludedNames, kNeverStopped);
}

int ListFilesRecursive(const std::string& folder, std::list<std::string>& files,
                       const std::list<std::string>& excludedNames, const std::atomic<bool>& stop) {
  // The system would list the folder named up to the NUL, under every name the walk makes.
  if (folder.find('\0') != std::string::npos) return -1;
  const std::string dirPath = NormalizePath(folder, true);
  const int dirFd = open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return -1;
  WalkPath walk(&stop);
  ListFilesBelow(dirFd, dirPath, files, excludedNames, walk);
  return walk.Stopped() ? kWalkStopped : static_cast<int>(files.size());
}

int ListSubdirectories(const std::string& folder, std::list<std::string>& names) {
  names.clear();
  std::string dirPath = NormalizePath(folder, true);
  std::vector<std::string> entries;
  DIR* dir = opendir(dirPath.c_str());
  if (!ReadDirectoryNames(dir, entries)) return -1;
  closedir(dir);
  for (const std::string& name : entries) {
    struct stat st;
    if (lstat((dirPath + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) names.push_back(name);
  }
  return static_cast<int>(names.size());
}

bool IsSafeRelativePath(const std::string& path) {
  constexpr size_t kMaxPath = 4096;
  constexpr size_t kMaxSegment = 255;
  if (path.empty() || path.size() > kMaxPath || path[0] == '/') return false;
  size_t start = 0;
  for (;;) {
    size_t end = path.find('/', start);
    std::string segment =
        path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (segment.empty() || segment == "." || segment == ".." || segment.size() > kMaxSegment) {
      return false;
    }
    for (char c : segment) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7f || c == '\\') return false;
    }
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::string KeepAsideUnreadable(const std::string& path) {
  // Enough to keep a few damaged copies for a look, few enough that a file damaged at every
  // start cannot fill the folder.
  constexpr int kMaxKeptAside = 9;
  for (int i = 1; i <= kMaxKeptAside; ++i) {
    std::string aside = path + ".unreadable";
    if (i > 1) aside += "." + std::to_string(i);
    // No-replace: a copy kept aside earlier stays as it is, even when two starts race.
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      return aside;
    }
    if (errno == EINVAL) {
      // A file system without the no-replace flag: look first.
      struct stat taken {};
      if (lstat(aside.c_str(), &taken) == 0) continue;
      return rename(path.c_str(), aside.c_str()) == 0 ? aside : std::string();
    }
    if (errno != EEXIST) return std::string();
  }
  return std::string();
}

void MakeParentDirs(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return;
  const std::string folder = path.substr(0, slash);
  if (!IsDirectory(folder)) MakeDirs(folder);
}

bool MakeDirs(const std::string& path) {
  if (path.empty()) return false;
  std::string p = NormalizePath(path, true);
  for (size_t i = 1; i < p.size(); ++i) {
    if (p[i] != '/') continue;
    std::string prefix = p.substr(0, i + 1);
    if (prefix == "./") continue;
    mkdir(prefix.c_str(), 0755);
  }
  return true;
}

void RemoveDirectoryTree(const std::string& path) {
  static const std::atomic<bool> kNeverStopped{false};
  RemoveDirectoryTree(path, kNeverStopped);
}

bool RemoveDirectoryTree(const std::string& path, const std::atomic<bool>& stop) {
  std::string target = NormalizePath(path, false);
  if (target.empty()) return true;
  struct stat st;
  if (lstat(target.c_str(), &st) != 0) return true;
  if (!S_ISDIR(st.st_mode)) {
    // A link standing where the folder was asked for: remove the link, never what it points to.
    if (S_ISLNK(st.st_mode)) unlink(target.c_str());
    return true;
  }
  int fd = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return true;
  WalkPath walk(&stop);
  RemoveFolderContents(fd, walk);
  close(fd);
  if (walk.Stopped()) return false;
  rmdir(target.c_str());
  return true;
}

bool DeleteFileIfExists(const std::string& path) {
  std::string target = FsName(path);
  return unlink(target.c_str()) == 0 || errno == ENOENT;
}
