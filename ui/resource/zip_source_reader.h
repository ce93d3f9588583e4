#pragma once

// The byte source under a zip archive: a memory block or a file descriptor read at offsets
// relative to where it stood when attached. It hands minizip its I/O functions.
//
// minizip reads a file's headers a byte at a time and scans for its directory backwards in 1 KiB
// steps: a package of a few hundred entries cost some 25,000 preads at every start. A file is
// therefore read through a few windows of kWindowBytes, each at a multiple of its size, that serve
// the small reads: an entry's read goes from the directory at the end to its data and back.

#include <minizip/ioapi.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ui {

class ZipSourceReader {
 public:
  // The block is not copied and must stay valid while the reader lives.
  static std::unique_ptr<ZipSourceReader> FromMemory(const void* data, std::size_t length);
  // Reads from `fd` at its current position onwards; null when that position cannot be read.
  // With `owns_fd` the descriptor is closed with the reader.
  static std::unique_ptr<ZipSourceReader> FromFileDescriptor(int fd, bool owns_fd);

  ~ZipSourceReader();
  ZipSourceReader(const ZipSourceReader&) = delete;
  ZipSourceReader& operator=(const ZipSourceReader&) = delete;

  // minizip's I/O table over this reader; the "path" given to unzOpen2_64 must be `this`.
  void FillFunctions(zlib_filefunc64_def* functions);

 private:
  ZipSourceReader() = default;

  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t size);
  std::size_t ReadFile(std::uint64_t offset, void* buffer, std::size_t size);
  std::uint64_t Length() const;

  static voidpf OnOpen(voidpf opaque, const void* path, int mode);
  static uLong OnRead(voidpf opaque, voidpf stream, void* buffer, uLong size);
  static uLong OnWrite(voidpf opaque, voidpf stream, const void* buffer, uLong size);
  static ZPOS64_T OnTell(voidpf opaque, voidpf stream);
  static long OnSeek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin);
  static int OnClose(voidpf opaque, voidpf stream);
  static int OnTestError(voidpf opaque, voidpf stream);

  bool is_file_ = false;
  int fd_ = -1;
  bool owns_fd_ = false;
  std::uint64_t initial_offset_ = 0;
  const unsigned char* data_ = nullptr;
  std::size_t length_ = 0;
  std::uint64_t position_ = 0;
  bool error_ = false;
  // Some of a file's bytes, [offset, offset + length) relative to its start; the window last used
  // longest ago is the one filled again.
  struct Window {
    std::unique_ptr<unsigned char[]> bytes;
    std::uint64_t offset = 0;
    std::size_t length = 0;
    std::uint64_t last_use = 0;
  };
  static constexpr std::size_t kWindowBytes = 16 * 1024;
  static constexpr std::size_t kWindowCount = 4;
  Window windows_[kWindowCount];
  std::uint64_t use_count_ = 0;
  // The file's length once a window was first filled; it is not expected to change.
  std::uint64_t file_length_ = 0;
  bool file_length_known_ = false;
};

}  // namespace ui
