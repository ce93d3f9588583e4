#include "Launcher/game/game_guard/game_tree_record.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/util/file_util.h"
#include "base/files/file_io.h"
#include "platform/named_lock.h"

namespace game_guard {

namespace {

constexpr char kRecordHeader[] = "guard";
constexpr std::string_view kLockSuffix = ".lock";
constexpr std::string_view kRecordSuffix = ".tree";
// /proc/PID/stat: the fields after the name's closing parenthesis start with the third; the
// process's start time is the 22nd.
constexpr int kStartTimeFieldAfterName = 22 - 3;

// The process names (as the kernel keeps them, at most 15 bytes) of what wine runs for the
// prefix itself.
constexpr std::string_view kWineOwnProcesses[] = {
    "wineserver",      "wineserver64", "services.exe", "winedevice.exe",
    "explorer.exe",    "plugplay.exe", "svchost.exe",  "rpcss.exe",
    "winemenubuilder", "wineboot.exe", "conhost.exe",
};

struct ProcessStat {
  std::string name;
  char state = '?';
  std::uint64_t start = 0;
};

// /proc/PID/stat: "PID (NAME) STATE PPID ..."; NAME may hold spaces and parentheses.
bool ReadStat(pid_t pid, ProcessStat* stat) {
  std::string text;
  if (!base::ReadFileToString("/proc/" + std::to_string(pid) + "/stat", text)) return false;
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open ||
      close + 2 >= text.size()) {
    return false;
  }
  stat->name = text.substr(open + 1, close - open - 1);
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  for (int index = 0; fields >> field; ++index) {
    if (index == 0) stat->state = field[0];
    if (index == kStartTimeFieldAfterName) {
      stat->start = std::strtoull(field.c_str(), nullptr, 10);
      return true;
    }
  }
  return false;
}

// Whether |pid|'s environment (as it was started) names |guard| as its game's guard.
bool NamesGuard(pid_t pid, pid_t guard) {
  std::string environment;
  if (!base::ReadFileToString("/proc/" + std::to_string(pid) + "/environ", environment)) {
    return false;
  }
  // Built by appending: GCC 12 at -O1 takes the chain of temporaries for an overflow.
  std::string entry(1, '\0');
  entry += kGameGuardPidVariable;
  entry += '=';
  entry += std::to_string(guard);
  entry += '\0';
  environment.insert(environment.begin(), '\0');
  return environment.find(entry) != std::string::npos;
}

}  // namespace

std::string GameTreeRecordPath() {
  std::string path = platform::NamedLock::PathFor(kGameInstanceLock);
  if (path.size() >= kLockSuffix.size() &&
      path.compare(path.size() - kLockSuffix.size(), kLockSuffix.size(), kLockSuffix) == 0) {
    path.resize(path.size() - kLockSuffix.size());
  }
  return path + std::string(kRecordSuffix);
}

bool WriteGameTreeRecord(const GameTreeRecord& record) {
  std::string text = std::string(kRecordHeader) + " " + std::to_string(record.guard) + " " +
                     std::to_string(record.guardStart) + "\n";
  for (const std::string& word : record.command) {
    if (word.find('\n') != std::string::npos) return false;
    text += word + "\n";
  }
  return base::WriteFileAtomically(GameTreeRecordPath(), text);
}

void RemoveGameTreeRecord() { DeleteFileIfExists(GameTreeRecordPath()); }

std::optional<GameTreeRecord> ReadGameTreeRecord() {
  std::string text;
  if (!base::ReadFileToString(GameTreeRecordPath(), text)) return std::nullopt;
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line)) return std::nullopt;
  std::istringstream header(line);
  std::string word;
  long long guard = 0;
  unsigned long long start = 0;
  if (!(header >> word >> guard >> start) || word != kRecordHeader || guard <= 1 || start == 0) {
    return std::nullopt;
  }
  GameTreeRecord record;
  record.guard = static_cast<pid_t>(guard);
  record.guardStart = start;
  while (std::getline(lines, line)) record.command.push_back(line);
  if (record.command.empty()) return std::nullopt;
  return record;
}

std::uint64_t ProcessStartTime(pid_t pid) {
  ProcessStat stat;
  return ReadStat(pid, &stat) ? stat.start : 0;
}

std::vector<pid_t> FindGameTreeProcesses(const GameTreeRecord& record) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* item = readdir(proc)) {
    char* end = nullptr;
    const long number = std::strtol(item->d_name, &end, 10);
    if (number <= 1 || *end != '\0') continue;
    const auto pid = static_cast<pid_t>(number);
    ProcessStat stat;
    if (pid == record.guard || !ReadStat(pid, &stat) || stat.state == 'Z' ||
        stat.start < record.guardStart || IsWineOwnProcess(stat.name)) {
      continue;
    }
    if (NamesGuard(pid, record.guard)) found.push_back(pid);
  }
  closedir(proc);
  std::sort(found.begin(), found.end());
  return found;
}

bool IsWineOwnProcess(const std::string& name) {
  for (std::string_view own : kWineOwnProcesses) {
    if (name == own) return true;
  }
  return false;
}

}  // namespace game_guard
