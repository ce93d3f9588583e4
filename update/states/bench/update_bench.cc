// Benchmarks of the update machine (a program, not a test):
//  1. Repair: the check state's full re-hash of an installed game of many files, against the lower
//     bound of hashing the same bytes with md5sum in one run (wall time and peak memory).
//  2. From "update available" to "ready" for one large update by patches and by whole files, on
//     loopback against the local HTTPS servers.
// Usage: qm_update_states_bench [files=100000] [file_kib=16] [update_mib=1024]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Launcher/game/update_state.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/model/version_map_slots.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "testing/bench_help.h"
#include "testing/command_runner.h"
#include "testing/temp_dir.h"
#include "update/states/prepare_state.h"
#include "update/states/tests/content_fixture.h"
#include "update/states/tests/state_harness.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Works on a steady clock, so a change of the system time during a long run can't distort the
// result.
double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// ru_maxrss is a high-water mark, in KiB on Linux, and never falls while the process lives. A
// later reading therefore shows growth only where it passes the earlier peak.
long PeakKib(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

// The same size and seed give the same bytes on each run. The uint32_t arithmetic wraps on
// purpose, and the top byte is taken because the low bits of such a generator repeat quickly. Seed
// 1 becomes 1015568748, whose top byte is 60.
std::string Filler(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

void BenchRepair(testing_support::CommandRunner& commands, int files, int fileKib) {
  testing_support::ScopedTempDir dir;
  const fs::path game = dir.path() / "game";
  std::printf("repair: writing %d files of %d KiB...\n", files, fileKib);
  const std::string base = Filler(static_cast<size_t>(fileKib) * 1024, 1);
  for (int i = 0; i < files; ++i) {
    // The index goes into the first three bytes so that no two files match, up to 16777216 of
    // them; fileKib must be at least 1. File 70000 (0x011170) starts with 0x70, 0x11, 0x01.
    std::string bytes = base;
    bytes[0] = static_cast<char>(i);
    bytes[1] = static_cast<char>(i >> 8);
    bytes[2] = static_cast<char>(i >> 16);
    char name[48];
    // Spreads the files over 100 folders: file 12345 is d45/f12345.
    std::snprintf(name, sizeof name, "d%d/f%d", i % 100, i);
    states_testing::WriteFile(game / name, bytes);
  }
  const std::string hashAll =
      "find '" + game.string() + "' -type f -print0 | xargs -0 md5sum > /dev/null";
  commands.Run(hashAll);  // warm the page cache for both contenders

  // This thread plays the worker: it runs the machine's ticks itself.
  base::SetThreadRoleForTesting(kMiscThreadId);
  LauncherModel& model = LauncherModel::Instance();
  const std::string folder = game.string();
  // Widens byte by byte, which is right only while the temporary path is plain ASCII.
  model.settings.gamePath = std::wstring(folder.begin(), folder.end());
  model.PublishSettings();
  const long before = PeakKib(RUSAGE_SELF);
  // Started before SetState, so work done on entering the state counts too.
  const auto start = Clock::now();
  model.SetState(std::make_unique<PrepareState>(UpdateStage::Game));
  int ticks = 0;
  // Ends when a tick moves the machine to another state; there is no limit on ticks.
  while (model.CurrentStateType() == kPrepareState) {
    model.currentState()->Update();
    ++ticks;
  }
  const double ours = Seconds(start);
  const long after = PeakKib(RUSAGE_SELF);
  const size_t hashed = model.versionMaps[kLocalGameSlot].size();
  model.SetState(nullptr);

  // Only this second run is reported; the first served the cache.
  const testing_support::CommandRunner::Result md5sum = commands.Run(hashAll);
  std::printf(
      "repair: %zu files hashed in %.2f s over %d ticks (peak RSS %ld -> %ld KiB); "
      "md5sum of the same files %.2f s (its own peak RSS %ld KiB)\n",
      hashed, ours, ticks, before, after, md5sum.seconds, md5sum.peakKib);
}

void BenchUpdate(int updateMib) {
  using namespace states_testing;
  StateEnvironment& env = StateEnvironment::Get();
  if (!env.Start(false)) {
    std::printf("update: the local servers did not start\n");
    return;
  }
  const size_t size = static_cast<size_t>(updateMib) * 1024 * 1024;
  const std::string oldBytes = Filler(size, 5);
  std::string newBytes = oldBytes;
  // Flips bits in one byte per 204800, so one 4096-byte block in 50 differs. For 1024 MiB that is
  // 5243 changed bytes.
  for (size_t i = 0; i < newBytes.size(); i += 4096 * 50) newBytes[i] ^= 0x21;  // about 2 %
  // Made once, outside the timed part, and served in both passes.
  const std::string patch = MakePatch(oldBytes, newBytes);
  const fs::path root = env.contentRoot();
  for (int patchOption : {2, 0}) {
    ContentOptions options;
    options.patchOption = patchOption;
    WriteContentRoot(root, env.contentUrl(), options);
    const FileSet v1 = {{"Data/big.bin", oldBytes}}, v2 = {{"Data/big.bin", newBytes}};
    WriteFile(root / "Data/big.bin", newBytes);
    WriteFile(root / "version_map.txt", VersionMapText(kNewGameVersion, v2, true));
    const fs::path patchDir = root / "patchs" / kOldGameVersion;
    WriteFile(patchDir / "Data/big.bin.patch", patch);
    WriteFile(patchDir / "DRUV.exe.patch", patch);
    // This list is built from the patch's bytes, while version_map.txt above is built from the
    // finished file's.
    WriteFile(patchDir / "patch_list.txt",
              VersionMapText(kNewGameVersion, {{"Data/big.bin", patch}}, true));
    // A new run for each pass, with the old version written again, so the whole-file pass doesn't
    // start from what the patch pass installed.
    StateRun run;
    WriteFiles(run.gameDir(), v1);
    WriteFile(run.gameDir() / "version_map.txt", VersionMapText(kOldGameVersion, v1, true));
    run.OnWorker([patchOption] {
      LauncherModel& model = LauncherModel::Instance();
      model.LoadGameVersion();
      model.patchOption = patchOption;
      return 0;
    });
    const auto start = Clock::now();
    run.StartCheck(UpdateStage::Game);
    // False here prints FAILED, and the time beside it is then no measure of an update.
    const bool ready = run.TickUntilState(kEnterGameState, 100000000);
    std::printf("update: %d MiB %s: %s in %.2f s (patch %zu bytes)\n", updateMib,
                patchOption > 0 ? "by patch" : "by whole file", ready ? "ready" : "FAILED",
                Seconds(start), patch.size());
  }
  env.Stop();
}

}  // namespace

const char kUsage[] =
    "Usage: qm_update_states_bench [FILES [FILE_KIB [UPDATE_MIB]]]\n"
    "1. Repair: re-hashes an installed game of FILES files (default 100000) of FILE_KIB KiB\n"
    "   (default 16) and compares with md5sum of the same files; 0 FILES skips it.\n"
    "2. Update: one file of UPDATE_MIB MiB (default 1024), by patch and by whole file, against\n"
    "   local HTTPS servers; 0 skips it. Needs about FILES x FILE_KIB + 3 x UPDATE_MIB of space\n"
    "   in $QM_TEST_TMP (else the temporary folder), all removed at the end.\n";

// Arguments are positional: "0 16 64" runs only the update, with 64 MiB. Exit code 0 doesn't mean
// the update succeeded; the printed line tells that.
int main(int argc, char** argv) {
  if (const int done = testing_support::HandleHelp(argc, argv, kUsage); done >= 0) return done;
  const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int fileKib = argc > 2 ? std::atoi(argv[2]) : 16;
  const int updateMib = argc > 3 ? std::atoi(argv[3]) : 1024;
  // First, while this process is small: the commands' peak memory must be theirs, not ours.
  testing_support::CommandRunner commands;
  if (!commands.Start()) {
    std::fprintf(stderr, "cannot start the command runner\n");
    return 1;
  }
  // Repair goes first because the update's large buffers would raise this process's peak memory
  // and hide what the re-hash needs.
  if (files > 0) BenchRepair(commands, files, fileKib);
  if (updateMib > 0) BenchUpdate(updateMib);
  return 0;
}
