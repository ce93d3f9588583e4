#pragma once

// On a freshly started virtual machine the first use of every page of guest memory costs a host
// fault: writing 1 GiB into memory nobody has touched since boot takes about ten times as long as
// writing it into memory used before. A benchmark whose clients write gigabytes would time that
// cost for whichever client happens to take untouched pages first, and no player pays it. Touching
// the memory once before the clients run leaves every client the same warm pages.

#include <cstdint>

namespace bench {

struct WarmedMemory {
  int64_t bytes = 0;  // what was touched (capped at three quarters of the available memory)
  double seconds = 0;
};

// Touches up to `bytes` of memory in a child process that then exits, returning the pages to the
// system warm. Call before any thread starts.
WarmedMemory WarmFreeMemory(int64_t bytes);

}  // namespace bench
