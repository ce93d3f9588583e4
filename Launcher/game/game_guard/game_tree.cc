#include "Launcher/game/game_guard/game_tree.h"

#include <dirent.h>

#include <cstdint>
#include <cstring>
#include <map>

#include "Launcher/game/game_guard/game_tree_record.h"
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

struct ProcessEntry {
  pid_t parent = 0;
  char state = '?';
  std::string name;
};

// /proc/PID/stat: "PID (NAME) STATE PPID ..."; NAME may hold spaces and parentheses.
bool ReadEntry(pid_t pid, ProcessEntry* entry) {
  std::string stat;
  if (!base::ReadFileToString("/proc/" + std::to_string(pid) + "/stat", stat)) return false;
  const std::size_t open = stat.find('(');
  const std::size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open ||
      close + 4 >= stat.size()) {
    return false;
  }
  entry->name = stat.substr(open + 1, close - open - 1);
  entry->state = stat[close + 2];
  entry->parent = static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
  return true;
}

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
  for (int i = 3; i >= 0; --i) offset = (offset << 8) | header[kNewHeaderOffsetAt + i];
  if (offset < kDosHeaderBytes || offset > kLargestNewHeaderOffset) return false;
  char signature[sizeof(kPeSignature)] = {};
  return base::PreadFully(fd.get(), signature, sizeof(signature), offset) ==
             static_cast<int64_t>(sizeof(signature)) &&
         std::memcmp(signature, kPeSignature, sizeof(signature)) == 0;
}

bool GameTreeAlive(pid_t guard, pid_t bridge) {
  std::map<pid_t, ProcessEntry> processes;
  DIR* proc = opendir("/proc");
  if (!proc) return true;  // cannot tell: the bridge stays
  while (dirent* item = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(item->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    ProcessEntry entry;
    if (ReadEntry(static_cast<pid_t>(pid), &entry)) processes[static_cast<pid_t>(pid)] = entry;
  }
  closedir(proc);
  for (const auto& [pid, entry] : processes) {
    if (pid == guard || entry.state == 'Z' || IsWineOwnProcess(entry.name)) continue;
    pid_t at = pid;
    for (int step = 0; step < kMostAncestors && at > 1 && at != guard && at != bridge; ++step) {
      const auto found = processes.find(at);
      at = found == processes.end() ? 0 : found->second.parent;
    }
    if (at == guard) return true;
  }
  return false;
}

}  // namespace game_guard
