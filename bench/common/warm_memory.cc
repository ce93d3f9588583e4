#include "bench/common/warm_memory.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace bench {
namespace {

constexpr int64_t kStep = int64_t{256} << 20;

// MemAvailable from /proc/meminfo, in bytes; 0 when it cannot be read.
int64_t AvailableMemory() {
  FILE* file = std::fopen("/proc/meminfo", "r");
  if (file == nullptr) return 0;
  char line[256];
  long long kib = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) break;
  }
  std::fclose(file);
  return static_cast<int64_t>(kib) * 1024;
}

// In the child: every page written once, all of it held until the end so that no page is reused
// within the warm-up itself.
[[noreturn]] void TouchAndExit(int64_t bytes) {
  for (int64_t done = 0; done < bytes; done += kStep) {
    void* block = mmap(nullptr, static_cast<size_t>(kStep), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) _exit(1);
    std::memset(block, 1, static_cast<size_t>(kStep));
  }
  _exit(0);
}

}  // namespace

WarmedMemory WarmFreeMemory(int64_t bytes) {
  WarmedMemory warmed;
  warmed.bytes = std::min(bytes, AvailableMemory() / 4 * 3) / kStep * kStep;
  if (warmed.bytes <= 0) return warmed;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) TouchAndExit(warmed.bytes);
  if (pid > 0) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  warmed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return warmed;
}

}  // namespace bench
