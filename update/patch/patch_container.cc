#include "update/patch/patch_container.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "base/files/file_io.h"
#include "update/patch/patch_format.h"

namespace {

// Reads one little-endian u32; 0 on success, -1 on a read error, -2 when short.
int ReadLe32(int fd, uint32_t* value) {
  unsigned char bytes[4];
  const int64_t got = base::ReadFully(fd, bytes, 4);
  if (got < 0) return -1;
  if (got < 4) return -2;
  *value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  return 0;
}

// Reads `length` bytes in steps, so a header claiming far more than the file holds allocates no
// more than the file has.
int ReadCompressed(int fd, int64_t length, std::vector<unsigned char>* out) {
  constexpr int64_t kStep = 1 << 20;
  out->clear();
  // A regular file tells at once whether it holds what the header announces.
  struct stat info;
  const off_t position = lseek(fd, 0, SEEK_CUR);
  if (position >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    if (info.st_size - position < length) return kContainerDataShort;
    // It holds them: one buffer of the right size, not a doubling one whose freed steps would
    // stay in the process's memory.
    out->reserve(static_cast<size_t>(length));
  }
  while (static_cast<int64_t>(out->size()) < length) {
    const size_t old_size = out->size();
    const int64_t want = std::min<int64_t>(kStep, length - static_cast<int64_t>(old_size));
    out->resize(old_size + static_cast<size_t>(want));
    const int64_t got = base::ReadFully(fd, out->data() + old_size, want);
    if (got < 0) return kContainerDataUnreadable;
    if (got < want) return kContainerDataShort;
  }
  return 0;
}

// Inflates into `out`, which must come to exactly `declared` bytes.
bool Inflate(const std::vector<unsigned char>& compressed, int64_t declared,
             std::vector<unsigned char>* out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  // One byte more than declared lets an over-long stream show itself.
  const int64_t limit = declared + 1;
  // Deflate expands at most about 1032 to 1, so that much output is all the input can really
  // hold: an honest container gets its whole buffer at once, a lying one only what its data can
  // fill.
  int64_t capacity =
      std::min<int64_t>(limit, kMaxInflateRatio * static_cast<int64_t>(compressed.size()) + 1024);
  out->resize(static_cast<size_t>(capacity));
  int64_t produced = 0;
  int status = Z_OK;
  for (;;) {
    stream.next_out = out->data() + produced;
    stream.avail_out = static_cast<uInt>(capacity - produced);
    status = inflate(&stream, Z_NO_FLUSH);
    produced = capacity - stream.avail_out;
    if (status == Z_STREAM_END) break;
    if (status != Z_OK && status != Z_BUF_ERROR) break;
    if (stream.avail_out != 0) break;  // input exhausted before the end of the stream
    if (capacity == limit) break;      // more output than declared
    capacity = std::min<int64_t>(limit, capacity * 2);
    out->resize(static_cast<size_t>(capacity));
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END || produced != declared) return false;
  out->resize(static_cast<size_t>(produced));
  return true;
}

}  // namespace

int ReadPatchContainerInput(int fd, uint32_t* declared, std::vector<unsigned char>* compressed) {
  uint32_t compressed_length = 0;
  int status = ReadLe32(fd, declared);
  if (status == -1) return kContainerDeclaredLengthUnreadable;
  if (status == -2) return kContainerDeclaredLengthShort;
  status = ReadLe32(fd, &compressed_length);
  if (status == -1) return kContainerCompressedLengthUnreadable;
  if (status == -2) return kContainerCompressedLengthShort;
  if (compressed_length > static_cast<uint32_t>(kMaxPatchValue)) return kContainerDataUnreadable;
  return ReadCompressed(fd, compressed_length, compressed);
}

int ReadPatchContainer(int fd, std::vector<unsigned char>* patch) {
  patch->clear();
  uint32_t declared = 0;
  std::vector<unsigned char> compressed;
  const int status = ReadPatchContainerInput(fd, &declared, &compressed);
  if (status != 0) return status;
  if (declared > static_cast<uint32_t>(kMaxPatchValue) || !Inflate(compressed, declared, patch)) {
    patch->clear();
    patch->shrink_to_fit();
    return kContainerInflateFailed;
  }
  return kContainerDone;
}
