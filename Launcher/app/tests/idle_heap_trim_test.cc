#include "Launcher/app/idle_heap_trim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr base::TimeDelta kTick = base::TimeDelta::FromMilliseconds(500);
constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// A run of ticks, one character each:
//   'B' busy (half a core) and 2 MiB more resident, as a burst of work;
//   'b' just under a quarter of a core, nothing more resident;
//   'G' little CPU but 2 MiB more resident (a page's few large frames);
//   'g' little CPU, half a MiB more resident;
//   'd' little CPU, 100 KiB more resident (below what makes a tick busy);
//   'f' little CPU, nothing more resident, 4 MiB of heap freed (a window's images released at
//       rest);
//   '.' quiet (a few percent, as an idle launcher's worker tick).
// The work of a 'B' takes 2 MiB of heap. A trim hands back all but 1 MiB of what came since the
// last one.
std::vector<int> TrimsOf(const std::string& ticks) {
  base::TimeDelta cpu;
  std::int64_t resident = 30 * kMiB;  // the start-up's
  std::int64_t inUse = 20 * kMiB;
  std::int64_t kept = 0;
  std::vector<int> trimmed;
  int tick = 0;
  IdleHeapTrim trim(
      kTick, [&cpu] { return cpu; }, [&resident] { return resident; },
      [&] {
        trimmed.push_back(tick);
        resident = kept + std::min(resident - kept, kMiB);
        kept = resident;
      },
      [&inUse] { return inUse; });
  for (char kind : ticks) {
    ++tick;
    const int ms = kind == 'B' ? 250 : kind == 'b' ? 124 : 15;
    cpu = cpu + base::TimeDelta::FromMilliseconds(ms);
    if (kind == 'B' || kind == 'G') resident += 2 * kMiB;
    if (kind == 'B') inUse += 2 * kMiB;
    if (kind == 'f') inUse -= 4 * kMiB;
    if (kind == 'g') resident += kMiB / 2;
    if (kind == 'd') resident += 100 << 10;
    trim.OnTick();
  }
  EXPECT_EQ(trim.trims(), static_cast<int>(trimmed.size()));
  return trimmed;
}

std::string Repeat(char tick, int count) { return std::string(static_cast<size_t>(count), tick); }

TEST(IdleHeapTrimTest, TrimsWhatCameOnceQuietAndNeverDuringWork) {
  const int quiet = IdleHeapTrim::kQuietTicksBeforeTrim;
  const int apart = IdleHeapTrim::kMinTicksBetweenTrims;
  const struct {
    const char* what;
    std::string ticks;
    std::vector<int> trimmedAfter;  // 1-based ticks after which a trim came
  } cases[] = {
      {"the start-up's burst, then an idle launcher for minutes",
       "BBB" + Repeat('.', 600),
       {3 + quiet}},
      {"idle from the first tick: the start-up's own heap, once", Repeat('.', 600), {quiet}},
      {"busy all along (a page's frames, a transfer)", Repeat('B', 600), {}},
      {"just under a quarter of a core counts as quiet", "B" + Repeat('b', quiet), {1 + quiet}},
      {"a busy tick before the count is reached starts it again",
       "B" + Repeat('.', quiet - 1) + "B" + Repeat('.', quiet),
       {1 + quiet - 1 + 1 + quiet}},
      {"work soon after a trim waits for the interval",
       "B" + Repeat('.', quiet) + "B" + Repeat('.', apart),
       {1 + quiet, 1 + quiet + apart}},
      {"memory that came without CPU (large frames) is trimmed too",
       "B" + Repeat('.', quiet) + Repeat('.', apart) + "G" + Repeat('.', quiet),
       {1 + quiet, 1 + quiet + apart + 1 + quiet}},
      {"less growth than is worth a walk of the arenas is left",
       "B" + Repeat('.', quiet) + "g" + Repeat('.', 3 * apart),
       {1 + quiet}},
      {"heap freed at rest after a trim, nothing grown, is trimmed too",
       "B" + Repeat('.', quiet) + Repeat('.', apart) + "f" + Repeat('.', quiet),
       {1 + quiet, 1 + quiet + apart + 1}},
      {"slow growth in quiet ticks is trimmed once it adds up",
       "B" + Repeat('.', quiet) + Repeat('d', apart),
       {1 + quiet, 1 + quiet + apart}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimsOf(c.ticks), c.trimmedAfter) << c.what;
  }
}

TEST(IdleHeapTrimTest, ReadsTheProcessClocks) {
  const base::TimeDelta before = IdleHeapTrim::ProcessCpuTime();
  // Spinning on the clock itself: reading it costs CPU.
  while (IdleHeapTrim::ProcessCpuTime() - before < base::TimeDelta::FromMilliseconds(5)) {
  }
  EXPECT_GE((IdleHeapTrim::ProcessCpuTime() - before).ToMicroseconds(), 5000);

  const std::int64_t resident = IdleHeapTrim::ProcessResidentBytes();
  EXPECT_GT(resident, kMiB);
  EXPECT_LT(resident, std::int64_t{64} << 30);
}

}  // namespace
