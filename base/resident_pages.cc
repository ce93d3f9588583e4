/*
 * Gives the whole pages inside a memory block back to the kernel.
 */
#include "base/resident_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace base {

void ReleaseResidentPages(void* data, std::size_t bytes) {
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // The start rounds up and the end down, sparing pages shared with neighbours: with 4096-byte
  // pages, a block from 1000 to 9000 releases 4096 to 8192.
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t end = (begin + bytes) / page * page;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the page-aligned part of the caller's block
  if (data && end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

}  // namespace base
