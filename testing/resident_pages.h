#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

// How many of the whole pages within [data, data + bytes) are resident, of how many.
struct Residency {
  std::size_t resident = 0;
  std::size_t pages = 0;
};

inline Residency ResidentPages(const void* data, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t end = (begin + bytes) / page * page;
  Residency out;
  if (!data || end <= first) return out;
  std::vector<unsigned char> map((end - first) / page);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the page-aligned part of the caller's block
  if (mincore(reinterpret_cast<void*>(first), end - first, map.data()) != 0) return out;
  out.pages = map.size();
  for (unsigned char m : map) out.resident += m & 1;
  return out;
}

}  // namespace testing_support
