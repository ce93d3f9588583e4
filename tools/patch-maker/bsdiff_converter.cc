/*
 * Translates patches between bsdiff 4's layout and the launcher's, in memory, and drives the
 * bsdiff program to make new ones. Both layouts hold a header followed by a control, a diff and an
 * extra block; one direction decompresses the three blocks, the other compresses them, and their
 * contents pass through unchanged. MakePatch builds the patch itself when either input is empty,
 * and otherwise runs bsdiff into a temporary file beside the target and converts that. Failures
 * come back as false with a message; where it quotes errno, that has to be read before any
 * clean-up call.
 */
#include "tools/patch-maker/bsdiff_converter.h"

#include <bzlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Launcher/util/file_util.h"
#include "base/files/file_io.h"
#include "base/files/scoped_fd.h"
#include "update/patch/patch_format.h"

extern char** environ;

namespace patch_maker {
namespace {

// Eight bytes with no terminating zero, so it is compared and copied by explicit length, not as a
// C string.
constexpr char kBsdiffMagic[8] = {'B', 'S', 'D', 'I', 'F', 'F', '4', '0'};

// bsdiff's own integers use the full 63-bit magnitude.
int64_t ReadOfft(const unsigned char* bytes) {
  // Little-endian magnitude with the sign in the top bit of the last byte, not two's complement:
  // 05 00 00 00 00 00 00 80 reads as -5.
  uint64_t magnitude = bytes[7] & 0x7f;
  for (int i = 6; i >= 0; --i) magnitude = (magnitude << 8) | bytes[i];
  const int64_t value = static_cast<int64_t>(magnitude);
  return (bytes[7] & 0x80) ? -value : value;
}

// Decompresses one complete bzip2 stream of unknown output size. An empty input is refused because
// even an empty block is stored as a non-empty bzip2 stream.
bool Bunzip(const unsigned char* data, size_t length, std::vector<unsigned char>* out) {
  out->clear();
  if (length == 0) return false;
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return false;
  stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
  stream.avail_in = static_cast<unsigned>(length);
  int status = BZ_OK;
  size_t produced = 0;
  // Only a first guess at the size; the loop doubles the buffer whenever it is full. For 1000
  // compressed bytes it starts at 8096, then 16192 and so on.
  out->resize(length * 4 + 4096);
  while (status == BZ_OK) {
    if (produced == out->size()) out->resize(out->size() * 2);
    // Recomputed on each round, because the resize above may have moved the buffer.
    stream.next_out = reinterpret_cast<char*>(out->data() + produced);
    stream.avail_out = static_cast<unsigned>(out->size() - produced);
    status = BZ2_bzDecompress(&stream);
    produced = out->size() - stream.avail_out;
    // Input used up with output room to spare means the stream is cut short. Without this exit the
    // loop could go on without progress; status is still BZ_OK here, so the function returns
    // false.
    if (status == BZ_OK && stream.avail_in == 0 && stream.avail_out != 0) break;
  }
  BZ2_bzDecompressEnd(&stream);
  out->resize(produced);
  return status == BZ_STREAM_END;
}

// Compresses one block in a single call. An empty block still gives a valid, non-empty stream,
// which Bunzip and bspatch need.
bool Bzip(const unsigned char* data, size_t length, std::vector<unsigned char>* out) {
  // bzip2 never grows data by more than 1% plus 600 bytes.
  unsigned capacity = static_cast<unsigned>(length + length / 100 + 600);
  out->resize(capacity);
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out->data()), &capacity,
                               const_cast<char*>(reinterpret_cast<const char*>(data)),
                               static_cast<unsigned>(length), 9, 0, 0) != BZ_OK) {
    return false;
  }
  // The call has replaced `capacity` with the compressed size, so this trims the buffer to the
  // real data.
  out->resize(capacity);
  return true;
}

// Returns false in every case, so that a caller can set the message and leave in one statement.
bool Fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

// The reason the last file operation gave, for a message that names the file.
std::string Reason() { return std::strerror(errno); }

}  // namespace

bool ConvertBsdiffToContainer(const std::vector<unsigned char>& bsdiff,
                              std::vector<unsigned char>* container, std::string* error) {
  if (bsdiff.size() < 32 || std::memcmp(bsdiff.data(), kBsdiffMagic, 8) != 0) {
    return Fail(error, "not a bsdiff 4 patch");
  }
  // The 32-byte header is the magic, then the compressed control length at 8, the compressed diff
  // length at 16 and the size of the new file at 24. The extra block's length is not stored: it is
  // whatever remains.
  const int64_t control_length = ReadOfft(bsdiff.data() + 8);
  const int64_t diff_length = ReadOfft(bsdiff.data() + 16);
  const int64_t new_length = ReadOfft(bsdiff.data() + 24);
  const int64_t size = static_cast<int64_t>(bsdiff.size());
  // The signs are tested first and the limits are written as subtractions, so no sum of header
  // values can overflow. With 100 bytes in all and a control length of 40, the diff block may take
  // at most 28.
  if (control_length < 0 || diff_length < 0 || new_length < 0 || control_length > size - 32 ||
      diff_length > size - 32 - control_length) {
    return Fail(error, "bsdiff header out of range");
  }
  if (new_length > kMaxPatchValue) return Fail(error, "new file too large for the patch format");
  std::vector<unsigned char> control, diff, extra;
  const unsigned char* base = bsdiff.data() + 32;
  if (!Bunzip(base, static_cast<size_t>(control_length), &control) ||
      !Bunzip(base + control_length, static_cast<size_t>(diff_length), &diff) ||
      !Bunzip(base + control_length + diff_length,
              static_cast<size_t>(size - 32 - control_length - diff_length), &extra)) {
    return Fail(error, "a bsdiff block does not decompress");
  }
  // The launcher reads 32-bit values only; refuse rather than write a patch it cannot apply.
  for (size_t at = 0; at + 8 <= control.size(); at += 8) {
    // The decoded value is not used; only the success of the decoding matters, as the control
    // bytes go into the new patch as they are.
    int64_t value = 0;
    if (!DecodePatchInteger(control.data() + at, &value)) {
      return Fail(error, "a control value does not fit in 32 bits");
    }
  }
  if (!BuildPatchContainer(BuildPatch(new_length, control, diff, extra), container)) {
    return Fail(error, "the patch is too large for the container");
  }
  return true;
}

bool ConvertPatchToBsdiff(const std::vector<unsigned char>& patch,
                          std::vector<unsigned char>* bsdiff, std::string* error) {
  // Takes the patch already out of its container. The length checks keep the three block pointers
  // below inside `patch`; as in bsdiff's layout, the extra block is the remainder.
  PatchHeader header;
  const int64_t size = static_cast<int64_t>(patch.size());
  if (!ParsePatchHeader(patch.data(), size, &header) ||
      header.control_length > size - kPatchHeaderSize ||
      header.diff_length > size - kPatchHeaderSize - header.control_length) {
    return Fail(error, "not a well-formed launcher patch");
  }
  const unsigned char* control = patch.data() + kPatchHeaderSize;
  const unsigned char* diff = control + header.control_length;
  const unsigned char* extra = diff + header.diff_length;
  const size_t extra_length =
      static_cast<size_t>(size - kPatchHeaderSize - header.control_length - header.diff_length);
  std::vector<unsigned char> control_bz, diff_bz, extra_bz;
  if (!Bzip(control, static_cast<size_t>(header.control_length), &control_bz) ||
      !Bzip(diff, static_cast<size_t>(header.diff_length), &diff_bz) ||
      !Bzip(extra, extra_length, &extra_bz)) {
    return Fail(error, "bzip2 compression failed");
  }
  bsdiff->assign(kBsdiffMagic, kBsdiffMagic + 8);
  // Zero-fills the 24 bytes after the magic, which the three integers then overwrite. The first
  // two are the compressed sizes, not those in the launcher's header, since bspatch uses them to
  // find the blocks; the new file's length carries over unchanged.
  bsdiff->resize(32);
  EncodePatchInteger(static_cast<int64_t>(control_bz.size()), bsdiff->data() + 8);
  EncodePatchInteger(static_cast<int64_t>(diff_bz.size()), bsdiff->data() + 16);
  EncodePatchInteger(header.new_length, bsdiff->data() + 24);
  bsdiff->insert(bsdiff->end(), control_bz.begin(), control_bz.end());
  bsdiff->insert(bsdiff->end(), diff_bz.begin(), diff_bz.end());
  bsdiff->insert(bsdiff->end(), extra_bz.begin(), extra_bz.end());
  return true;
}

bool MakePatch(const std::string& bsdiff_program, const std::string& old_path,
               const std::string& new_path, const std::string& patch_path, std::string* error) {
  // bsdiff maps both files and fails on an empty one; those patches are trivial anyway.
  std::vector<unsigned char> old_bytes, new_bytes;
  if (!ReadWholeFile(old_path, &old_bytes)) {
    return Fail(error, "cannot read " + old_path + ": " + Reason());
  }
  if (!ReadWholeFile(new_path, &new_bytes)) {
    return Fail(error, "cannot read " + new_path + ": " + Reason());
  }
  // With an empty side nothing can be matched, so the new file is stored whole in the extra block
  // under one control triple: add 0, copy all, move 0. An empty old file and 5000 new bytes give
  // (0, 5000, 0); an empty new file needs no triple at all.
  if (old_bytes.empty() || new_bytes.empty()) {
    std::vector<unsigned char> control(new_bytes.empty() ? 0 : 24);
    if (!new_bytes.empty()) {
      EncodePatchInteger(0, control.data());
      EncodePatchInteger(static_cast<int64_t>(new_bytes.size()), control.data() + 8);
      EncodePatchInteger(0, control.data() + 16);
    }
    std::vector<unsigned char> container;
    if (new_bytes.size() > static_cast<size_t>(kMaxPatchValue) ||
        !BuildPatchContainer(
            BuildPatch(static_cast<int64_t>(new_bytes.size()), control, {}, new_bytes),
            &container)) {
      return Fail(error, "the new file is too large for the patch format");
    }
    if (!WriteWholeFile(patch_path, container)) {
      // Saved before unlink, which may change errno. The unlink removes a partly written patch.
      const std::string reason = Reason();
      unlink(patch_path.c_str());
      return Fail(error, "cannot write " + patch_path + ": " + reason);
    }
    return true;
  }
  old_bytes.clear();
  new_bytes.clear();
  // Lies next to the patch, so this write also creates the output folder and proves it writable.
  // The message still names the path the caller gave.
  const std::string raw_path = patch_path + ".bsdiff-tmp";
  // Where bsdiff writes must be known to work first: its own failure says little about why.
  if (!WriteWholeFile(raw_path, {})) {
    return Fail(error, "cannot write " + patch_path + ": " + Reason());
  }
  std::vector<std::string> args = {bsdiff_program, old_path, new_path, raw_path};
  // The pointers refer to the strings in `args`, which must stay unchanged until the spawn; the
  // list has to end in a null pointer.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Looks the program up on the PATH when its name has no slash. The call returns its error number
  // instead of setting errno, so Reason() would not fit here.
  if (posix_spawnp(&pid, bsdiff_program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    unlink(raw_path.c_str());
    return Fail(error, "cannot start " + bsdiff_program);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    unlink(raw_path.c_str());
    const std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                              : std::string("ended by a signal");
    return Fail(error,
                bsdiff_program + " failed (" + how + ") on " + old_path + " and " + new_path);
  }
  std::vector<unsigned char> raw, container;
  const bool read = ReadWholeFile(raw_path, &raw);
  // Taken between the read and the unlink so that it belongs to the read; it is used only if that
  // failed.
  const std::string reason = Reason();
  unlink(raw_path.c_str());
  if (!read) return Fail(error, "cannot read the bsdiff output " + raw_path + ": " + reason);
  // The message is already in `error`. The temporary file is gone by now and the patch not yet
  // begun, so nothing needs removing.
  if (!ConvertBsdiffToContainer(raw, &container, error)) return false;
  if (!WriteWholeFile(patch_path, container)) {
    const std::string why = Reason();
    unlink(patch_path.c_str());
    return Fail(error, "cannot write " + patch_path + ": " + why);
  }
  return true;
}

// False if the file cannot be opened or not read to its end; callers then take the cause from
// errno.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes) {
  base::ScopedFd fd(base::OpenForReading(path));
  return fd && base::ReadToEnd(fd.get(), bytes);
}

// A parent folder that could not be made shows up as a failure to create the file. A failed write
// can leave part of the file behind, and removing it is the caller's task.
bool WriteWholeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  // A release lays its patches out in folders of their own; nobody should have to make them.
  MakeParentDirs(path);
  base::ScopedFd fd(base::CreateForWriting(path));
  return fd && base::WriteFully(fd.get(), bytes.data(), bytes.size());
}

}  // namespace patch_maker
