/*
 * Samples the process's CPU time and resident size on each tick and trims the heap after a quiet
 * spell, if enough memory has come or been freed since the last trim. The measuring and trimming
 * functions are passed to the constructor, with the static functions below as defaults. The marks
 * taken after one trim decide whether the next is worthwhile.
 */
#include "Launcher/app/idle_heap_trim.h"

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <utility>

#include "base/logging.h"

// At a 500 ms tick the busy mark is 500 * 1 / 4 = 125 ms of CPU. The first samples are taken here
// through the members, as the parameters have been moved from by then.
IdleHeapTrim::IdleHeapTrim(base::TimeDelta tickPeriod, CpuClock cpuClock,
                           ResidentBytes residentBytes, Trim trim, HeapInUse heapInUse)
    : busyCpuPerTick_(
          base::TimeDelta::FromMicroseconds(tickPeriod.ToMicroseconds() * kBusyQuartersOfTick / 4)),
      cpuClock_(std::move(cpuClock)),
      residentBytes_(std::move(residentBytes)),
      trim_(std::move(trim)),
      heapInUse_(std::move(heapInUse)),
      lastCpu_(cpuClock_()),
      lastResident_(residentBytes_()) {}

void IdleHeapTrim::OnTick() {
  const base::TimeDelta now = cpuClock_();
  const std::int64_t resident = residentBytes_();
  const bool busy =
      now - lastCpu_ >= busyCpuPerTick_ || resident - lastResident_ >= kBusyGrowthPerTick;
  lastCpu_ = now;
  lastResident_ = resident;
  // Stops at the minimum, so the count cannot overflow in a long run.
  if (ticksSinceTrim_ < kMinTicksBetweenTrims) ++ticksSinceTrim_;
  quietTicks_ = busy ? 0 : quietTicks_ + 1;
  if (quietTicks_ < kQuietTicksBeforeTrim || ticksSinceTrim_ < kMinTicksBetweenTrims) return;
  if (resident <= 0) return;
  // Either change is enough. With marks of 40 MiB resident and 30 MiB in use, readings of 40.5 and
  // 28 still trim, because 2 MiB were freed. The heap is only walked when the resident growth is
  // too small by itself.
  if (resident - residentAfterTrim_ < kGrowthBeforeTrim &&
      inUseAfterTrim_ - heapInUse_() < kGrowthBeforeTrim) {
    return;
  }
  trim_();
  ++trims_;
  // Measured again after the trim, so the next growth counts from the lowered level.
  residentAfterTrim_ = residentBytes_();
  inUseAfterTrim_ = heapInUse_();
  lastResident_ = residentAfterTrim_;
  ticksSinceTrim_ = 0;
  quietTicks_ = 0;
}

base::TimeDelta IdleHeapTrim::ProcessCpuTime() {
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return base::TimeDelta::FromMicroseconds(static_cast<int64_t>(used.tv_sec) * 1000000 +
                                           used.tv_nsec / 1000);
}

std::int64_t IdleHeapTrim::ProcessResidentBytes() {
  // "size resident shared text lib data dt", in pages.
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0;
  std::int64_t resident = 0;
  if (!(statm >> size >> resident)) return 0;
  return resident * sysconf(_SC_PAGESIZE);
}

std::int64_t IdleHeapTrim::ProcessHeapInUse() {
  // The arenas' chunks in use; a block mapped on its own goes back to the system as it is freed.
  return static_cast<std::int64_t>(mallinfo2().uordblks);
}

void IdleHeapTrim::TrimHeap() {
  // Its time on the clock and on the thread's CPU: on a loaded machine the first includes the
  // thread's waits for a core.
  const auto thread_cpu = [] {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<long long>(used.tv_sec) * 1000000 + used.tv_nsec / 1000;
  };
  const auto start = std::chrono::steady_clock::now();
  const long long cpuStart = thread_cpu();
  // A pad of 0 asks for no spare room to be kept at the top of the heap.
  malloc_trim(0);
  QM_LOG(kInfo,
         "launcher: the heap freed since the last work was handed back (%lld us, %lld us of CPU)",
         static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count()),
         thread_cpu() - cpuStart);
}
