// libFuzzer entry: the first byte picks the target, the rest is the input.
//   even: a decompressed patch applied by both cores, which must agree on every input;
//   odd:  a patch container read from a file.
// Build with clang and -fsanitize=fuzzer,address,undefined.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "update/patch/patch_container.h"
#include "update/patch/patch_format.h"
#include "update/patch/patch_in_memory.h"
#include "update/patch/patch_stream.h"
#include "update/patch/patch_streamed.h"

namespace {

int MemoryFile(const unsigned char* data, size_t size) {
  const int fd = memfd_create("patch_fuzzer", 0);
  if (fd < 0) std::abort();
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  lseek(fd, 0, SEEK_SET);
  return fd;
}

void FuzzPatch(const unsigned char* patch, int64_t length) {
  static const unsigned char kOld[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUV";
  PatchHeader header;
  const int64_t new_length = ParsePatchHeader(patch, length, &header) ? header.new_length : 16;
  PatchOldFile old;
  old.fd = MemoryFile(kOld, sizeof(kOld));
  old.length = sizeof(kOld);
  const int new_fd = MemoryFile(nullptr, 0);
  int detail = 0;
  const int streamed = ApplyPatchStreamed(old, new_fd, new_length, patch, length, &detail);
  if (new_length <= (1 << 20)) {
    std::unique_ptr<unsigned char[]> new_data(new unsigned char[new_length + 1]);
    const int in_memory =
        ApplyPatchInMemory(kOld, old.length, new_data.get(), new_length, patch, length);
    if ((in_memory == 0) != (streamed == kPatchApplied)) std::abort();
    if (in_memory == 0) {
      std::vector<unsigned char> written(static_cast<size_t>(new_length));
      if (pread(new_fd, written.data(), written.size(), 0) != new_length) std::abort();
      if (new_length > 0 && std::memcmp(written.data(), new_data.get(), written.size()) != 0) {
        std::abort();
      }
    }
  }
  close(new_fd);
  close(old.fd);
}

void FuzzContainer(const unsigned char* data, size_t size) {
  const int fd = MemoryFile(data, size);
  std::vector<unsigned char> patch;
  const int result = ReadPatchContainer(fd, &patch);
  // The block-by-block reader must refuse exactly what the whole-buffer reader refuses.
  lseek(fd, 0, SEEK_SET);
  StreamedPatch streamed;
  if (streamed.Open(fd) != result) std::abort();
  close(fd);
  if (result != kContainerDone && !patch.empty()) std::abort();
  if (result == kContainerDone) FuzzPatch(patch.data(), static_cast<int64_t>(patch.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    FuzzPatch(data + 1, static_cast<int64_t>(size - 1));
  } else {
    FuzzContainer(data + 1, size - 1);
  }
  return 0;
}
