#pragma once

// Gives the heap the launcher freed back to the system once it has gone quiet after work.
//
//            a busy tick (CPU, or the resident size growing): the count starts again
//            ┌──────────────────────────────────────────┐
//            ▼                                          │
//   counting quiet ticks ──(quiet tick)──► counting ────┘
//            │
//            │ kQuietTicksBeforeTrim quiet ticks in a row, kMinTicksBetweenTrims ticks since the
//            │ last trim, and since it either the resident size grown by kGrowthBeforeTrim or
//            │ the heap in use shrunk by as much
//            ▼
//          trim (the resident size and the heap in use after it are the new marks); counting
//          from 0 again
//
// Why: glibc keeps what its arenas free for the next allocations, and raises its threshold for
// handing large blocks to the system as soon as one is freed, so the buffers of a burst (the
// start-up's package and skin reading, a page's frames, an update's transfers) stay resident for
// as long as the process lives: several MiB of a launcher that then idles for hours beside the
// game. Trimming only once the process has gone quiet keeps the cost (a walk of every arena, the
// next burst's page faults) out of any burst: while frames come or a download runs, the process
// is busy and nothing is trimmed; and only memory that came since the last trim is worth a walk.
// (A fixed threshold instead, every large block handed back as it is freed, cost each page frame
// two fresh mappings and their page faults: the web view's UI thread went from 0.3 to 1.6 ms of
// CPU a frame in qm_browser_bench.)
//
// Contract: OnTick is called at a steady period (the UI thread's tick); the clocks count the whole
// process. Thread: the thread that calls OnTick (the UI thread), only.

#include <cstdint>
#include <functional>

#include "base/time_delta.h"

class IdleHeapTrim {
 public:
  // A tick in which the process used at least this share of one core (in quarters) was a busy
  // one. An idle launcher uses a few percent (its worker's 2 ms tick); a page's frames or a
  // transfer use more.
  static constexpr int kBusyQuartersOfTick = 1;
  // A tick in which the resident size grew by this much was a busy one too, whatever its CPU:
  // a page's few large frames take little of it.
  static constexpr std::int64_t kBusyGrowthPerTick = std::int64_t{256} << 10;
  // Quiet ticks in a row before the heap is trimmed (3 s at the UI tick's 500 ms): longer than
  // the pauses within a start-up (the launcher waits for its page's browser).
  static constexpr int kQuietTicksBeforeTrim = 6;
  // Growth of the resident size since the last trim that is worth one.
  static constexpr std::int64_t kGrowthBeforeTrim = std::int64_t{1} << 20;
  // At most one trim in this many ticks (10 s), however often work comes and goes.
  static constexpr int kMinTicksBetweenTrims = 20;

  // The process's CPU time so far.
  using CpuClock = std::function<base::TimeDelta()>;
  // The process's resident size in bytes.
  using ResidentBytes = std::function<std::int64_t()>;
  // The bytes the allocator has handed out and not had back.
  using HeapInUse = std::function<std::int64_t()>;
  // Returns freed heap memory to the system.
  using Trim = std::function<void()>;

  explicit IdleHeapTrim(base::TimeDelta tickPeriod, CpuClock cpuClock = ProcessCpuTime,
                        ResidentBytes residentBytes = ProcessResidentBytes, Trim trim = TrimHeap,
                        HeapInUse heapInUse = ProcessHeapInUse);

  // Once per tick; trims when the diagram says so.
  void OnTick();
  int trims() const { return trims_; }

  static base::TimeDelta ProcessCpuTime();
  // 0 when it cannot be read: nothing is then trimmed.
  static std::int64_t ProcessResidentBytes();
  // Read only on a tick that may trim: it walks the arenas' free lists.
  // 0 under a sanitizer's allocator, where growth alone then calls a trim.
  static std::int64_t ProcessHeapInUse();
  static void TrimHeap();

 private:
  const base::TimeDelta busyCpuPerTick_;
  CpuClock cpuClock_;
  ResidentBytes residentBytes_;
  Trim trim_;
  HeapInUse heapInUse_;
  base::TimeDelta lastCpu_;
  std::int64_t lastResident_;
  int quietTicks_ = 0;
  // The resident size after the last trim; none yet, so the start-up's burst is trimmed as soon
  // as it is over.
  std::int64_t residentAfterTrim_ = 0;
  // The heap in use after the last trim; 0 before the first, which the growth from 0 calls.
  std::int64_t inUseAfterTrim_ = 0;
  int ticksSinceTrim_ = kMinTicksBetweenTrims;
  int trims_ = 0;
};
