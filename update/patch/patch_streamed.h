#pragma once

// The streaming patch applier: reads the old file and writes the new file in slices, and stops
// early when ExitRequestedFlag is set. On paths, the patch container is checked whole first and
// then inflated block by block as the triples consume it (StreamedPatch), so memory stays at the
// compressed patch plus a few tens of megabytes whatever the file size; on a decompressed patch in
// memory, slices are at most 50 MiB. On paths the new file is written beside its name and put in
// place only once it is complete (and, when asked, has the expected MD5 and length): a failed,
// cancelled or interrupted patch leaves whatever was under the new name untouched.

#include <cstdint>
#include <filesystem>
#include <string>

#include "update/patch/patch_block_reader.h"

// Results of ApplyPatchStreamed and ApplyPatchFile.
enum PatchFileResult {
  kPatchApplied = 0,
  kPatchFileUnreadable =
      -1,  // patch file cannot be opened (last error = errno) or its container read
  kPatchHeaderInvalid = -2,
  kPatchOldFileUnopenable = -3,
  kPatchNewFileUncreatable = -4,
  kPatchCorruptHeader = -6,  // shorter than 32 bytes, wrong magic, negative or oversized value
  kPatchControlPastEnd = -8,
  kPatchDiffPastEnd = -9,
  kPatchFirstBufferFailed = -10,
  kPatchSecondBufferFailed = -11,  // no longer returned: an add needs no second buffer
  kPatchStepFailed = -12,          // the detail code tells which step
  kPatchNewFileMismatch = -13,     // complete, but not the expected MD5 or length; not put in place
};

// What a patched file must be to be put in place: its MD5 (lower-case hex) and its length.
struct PatchedFileCheck {
  std::string md5;
  int64_t size = 0;
};

// Detail codes for kPatchStepFailed.
enum PatchStepDetail {
  kStepNone = 0,
  kStepControlShort = -1,  // the control block ended before the new file was complete
  kStepBadTriple = -2,     // negative or oversized value, or the add runs past the new length
  kStepAddFailed = -3,     // diff bytes missing, old file unreadable or short, write failed,
                           // or the exit flag after a full slice
  kStepCopyPastEnd = -4,
  kStepCopyFailed = -5,  // extra bytes missing, write failed, or the exit flag after a slice
  kStepCancelled = -6,   // the exit flag after a complete triple
};

// The streaming core. `new_fd` is written front to back from its current position; `new_length`
// is the new length of the patch header. Each of the three blocks is read only inside its own
// bounds. Sets *detail to 0 on entry. Returns kPatchApplied or one of -6, -8 to -12.
int ApplyPatchStreamed(const PatchOldFile& old, int new_fd, int64_t new_length,
                       const unsigned char* patch, int64_t patch_length, int* detail);

// The streaming applier on paths. Returns 0, -1 to -4 as in PatchFileResult, or the core's
// result. *last_error receives errno for -1 when the patch cannot be opened, is set to 0 right
// before the core runs and then to its detail code; otherwise it is left alone. The container is
// checked and the old file opened before anything is written, so a bad container or a missing old
// file creates nothing. An existing new path that is not a regular file gives -4. A new file that
// is complete but cannot be synced or renamed into place gives -12 with kStepCopyFailed.
int ApplyPatchFile(const std::filesystem::path& old_path, const std::filesystem::path& new_path,
                   const std::filesystem::path& patch_path, int* last_error);
// The same, and on success `new_md5` (when given) holds the new file's MD5 in lower-case hex,
// taken from the bytes as they were written: no second read of the new file. With `expected`,
// a complete new file whose MD5 or length differs is not put in place: -13.
int ApplyPatchFile(const std::filesystem::path& old_path, const std::filesystem::path& new_path,
                   const std::filesystem::path& patch_path, int* last_error, std::string* new_md5,
                   const PatchedFileCheck* expected = nullptr);
// Narrow paths are UTF-8 here; wide paths are converted to UTF-8.
int ApplyPatchFileA(const std::string& old_path, const std::string& new_path,
                    const std::string& patch_path, int* last_error, std::string* new_md5 = nullptr,
                    const PatchedFileCheck* expected = nullptr);
int ApplyPatchFileW(const std::wstring& old_path, const std::wstring& new_path,
                    const std::wstring& patch_path, int* last_error);
