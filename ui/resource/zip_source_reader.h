#pragma once

// The byte source under a zip archive: a memory block or a file descriptor read at offsets
// relative to where it stood when attached. It hands minizip its I/O functions.
//
// minizip reads a file's headers a byte at a time and scans for its directory backwards in 1 KiB
// steps: a package of a few hundred entries cost some 25,000 preads at every start. A file is
// therefore read through a window of kWindowBytes, placed at a multiple of its size, that serves
// the small reads.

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
  // A file's bytes [window_offset_, window_offset_ + window_length_), relative to its start.
  static constexpr std::size_t kWindowBytes = 64 * 1024;
  std::unique_ptr<unsigned char[]> window_;
  std::uint64_t window_offset_ = 0;
  std::size_t window_length_ = 0;
};

}  // namespace ui
