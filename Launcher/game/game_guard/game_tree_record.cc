/*
 * Stores a guard's identity and command in a small text file, and finds the game's live processes
 * from it later. The first line holds a fixed word, the guard's pid and its start time; each
 * further line is one word of the command. The reader accepts only that shape, so the search can
 * count on a plausible pid, a nonzero start time and at least one command word. Start time,
 * process name, environment and executable must then all fit before a process is returned.
 */
#include "Launcher/game/game_guard/game_tree_record.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "Launcher/game/game_guard/game_executable.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/process_list.h"
#include "base/files/file_io.h"
#include "platform/named_lock.h"

namespace game_guard {

namespace {

constexpr char kRecordHeader[] = "guard";
constexpr std::string_view kLockSuffix = ".lock";
constexpr std::string_view kRecordSuffix = ".tree";
// The process names (as the kernel keeps them, at most 15 bytes) of what wine runs for the
// prefix itself.
constexpr std::string_view kWineOwnProcesses[] = {
    "wineserver",      "wineserver64", "services.exe", "winedevice.exe",
    "explorer.exe",    "plugplay.exe", "svchost.exe",  "rpcss.exe",
    "winemenubuilder", "wineboot.exe", "conhost.exe",
};

// Whether |pid|'s environment (as it was started) names |guard| as its game's guard.
bool NamesGuard(pid_t pid, pid_t guard) {
  std::string entry = kGameGuardPidVariable;
  entry += '=';
  entry += std::to_string(guard);
  return process_list::EnvironmentHas(pid, entry);
}

}  // namespace

std::string GameTreeRecordPath() {
  std::string path = platform::NamedLock::PathFor(kGameInstanceLock);
  // The suffix is swapped when present, so "x.lock" becomes "x.tree"; another path just gets
  // ".tree" appended. The size check keeps the subtraction from wrapping on a short path.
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
    // An embedded line break would be read back as two words. The refusal comes before the file is
    // touched, so an earlier record stays as it was.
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
  // A start of 0 is what ProcessStartTime gives for a process it cannot read; accepted here, it
  // would let every process pass the start check in FindGameTreeProcesses.
  if (!(header >> word >> guard >> start) || word != kRecordHeader || guard <= 1 || start == 0) {
    return std::nullopt;
  }
  GameTreeRecord record;
  record.guard = static_cast<pid_t>(guard);
  record.guardStart = start;
  while (std::getline(lines, line)) record.command.push_back(line);
  // Blank lines were kept above as empty arguments, so each word holds its position; with no word
  // at all there is no executable to search for.
  if (record.command.empty()) return std::nullopt;
  return record;
}

std::uint64_t ProcessStartTime(pid_t pid) {
  process_list::ProcessStat stat;
  return process_list::ReadProcessStat(pid, &stat) ? stat.start : 0;
}

std::vector<pid_t> FindGameTreeProcesses(const GameTreeRecord& record) {
  std::vector<pid_t> found;
  const GameExecutable executable(GameExecutableIn(record.command));
  for (const pid_t pid : process_list::ListProcesses()) {
    process_list::ProcessStat stat;
    // A start equal to the guard's passes, since both may fall within one clock tick: with
    // guardStart 5000, 4999 is skipped and 5000 goes on. The environment is looked up only for
    // processes that get past these checks.
    if (pid <= 1 || pid == record.guard || !process_list::ReadProcessStat(pid, &stat) ||
        stat.state == 'Z' || stat.start < record.guardStart || IsWineOwnProcess(stat.name)) {
      continue;
    }
    if (NamesGuard(pid, record.guard) && executable.StartedFor(pid)) found.push_back(pid);
  }
  return found;
}

bool IsWineOwnProcess(const std::string& name) {
  for (std::string_view own : kWineOwnProcesses) {
    if (name == own) return true;
  }
  return false;
}

}  // namespace game_guard
