/*
 * Serves minizip's open, read, seek and tell callbacks from either a memory block or a file
 * descriptor. The callbacks get the reader back through the opaque pointer and share its single
 * position_, which OnSeek sets and OnRead advances. ReadAt does the reading: it copies from
 * memory, passes large file requests straight to ReadFile, and answers small ones from cached
 * windows. Offsets count from the start of the archive's bytes; ReadFile alone adds the
 * descriptor's initial offset. Reads change the position and the windows, so a reader serves one
 * user at a time.
 */
#include "ui/resource/zip_source_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "base/files/file_io.h"

namespace ui {

std::unique_ptr<ZipSourceReader> ZipSourceReader::FromMemory(const void* data, std::size_t length) {
  std::unique_ptr<ZipSourceReader> reader(new ZipSourceReader());
  reader->data_ = static_cast<const unsigned char*>(data);
  reader->length_ = data ? length : 0;
  return reader;
}

std::unique_ptr<ZipSourceReader> ZipSourceReader::FromFileDescriptor(int fd, bool owns_fd) {
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  // A descriptor that cannot seek, such as a pipe, ends here; no reader exists yet, so the
  // descriptor stays open and with the caller.
  if (position < 0) return nullptr;
  std::unique_ptr<ZipSourceReader> reader(new ZipSourceReader());
  reader->is_file_ = true;
  reader->fd_ = fd;
  reader->owns_fd_ = owns_fd;
  reader->initial_offset_ = static_cast<std::uint64_t>(position);
  return reader;
}

ZipSourceReader::~ZipSourceReader() {
  if (owns_fd_ && fd_ >= 0) ::close(fd_);
}

void ZipSourceReader::FillFunctions(zlib_filefunc64_def* functions) {
  std::memset(functions, 0, sizeof *functions);
  functions->zopen64_file = &OnOpen;
  functions->zread_file = &OnRead;
  functions->zwrite_file = &OnWrite;
  functions->ztell64_file = &OnTell;
  functions->zseek64_file = &OnSeek;
  functions->zclose_file = &OnClose;
  functions->zerror_file = &OnTestError;
  functions->opaque = this;
}

// Counts from the initial offset: a 1000-byte file attached at position 200 has length 800. A
// failed fstat gives 0.
std::uint64_t ZipSourceReader::Length() const {
  if (!is_file_) return length_;
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || info.st_size < 0) return 0;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  return size > initial_offset_ ? size - initial_offset_ : 0;
}

std::size_t ZipSourceReader::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  if (!is_file_) {
    if (offset >= length_) return 0;
    const std::size_t available = length_ - static_cast<std::size_t>(offset);
    const std::size_t n = size < available ? size : available;
    std::memcpy(buffer, data_ + offset, n);
    return n;
  }
  // Requests of 8 KiB or more gain little from a window and would push out the ones serving the
  // headers.
  if (size >= kWindowBytes / 2) return ReadFile(offset, buffer, size);
  if (!file_length_known_) {
    file_length_ = Length();
    file_length_known_ = true;
  }
  if (offset >= file_length_) return 0;
  Window* window = nullptr;
  for (Window& candidate : windows_) {
    // A window must hold the whole request, unless it ends at the file's end, where a short result
    // is correct. A never filled or failed window has length 0 and cannot match.
    const std::uint64_t end = candidate.offset + candidate.length;
    if (candidate.bytes && offset >= candidate.offset && offset < end &&
        (offset + size <= end || end == file_length_)) {
      window = &candidate;
      break;
    }
  }
  if (!window) {
    window = &windows_[0];
    for (Window& candidate : windows_) {
      // Unused windows have last_use 0 and are therefore filled before one in use is replaced.
      if (candidate.last_use < window->last_use) window = &candidate;
    }
    if (!window->bytes) window->bytes = std::make_unique<unsigned char[]>(kWindowBytes);
    // Aligned, so a backward scan is served as well as a forward walk; moved up to the request
    // when that would straddle the window's end.
    std::uint64_t start = offset - offset % kWindowBytes;
    // Offset 20000 with size 100 reads from 16384. Offset 32760 with size 20 would cross 32768, so
    // its window starts at 32760 itself.
    if (offset - start + size > kWindowBytes) start = offset;
    const std::uint64_t left = file_length_ - start;
    window->length = ReadFile(start, window->bytes.get(),
                              left < kWindowBytes ? static_cast<std::size_t>(left) : kWindowBytes);
    window->offset = start;
    // The read failed or came up short of the requested offset.
    if (offset - start >= window->length) return 0;
  }
  window->last_use = ++use_count_;
  const std::size_t available = window->length - static_cast<std::size_t>(offset - window->offset);
  const std::size_t n = size < available ? size : available;
  std::memcpy(buffer, window->bytes.get() + (offset - window->offset), n);
  return n;
}

std::size_t ZipSourceReader::ReadFile(std::uint64_t offset, void* buffer, std::size_t size) {
  const int64_t got = base::PreadFully(fd_, buffer, static_cast<int64_t>(size),
                                       static_cast<int64_t>(initial_offset_ + offset));
  if (got < 0) {
    // The 0 returned here looks like the end of the file; error_ tells the two apart through
    // OnTestError and is not cleared again.
    error_ = true;
    return 0;
  }
  return static_cast<std::size_t>(got);
}

voidpf ZipSourceReader::OnOpen(voidpf opaque, const void* path, int /*mode*/) {
  // Only reading is supported; the "path" is the reader itself.
  return path == opaque ? opaque : nullptr;
}

uLong ZipSourceReader::OnRead(voidpf opaque, voidpf /*stream*/, void* buffer, uLong size) {
  auto* self = static_cast<ZipSourceReader*>(opaque);
  const std::size_t n = self->ReadAt(self->position_, buffer, size);
  // Advances by what was delivered, so a short read leaves the position right behind the last byte
  // copied.
  self->position_ += n;
  return static_cast<uLong>(n);
}

uLong ZipSourceReader::OnWrite(voidpf /*opaque*/, voidpf /*stream*/, const void* /*buffer*/,
                               uLong /*size*/) {
  return 0;
}

ZPOS64_T ZipSourceReader::OnTell(voidpf opaque, voidpf /*stream*/) {
  return static_cast<ZipSourceReader*>(opaque)->position_;
}

long ZipSourceReader::OnSeek(voidpf opaque, voidpf /*stream*/, ZPOS64_T offset, int origin) {
  auto* self = static_cast<ZipSourceReader*>(opaque);
  std::uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = self->position_;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = self->Length();
      break;
    default:
      return -1;
  }
  // Only wrap-around is refused. A position beyond the end is accepted, and reading there returns
  // 0 bytes.
  if (offset > UINT64_MAX - base) return -1;
  self->position_ = base + offset;
  return 0;
}

int ZipSourceReader::OnClose(voidpf /*opaque*/, voidpf /*stream*/) {
  // The archive owns the reader and ends it; minizip's close only ends its use.
  return 0;
}

int ZipSourceReader::OnTestError(voidpf opaque, voidpf /*stream*/) {
  return static_cast<ZipSourceReader*>(opaque)->error_ ? 1 : 0;
}

}  // namespace ui
