/*
 * Rebuilds a new file from an old file and a patch, with all three held in memory. The path
 * overload reads the container, bounds the new length, loads the old file and sizes the output. It
 * then hands the buffers to the core overload, which follows the control block's triples, and
 * writes the result only when the core returned 0. The A and W variants just convert their paths.
 */
#include "update/patch/patch_in_memory.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/files/file_io.h"
#include "base/strings/string_util.h"
#include "update/patch/patch_block_reader.h"
#include "update/patch/patch_container.h"
#include "update/patch/patch_format.h"

namespace {

constexpr char kCorruptPatch[] = "Corrupt patch\n";

// The one place the in-memory applier reports; the launcher shows none of these to the player.
int Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Returns -1 so that a caller can report and give up in one return statement.
int Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
  return -1;
}

bool ReadControlValue(PatchBlockReader* control, int64_t* value) {
  const unsigned char* bytes = control->Take(kPatchIntegerSize);
  return bytes != nullptr && DecodePatchInteger(bytes, value);
}

}  // namespace

// Each control triple is (add, copy, step): add bytes of diff are summed with old bytes, copy
// bytes of extra are taken as they are, and step then shifts the old position. The loop stops once
// the new data is full, so a new length of 0 reads no triple.
int ApplyPatchInMemory(const unsigned char* old_data, int64_t old_length, unsigned char* new_data,
                       int64_t new_length, const unsigned char* patch, int64_t patch_length) {
  if (patch_length < kPatchHeaderSize) return Fail("fread(%s)", "patchfile");
  if (std::memcmp(patch, kPatchMagic, sizeof(kPatchMagic)) != 0) return Fail(kCorruptPatch);
  PatchHeader header;
  if (!ParsePatchHeader(patch, patch_length, &header)) return Fail(kCorruptPatch);
  // The caller sized new_data by its own new_length, so a header that disagrees must not steer the
  // writes.
  if (header.new_length != new_length) return Fail("Corrupt param of newsize\n");

  const int64_t control_end = kPatchHeaderSize + header.control_length;
  if (control_end > patch_length) return Fail("fseeko(%s, %" PRId64 ")", "patchfile", control_end);
  const int64_t diff_end = control_end + header.diff_length;
  if (diff_end > patch_length) return Fail("fseeko(%s, %" PRId64 ")", "patchfile", diff_end);

  // The extra block has no length field in the header; it is whatever follows the diff block.
  PatchBlockReader control(patch, kPatchHeaderSize, control_end);
  PatchBlockReader diff(patch, control_end, diff_end);
  PatchBlockReader extra(patch, diff_end, patch_length);

  int64_t new_position = 0;
  int64_t old_position = 0;
  while (new_position < new_length) {
    int64_t add = 0, copy = 0, step = 0;
    if (!ReadControlValue(&control, &add) || !ReadControlValue(&control, &copy) ||
        !ReadControlValue(&control, &step)) {
      return Fail(kCorruptPatch);
    }
    // A negative step is allowed, since the old position may move backwards; a negative add or
    // copy is not.
    if (add < 0 || copy < 0 || new_position + add > new_length) return Fail(kCorruptPatch);
    const unsigned char* diff_bytes = diff.Take(add);
    if (diff_bytes == nullptr) return Fail(kCorruptPatch);
    unsigned char* target = new_data + new_position;
    if (add > 0) std::memcpy(target, diff_bytes, static_cast<size_t>(add));
    // Only the part of the add that overlaps the old data takes old bytes.
    const int64_t first = old_position < 0 ? -old_position : 0;
    // With old_position -3, an add of 10 and 5 old bytes, first is 3 and last is 8: target[3] to
    // target[7] take old bytes 0 to 4, and the rest keep their plain diff bytes.
    const int64_t last = std::min<int64_t>(add, old_length - old_position);
    for (int64_t i = first; i < last; ++i) {
      // The sum wraps at 256, so a diff byte can also lower an old one: 10 plus 250 gives 4.
      target[i] = static_cast<unsigned char>(target[i] + old_data[old_position + i]);
    }
    new_position += add;

    // new_position already includes the add, so this bounds both parts of the triple together.
    if (new_position + copy > new_length) return Fail(kCorruptPatch);
    const unsigned char* extra_bytes = extra.Take(copy);
    if (extra_bytes == nullptr) return Fail(kCorruptPatch);
    if (copy > 0) std::memcpy(new_data + new_position, extra_bytes, static_cast<size_t>(copy));
    new_position += copy;
    // Copied bytes have no counterpart in the old data and do not move its position: from 100, an
    // add of 50 and a step of -20 lead to 130.
    old_position += add + step;
  }
  return 0;
}

int ApplyPatchInMemory(const std::filesystem::path& old_path, const std::filesystem::path& new_path,
                       const std::filesystem::path& patch_path) {
  std::vector<unsigned char> patch;
  {
    const int patch_fd = base::OpenForReading(patch_path.string());
    if (patch_fd < 0) return -1;
    const int status = ReadPatchContainer(patch_fd, &patch);
    close(patch_fd);
    if (status <= 0) return -1;
  }
  const int64_t patch_length = static_cast<int64_t>(patch.size());
  if (patch_length < kPatchHeaderSize) return Fail("fread(%s)", patch_path.c_str());
  PatchHeader header;
  if (!ParsePatchHeader(patch.data(), patch_length, &header)) return Fail(kCorruptPatch);
  // Every new byte comes from the diff or the extra block, so a new length beyond both is a lie
  // that must not decide how much memory is taken.
  if (header.new_length > patch_length - kPatchHeaderSize - header.control_length) {
    // A 132-byte patch with 24 bytes of control leaves 76, the largest new length accepted. A
    // control length beyond the patch makes the limit negative and ends here too.
    return Fail(kCorruptPatch);
  }

  std::vector<unsigned char> old_data;
  {
    const int old_fd = base::OpenForReading(old_path.string());
    const bool read = old_fd >= 0 && base::ReadToEnd(old_fd, &old_data);
    if (old_fd >= 0) close(old_fd);
    if (!read) return Fail("old file: %s", old_path.c_str());
  }

  std::vector<unsigned char> new_data;
  try {
    // The extra byte keeps the buffer non-empty when the new length is 0; it is never written to
    // the file.
    new_data.resize(static_cast<size_t>(header.new_length) + 1);
  } catch (const std::bad_alloc&) {
    return Fail("Failed to allocate memory for new");
  }
  if (ApplyPatchInMemory(old_data.data(), static_cast<int64_t>(old_data.size()), new_data.data(),
                         header.new_length, patch.data(), patch_length) != 0) {
    return Fail("bapatch failed:");
  }
  // clear() alone keeps the capacity; shrink_to_fit() asks for the memory back before the writing
  // starts.
  old_data.clear();
  old_data.shrink_to_fit();

  // The new file is opened only now, so a patch that fails to apply leaves new_path untouched.
  const int new_fd = base::CreateForWriting(new_path.string());
  if (new_fd < 0) return Fail("failed to write new file: %s", new_path.c_str());
  // Not base::WriteFully: a write that stops short is reported with its own message.
  int64_t written = 0;
  bool write_error = false;
  while (written < header.new_length) {
    const ssize_t wrote =
        write(new_fd, new_data.data() + written, static_cast<size_t>(header.new_length - written));
    if (wrote < 0) {
      // A signal interrupted the call before anything was written, so the same range is tried
      // again.
      if (errno == EINTR) continue;
      write_error = true;
      break;
    }
    // Retrying after 0 bytes could loop forever; the length check below reports the short file
    // instead.
    if (wrote == 0) break;
    written += wrote;
  }
  // Some write errors only surface at close, so its result counts as well, and closing first
  // releases the descriptor on every path below.
  const bool closed = close(new_fd) == 0;
  if (write_error || !closed) return Fail("failed to write to new file: %s", new_path.c_str());
  if (written < header.new_length) {
    return Fail("failed to write to new file: %s, diff size(%u:%u)", new_path.c_str(),
                static_cast<unsigned>(written), static_cast<unsigned>(header.new_length));
  }
  return 0;
}

int ApplyPatchInMemoryA(const std::string& old_path, const std::string& new_path,
                        const std::string& patch_path) {
  return ApplyPatchInMemory(std::filesystem::path(old_path), std::filesystem::path(new_path),
                            std::filesystem::path(patch_path));
}

int ApplyPatchInMemoryW(const std::wstring& old_path, const std::wstring& new_path,
                        const std::wstring& patch_path) {
  return ApplyPatchInMemory(ToFsPath(old_path), ToFsPath(new_path), ToFsPath(patch_path));
}
