#pragma once

// The launcher's one file module: whole-count reads and writes that survive signals and short
// transfers, whole-file reads, and putting files into place so that a crash or a kill at any
// moment leaves either the old or the new file under the target name, never a short one.
// Paths are UTF-8 file-system names with '/' separators; no function creates missing folders.
// Every function works only on its arguments and may run on any thread.

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Reads up to `length` bytes from the descriptor's position, resuming after signals and partial
// reads. Returns the bytes read (fewer than `length` only at end of file) or -1 on a read error.
int64_t ReadFully(int fd, void* buffer, int64_t length);

// The same at an absolute offset, leaving the descriptor's position alone.
int64_t PreadFully(int fd, void* buffer, int64_t length, int64_t offset);

// Writes every byte, resuming after signals and short writes. False on a write error.
bool WriteFully(int fd, const void* data, size_t length);

// Reads an open descriptor from its position to the end. False (out empty) on a read error.
bool ReadToEnd(int fd, std::vector<unsigned char>* out);

// Opens a regular file for reading; -1 when it cannot be opened (errno tells why). Anything else
// at the path (a folder, a FIFO, a device) is refused with EINVAL and never waited on: a FIFO put
// where a file is expected would otherwise hold the caller until some writer came along. The type
// is taken from the descriptor that was opened, never from an earlier look at the path, so a file
// swapped for a FIFO in between is refused too. `seen`, when given, receives what the descriptor
// showed (st_mode 0 when nothing could be opened).
int OpenForReading(const std::string& path, struct stat* seen = nullptr);
// Opens (creating it with mode 0644 when missing) a regular file for writing: emptied first, or
// with every write appended. -1 with errno set otherwise; a FIFO or device is refused with EINVAL
// (ENXIO for a FIFO nobody reads) and never waited on.
int OpenForWriting(const std::string& path, bool append);
// Creates (or truncates) a file for reading and writing with mode 0644; -1 on failure.
int CreateForWriting(const std::string& path);

enum class ReadFileResult { kOk, kCannotOpen, kTooLarge, kReadFailed };

// Reads the regular file whole into `bytes`; a file larger than `maxSize` is refused without
// being read. `bytes` is empty unless the result is kOk. On kCannotOpen errno tells why; `seen`
// as for OpenForReading, so a caller can say what stood there without looking at the path again.
ReadFileResult ReadRegularFile(const std::string& path, size_t maxSize, std::string& bytes,
                               struct stat* seen = nullptr);

// Every byte of the regular file (the kernel's files under /proc included) into `text`; false,
// `text` unchanged, when it cannot be opened (see OpenForReading) or read.
bool ReadFileToString(const std::string& path, std::string& text);

// Replaces the whole file at `path` with `data`. The bytes go to a temporary file in the same
// folder, are flushed to disk and renamed over the target, and the folder is flushed so the
// rename lasts. The target keeps its permissions; a new file gets rw-r--r--. False when any step
// fails; the old file is then untouched, no temporary file is left, and errno is the first
// failing step's (ENOSPC for a full disk).
bool WriteFileAtomically(const std::string& path, std::string_view data);

// Copies the regular file `src` over `dst` the same way (dst gets src's permissions). With `stop`,
// a copy that finds it set (looked at every MiB) ends as a failed one, errno ECANCELED.
bool CopyFileReplacing(const std::string& src, const std::string& dst,
                       const std::atomic<bool>* stop = nullptr);

// Fills a new file beside `target` (same folder) through `fill`, with permissions `mode`, and only
// once `fill` returned true and the bytes are on disk renames it over `target`. Whatever fails,
// `target` keeps what it held and no temporary stays behind. False when the file could not be
// created (then `fill` was not called), `fill` returned false, or syncing or renaming failed;
// errno is then the first failure's (a `fill` that fails leaves its own).
bool ReplaceFile(const std::string& target, mode_t mode, const std::function<bool(int fd)>& fill);

// Renames `src` over `dst`; across file systems it copies as CopyFileReplacing does and then
// removes `src`. False when dst could not be replaced (src is then still there; errno tells why).
bool MoveFileReplacing(const std::string& src, const std::string& dst);

}  // namespace base
