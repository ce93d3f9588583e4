#include "base/files/file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <utility>

#include "base/files/scoped_fd.h"

namespace base {
namespace {

// Step of the whole-descriptor reads; the copies' buffer.
constexpr int64_t kReadStep = 1 << 20;
// A new file's permissions: rw-r--r--.
constexpr mode_t kNewFileMode = 0644;
// Named temporaries are tried under this many names before giving up.
constexpr int kTempNameAttempts = 100;

// A file name's limit on the file systems we write to, and the room the temporary's suffix takes
// (".qmtmp-", then a process id, "_" and a counter, or mkostemp's six characters).
constexpr size_t kMaxNameBytes = 255;
constexpr size_t kTempSuffixBytes = 40;

// The temporary of |target| is named after it, in its folder (the rename must not cross file
// systems); a name too long to take the suffix is cut short first, so a target of any valid name
// can be replaced.
std::string TempPrefix(const std::string& target) {
  const size_t slash = target.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t keep = kMaxNameBytes - kTempSuffixBytes;
  if (target.size() - nameStart <= keep) return target + ".qmtmp-";
  return target.substr(0, nameStart + keep) + ".qmtmp-";
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void SyncFolder(const std::string& folder) {
  ScopedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// What an open with O_NONBLOCK gave, judged on the descriptor itself (a file swapped in after a
// look at the path cannot slip through): a regular file is kept and made blocking again, anything
// else is closed with EINVAL.
int KeepIfRegularFile(ScopedFd fd, struct stat* seen) {
  if (!fd) return -1;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return -1;
  if (seen) *seen = info;
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
  return fd.release();
}

}  // namespace

// The bytes go to an unnamed file first, so a writer killed mid-write leaves nothing behind; it
// gets a name only for the rename. File systems without unnamed files get a named temporary
// instead, removed on every failure.
bool ReplaceFile(const std::string& target, mode_t mode, const std::function<bool(int)>& fill) {
  if (target.empty()) {
    errno = EINVAL;
    return false;
  }
  const std::string folder = FolderOf(target);
  const std::string prefix = TempPrefix(target);
  std::string temp = prefix + "XXXXXX";
  ScopedFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  const bool unnamed = fd.is_valid();
  if (!unnamed) fd.reset(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return false;
  // The caller is told why the first step failed (a full disk, say), not what the clean-up met.
  int error = 0;
  auto failed = [&error] {
    if (error == 0) error = errno != 0 ? errno : EIO;
    return false;
  };
  errno = 0;
  bool ok = (::fchmod(fd.get(), mode) == 0 && fill(fd.get()) && ::fsync(fd.get()) == 0) || failed();
  if (ok && unnamed) {
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd.get());
    static std::atomic<unsigned> counter{0};
    ok = false;
    for (int attempt = 0; attempt < kTempNameAttempts && !ok; ++attempt) {
      // Unique within the process by the counter and across processes by the id; linkat refuses
      // an existing name, so a leftover of a dead process is simply skipped.
      temp = prefix + std::to_string(::getpid()) + "_" + std::to_string(counter++);
      if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        ok = true;
      } else if (errno != EEXIST) {
        failed();
        break;
      }
    }
    if (!ok) failed();
  }
  const bool named = ok || !unnamed;  // temp names our own file, never someone else's
  ok = (fd.Close() || failed()) && ok;
  ok = ok && (::rename(temp.c_str(), target.c_str()) == 0 || failed());
  if (!ok) {
    if (named) ::unlink(temp.c_str());
    errno = error;
    return false;
  }
  SyncFolder(folder);  // makes the rename itself durable
  return true;
}

int64_t ReadFully(int fd, void* buffer, int64_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  int64_t done = 0;
  while (done < length) {
    const ssize_t got = ::read(fd, out + done, static_cast<size_t>(length - done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

int64_t PreadFully(int fd, void* buffer, int64_t length, int64_t offset) {
  auto* out = static_cast<unsigned char*>(buffer);
  int64_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd, out + done, static_cast<size_t>(length - done), offset + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool WriteFully(int fd, const void* data, size_t length) {
  const auto* in = static_cast<const unsigned char*>(data);
  while (length > 0) {
    const ssize_t done = ::write(fd, in, length);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (done == 0) {  // no progress and no error: give up rather than spin
      errno = EIO;
      return false;
    }
    in += done;
    length -= static_cast<size_t>(done);
  }
  return true;
}

bool ReadToEnd(int fd, std::vector<unsigned char>* out) {
  out->clear();
  // The file's size is only a hint (it may change while it is read), but it saves the copies of
  // a growing buffer for large files.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    out->reserve(static_cast<size_t>(info.st_size) + kReadStep);
  }
  for (;;) {
    const size_t oldSize = out->size();
    out->resize(oldSize + kReadStep);
    const int64_t got = ReadFully(fd, out->data() + oldSize, kReadStep);
    if (got < 0) {
      out->clear();
      return false;
    }
    out->resize(oldSize + static_cast<size_t>(got));
    if (got < kReadStep) return true;
  }
}

int OpenForReading(const std::string& path, struct stat* seen) {
  if (seen) *seen = {};
  // Non-blocking only for the open itself, so that a FIFO returns at once and can be refused.
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  return KeepIfRegularFile(std::move(fd), seen);
}

int OpenForWriting(const std::string& path, bool append) {
  // A FIFO without a reader fails the non-blocking open with ENXIO; one with a reader opens and
  // is refused by its type below, as is a device.
  ScopedFd fd(::open(path.c_str(),
                     O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : O_TRUNC),
                     kNewFileMode));
  return KeepIfRegularFile(std::move(fd), nullptr);
}

int CreateForWriting(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode);
}

ReadFileResult ReadRegularFile(const std::string& path, size_t maxSize, std::string& bytes,
                               struct stat* seen) {
  bytes.clear();
  struct stat info {};
  ScopedFd fd(OpenForReading(path, &info));
  if (seen) *seen = info;
  if (!fd) return ReadFileResult::kCannotOpen;
  if (static_cast<uint64_t>(info.st_size) > maxSize) return ReadFileResult::kTooLarge;
  bytes.resize(static_cast<size_t>(info.st_size));
  const int64_t got = ReadFully(fd.get(), bytes.data(), static_cast<int64_t>(bytes.size()));
  if (got != static_cast<int64_t>(bytes.size())) {
    bytes.clear();
    return ReadFileResult::kReadFailed;
  }
  return ReadFileResult::kOk;
}

bool ReadFileToString(const std::string& path, std::string& text) {
  ScopedFd fd(OpenForReading(path));
  if (!fd) return false;
  std::string data;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) {
    data.reserve(static_cast<size_t>(info.st_size));
  }
  constexpr int64_t kChunk = 64 * 1024;
  char buffer[kChunk];
  for (;;) {
    const int64_t got = ReadFully(fd.get(), buffer, kChunk);
    if (got < 0) return false;
    data.append(buffer, static_cast<size_t>(got));
    if (got < kChunk) break;
  }
  text.swap(data);
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view data) {
  // Keep the old file's permissions.
  struct stat old {};
  const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : kNewFileMode;
  return ReplaceFile(path, mode, [&](int fd) { return WriteFully(fd, data.data(), data.size()); });
}

bool CopyFileReplacing(const std::string& src, const std::string& dst,
                       const std::atomic<bool>* stop) {
  ScopedFd in(OpenForReading(src));
  if (!in) return false;
  struct stat info {};
  if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return ReplaceFile(dst, info.st_mode & 0777, [&](int out) {
    std::vector<unsigned char> buffer(kReadStep);
    for (;;) {
      if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
        errno = ECANCELED;
        return false;
      }
      const int64_t got = ReadFully(in.get(), buffer.data(), kReadStep);
      if (got < 0) return false;
      if (got > 0 && !WriteFully(out, buffer.data(), static_cast<size_t>(got))) return false;
      if (got < kReadStep) return true;
    }
  });
}

bool MoveFileReplacing(const std::string& src, const std::string& dst) {
  if (::rename(src.c_str(), dst.c_str()) == 0) {
    SyncFolder(FolderOf(dst));
    return true;
  }
  if (errno != EXDEV) return false;
  if (!CopyFileReplacing(src, dst)) return false;
  ::unlink(src.c_str());
  return true;
}

}  // namespace base
