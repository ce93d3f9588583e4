#include "Launcher/util/process_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/files/file_io.h"

namespace process_list {

namespace {

// /proc/PID/stat: the fields after the name's closing parenthesis start with the third (the
// state); the parent is the fourth, the start time the 22nd.
constexpr int kParentFieldAfterName = 4 - 3;
constexpr int kStartTimeFieldAfterName = 22 - 3;
constexpr std::string_view kDeletedSuffix = " (deleted)";

std::string ProcPath(pid_t pid, const char* what) {
  return "/proc/" + std::to_string(pid) + "/" + what;
}

// At most |size| bytes of a file under /proc into |buffer|; the count read. A bare open and read:
// a look through every process reads one such file of each, and that is what it costs.
std::size_t ReadUpTo(const std::string& path, char* buffer, std::size_t size) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t have = 0;
  while (have < size) {
    const ssize_t got = read(fd, buffer + have, size - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  close(fd);
  return have;
}

}  // namespace

std::vector<pid_t> ListProcesses() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (const dirent* item = readdir(proc)) {
    char* end = nullptr;
    const long number = std::strtol(item->d_name, &end, 10);
    if (number > 0 && *end == '\0') found.push_back(static_cast<pid_t>(number));
  }
  closedir(proc);
  std::sort(found.begin(), found.end());
  return found;
}

bool ReadProcessStat(pid_t pid, ProcessStat* stat) {
  std::string text;
  if (!base::ReadFileToString(ProcPath(pid, "stat"), text)) return false;
  // "PID (NAME) STATE PPID ...": NAME may hold spaces and parentheses.
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open ||
      close + 2 >= text.size()) {
    return false;
  }
  stat->name = text.substr(open + 1, close - open - 1);
  const char* at = text.c_str() + close + 2;
  for (int index = 0; *at; ++index) {
    if (index == 0) stat->state = *at;
    if (index == kParentFieldAfterName)
      stat->parent = static_cast<pid_t>(std::strtol(at, nullptr, 10));
    if (index == kStartTimeFieldAfterName) {
      stat->start = std::strtoull(at, nullptr, 10);
      return true;
    }
    const char* space = std::strchr(at, ' ');
    if (!space) break;
    at = space + 1;
  }
  return false;
}

std::vector<std::string> ReadCommandLine(pid_t pid) {
  char text[kCommandLineBytes];
  const std::size_t size = ReadUpTo(ProcPath(pid, "cmdline"), text, sizeof text);
  std::vector<std::string> words;
  for (std::size_t from = 0; from < size;) {
    const void* nul = std::memchr(text + from, '\0', size - from);
    const std::size_t end =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : size;
    words.emplace_back(text + from, end - from);
    from = end + 1;
  }
  // wine writes the Windows command line over the loader's and pads the rest with NULs.
  while (!words.empty() && words.back().empty()) words.pop_back();
  return words;
}

bool EnvironmentHas(pid_t pid, const std::string& entry) {
  std::string environment;
  if (!base::ReadFileToString(ProcPath(pid, "environ"), environment)) return false;
  // Built by appending: GCC 12 at -O1 takes the chain of temporaries for an overflow.
  std::string whole(1, '\0');
  whole += entry;
  whole += '\0';
  environment.insert(environment.begin(), '\0');
  environment += '\0';
  return environment.find(whole) != std::string::npos;
}

std::optional<std::string> EnvironmentValue(pid_t pid, const std::string& name) {
  std::string environment;
  if (!base::ReadFileToString(ProcPath(pid, "environ"), environment)) return std::nullopt;
  const std::string start = name + "=";
  for (std::size_t at = 0; at < environment.size();) {
    std::size_t end = environment.find('\0', at);
    if (end == std::string::npos) end = environment.size();
    if (environment.compare(at, start.size(), start) == 0 && end - at >= start.size()) {
      return environment.substr(at + start.size(), end - at - start.size());
    }
    at = end + 1;
  }
  return std::nullopt;
}

bool IsOwnUsers(pid_t pid) {
  struct stat info {};
  return stat(ProcPath(pid, "").c_str(), &info) == 0 && info.st_uid == getuid();
}

bool MapsFile(pid_t pid, dev_t device, ino_t inode, const std::string& path) {
  std::string maps;
  if (!base::ReadFileToString(ProcPath(pid, "maps"), maps)) return false;
  // "START-END PERMS OFFSET MAJOR:MINOR INODE   PATH", the device in hexadecimal.
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, " %02x:%02x %" PRIu64 " ", major(device), minor(device),
                static_cast<std::uint64_t>(inode));
  if (maps.find(wanted) != std::string::npos) return true;
  if (path.empty()) return false;
  for (const std::string& tail : {path + "\n", path + std::string(kDeletedSuffix) + "\n"}) {
    for (std::size_t at = maps.find(tail); at != std::string::npos; at = maps.find(tail, at + 1)) {
      if (at > 0 && maps[at - 1] == ' ') return true;
    }
  }
  return false;
}

}  // namespace process_list
