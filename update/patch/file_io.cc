/*
 * Loops over read and pread until the count is met, the file ends or a call fails for a reason
 * other than a signal. ReadToEnd builds on ReadFully and takes a short count as the end. The
 * descriptors opened here are the caller's to close.
 */
#include "update/patch/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int64_t ReadFully(int fd, void* buffer, int64_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  int64_t done = 0;
  while (done < length) {
    ssize_t got = read(fd, out + done, static_cast<size_t>(length - done));
    if (got < 0) {
      if (errno == EINTR) continue;
      // Bytes stored by earlier passes stay in the buffer, but their count is lost.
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
    // pread does not move the file position, so each pass adds `done` to the offset itself.
    ssize_t got = pread(fd, out + done, static_cast<size_t>(length - done), offset + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool ReadToEnd(int fd, std::vector<unsigned char>* out) {
  constexpr int64_t kStep = 1 << 20;
  out->clear();
  // The file's size is only a hint (it may change while it is read), but it saves the copies of
  // a growing buffer for large old files.
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    // The extra step covers the last pass, which grows the buffer before it finds the end: a 3 MiB
    // file is briefly resized to 4 MiB.
    out->reserve(static_cast<size_t>(info.st_size) + kStep);
  }
  for (;;) {
    const size_t old_size = out->size();
    out->resize(old_size + kStep);
    const int64_t got = ReadFully(fd, out->data() + old_size, kStep);
    if (got < 0) {
      out->clear();
      return false;
    }
    out->resize(old_size + static_cast<size_t>(got));
    if (got < kStep) return true;
  }
}

int OpenForReading(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int CreateForWriting(const std::string& path) {
  return open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}
