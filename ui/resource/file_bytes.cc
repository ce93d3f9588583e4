/*
 * Reads a file through a single descriptor: checks its type and size, sizes the buffer to match
 * and fills it in a loop.
 */
#include "ui/resource/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace ui {

FileReadResult ReadFileBytes(const std::string& fs_path, std::size_t max_size, std::string& bytes) {
  bytes.clear();
  const int fd = ::open(fs_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FileReadResult::kCannotOpen;
  struct stat info {};
  FileReadResult result = FileReadResult::kOk;
  // Asking the open descriptor keeps the check and the read on the same file, even if the path is
  // replaced in between.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    result = FileReadResult::kCannotOpen;
  } else if (static_cast<std::uint64_t>(info.st_size) > max_size) {
    result = FileReadResult::kTooLarge;
  } else {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      // An error or an early end, as when the file shrank, leaves the count short.
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got != bytes.size()) {
      bytes.clear();
      result = FileReadResult::kReadFailed;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace ui
