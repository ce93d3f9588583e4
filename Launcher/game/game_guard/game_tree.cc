/*
 * Decides from a file's bytes whether it is a PE executable, and from the process list whether a
 * started game still has a live process under its guard. The second check takes one snapshot of
 * all readable processes, then climbs parent links inside that snapshot. Filters on state and name
 * come before the climb, and the executable test comes last, on processes that proved to descend
 * from the guard.
 */
#include "Launcher/game/game_guard/game_tree.h"

#include <cstdint>
#include <cstring>
#include <map>

#include "Launcher/game/game_guard/game_executable.h"
#include "Launcher/game/game_guard/game_tree_record.h"
#include "Launcher/util/process_list.h"
#include "base/files/file_io.h"
#include "base/files/scoped_fd.h"

namespace game_guard {

namespace {

constexpr std::size_t kDosHeaderBytes = 64;
constexpr std::size_t kNewHeaderOffsetAt = 0x3c;  // e_lfanew: where the PE signature lies
constexpr std::uint32_t kLargestNewHeaderOffset = 1 << 20;
constexpr char kPeSignature[] = {'P', 'E', '\0', '\0'};
// Beyond this many steps an ancestry walk is a loop (a pid reused while we read).
constexpr int kMostAncestors = 4096;

}  // namespace

bool IsWindowsProgram(const std::string& path) {
  base::ScopedFd fd(base::OpenForReading(path));
  unsigned char header[kDosHeaderBytes] = {};
  if (!fd || base::PreadFully(fd.get(), header, sizeof(header), 0) !=
                 static_cast<int64_t>(sizeof(header))) {
    return false;
  }
  if (header[0] != 'M' || header[1] != 'Z') return false;
  std::uint32_t offset = 0;
  // The field is little-endian, so the highest byte goes in first: bytes 80 00 00 00 give 0x80 on
  // any host.
  for (int i = 3; i >= 0; --i) offset = (offset << 8) | header[kNewHeaderOffsetAt + i];
  // The signature must lie past the 64 bytes already read and at most 1 MiB in: 63 is refused, 64
  // accepted.
  if (offset < kDosHeaderBytes || offset > kLargestNewHeaderOffset) return false;
  char signature[sizeof(kPeSignature)] = {};
  return base::PreadFully(fd.get(), signature, sizeof(signature), offset) ==
             static_cast<int64_t>(sizeof(signature)) &&
         std::memcmp(signature, kPeSignature, sizeof(signature)) == 0;
}

bool GameTreeAlive(pid_t guard, pid_t bridge, const GameExecutable& executable) {
  std::map<pid_t, process_list::ProcessStat> processes;
  for (const pid_t pid : process_list::ListProcesses()) {
    process_list::ProcessStat stat;
    if (process_list::ReadProcessStat(pid, &stat)) processes[pid] = stat;
  }
  if (processes.empty()) return true;  // cannot tell: the bridge stays
  for (const auto& [pid, stat] : processes) {
    if (pid == guard || stat.state == 'Z' || IsWineOwnProcess(stat.name)) continue;
    pid_t at = pid;
    // Meeting the bridge before the guard ends the walk there, which keeps everything below the
    // bridge out: with guard 10, bridge 40 and process 50 under 40, the walk stops at 40. A parent
    // missing from the snapshot becomes 0 and ends it too.
    for (int step = 0; step < kMostAncestors && at > 1 && at != guard && at != bridge; ++step) {
      const auto found = processes.find(at);
      at = found == processes.end() ? 0 : found->second.parent;
    }
    if (at == guard && executable.StartedFor(pid)) return true;
  }
  return false;
}

}  // namespace game_guard
