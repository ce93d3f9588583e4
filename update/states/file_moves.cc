/*
 * Replaces files so that a reader opening the destination gets either the old content or the
 * complete new one. A move is first tried as a rename; across file systems it becomes a copy to a
 * temporary file beside the destination, synced and then renamed over it. The source is removed
 * only once the copy has succeeded.
 */
#include "update/states/file_moves.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Launcher/util/file_util.h"

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // write may take only part of the buffer, so data and size advance until nothing remains.
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void SyncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

void MakeParentDirs(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return;
  const std::string folder = path.substr(0, slash);
  if (!IsDirectory(folder)) MakeDirs(folder);
}

bool CopyFileReplacing(const std::string& src, const std::string& dst) {
  int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat info {};
  if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(in);
    return false;
  }
  // Same folder as dst, so the final rename stays within one file system.
  std::string tmp = dst + ".qmtmp-XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  int out = mkstemp(name.data());
  if (out < 0) {
    close(in);
    return false;
  }
  tmp = name.data();
  bool ok = true;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAll(out, buffer.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  close(in);
  // mkstemp creates the file accessible to its owner alone, so the source's permission bits are
  // copied before the rename.
  if (ok) fchmod(out, info.st_mode & 0777);
  // Syncing before the rename keeps dst from naming content not yet on disk after a crash.
  if (ok && fsync(out) != 0) ok = false;
  if (close(out) != 0) ok = false;
  if (ok && rename(tmp.c_str(), dst.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  SyncFolderOf(dst);
  return true;
}

bool MoveFileReplacing(const std::string& src, const std::string& dst) {
  if (rename(src.c_str(), dst.c_str()) == 0) {
    SyncFolderOf(dst);
    return true;
  }
  if (errno != EXDEV) return false;
  if (!CopyFileReplacing(src, dst)) return false;
  unlink(src.c_str());
  return true;
}
