#include "Launcher/game/game_guard/game_executable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "Launcher/game/game_process.h"
#include "Launcher/util/process_list.h"
#include "base/files/file_io.h"

namespace game_guard {

namespace {

// The last part of a path, Unix or Windows.
std::string LastPart(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A folder in the path of every file wine maps into the programs it runs (its loader and ntdll.so
// under /usr/lib/wine/ and /usr/lib/x86_64-linux-gnu/wine/, or a Proton build's lib64/wine/).
constexpr char kWineFolder[] = "/wine/";

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// wine's prefix when the environment names none, below the home.
constexpr char kDefaultPrefixInHome[] = "/.wine";

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The prefix wine runs in with |prefix| and |home| as its environment gives them: the one named,
// else its default in the home; empty when neither is known.
std::string PrefixFrom(const std::optional<std::string>& prefix,
                       const std::optional<std::string>& home) {
  if (prefix && !prefix->empty()) return WithoutTrailingSlashes(*prefix);
  if (home && !home->empty()) return WithoutTrailingSlashes(*home) + kDefaultPrefixInHome;
  return {};
}

std::optional<std::string> OwnEnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

GameExecutable::GameExecutable(const std::string& path) : path_(path), name_(LastPart(path)) {
  struct stat info {};
  exists_ = !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  if (!exists_) return;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  if (char* resolved = realpath(path.c_str(), nullptr)) {
    realPath_ = resolved;
    std::free(resolved);
  }
}

bool GameExecutable::NamedIn(const std::vector<std::string>& words) const {
  return std::any_of(words.begin(), words.end(), [this](const std::string& word) {
    return SameIgnoringCase(LastPart(word), name_);
  });
}

bool GameExecutable::RunBy(pid_t pid) const {
  return exists_ && NamedIn(process_list::ReadCommandLine(pid)) &&
         process_list::MapsFile(pid, device_, inode_, realPath_);
}

bool GameExecutable::StartedFor(pid_t pid) const {
  const std::vector<std::string> words = process_list::ReadCommandLine(pid);
  if (!NamedIn(words)) return false;
  const bool holdsPath = std::any_of(words.begin(), words.end(), [this](const std::string& word) {
    return word == path_ || (!realPath_.empty() && word == realPath_);
  });
  return holdsPath || (exists_ && process_list::MapsFile(pid, device_, inode_, realPath_));
}

std::string GameExecutableIn(const std::vector<std::string>& command) {
  if (command.empty()) return {};
  for (const std::string& word : command) {
    if (LastPart(word) == kGameExecutable) return word;
  }
  const std::vector<std::string> runner = GameRunnerFromEnvironment();
  if (!runner.empty() && command.size() > runner.size() &&
      std::equal(runner.begin(), runner.end(), command.begin())) {
    return command[runner.size()];
  }
  return command.front();
}

std::string GameExecutable::OtherCopyMappedBy(pid_t pid) const {
  std::string maps;
  if (!base::ReadFileToString("/proc/" + std::to_string(pid) + "/maps", maps)) return {};
  // "START-END PERMS OFFSET MAJOR:MINOR INODE   PATH": the path is the line's last word.
  std::string copy;
  bool wine = false;
  std::size_t start = 0;
  while (start < maps.size()) {
    std::size_t end = maps.find('\n', start);
    if (end == std::string::npos) end = maps.size();
    const std::string line = maps.substr(start, end - start);
    start = end + 1;
    const std::size_t slash = line.find(" /");
    if (slash == std::string::npos) continue;
    std::string path = line.substr(slash + 1);
    // Only a copy that wine runs holds the game's mutex in its prefix: a native program of the
    // same name (a stand-in, another launcher's test) keeps no game from starting.
    if (path.find(kWineFolder) != std::string::npos) wine = true;
    if (!copy.empty() || !SameIgnoringCase(LastPart(path), name_)) continue;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) continue;
    if (exists_ && info.st_dev == device_ && info.st_ino == inode_) continue;
    copy = std::move(path);
  }
  return wine ? copy : std::string();
}

std::string FindOtherCopyFolder(const GameExecutable& executable) {
  // wine's default prefix counts too: a copy in a prefix of its own (another launcher's, a test's)
  // holds the mutex of that prefix only.
  const std::string ownPrefix =
      PrefixFrom(OwnEnvironmentValue("WINEPREFIX"), OwnEnvironmentValue("HOME"));
  const pid_t self = getpid();
  for (const pid_t pid : process_list::ListProcesses()) {
    if (pid == self || !executable.NamedIn(process_list::ReadCommandLine(pid)) ||
        !process_list::IsOwnUsers(pid)) {
      continue;
    }
    if (!ownPrefix.empty() &&
        PrefixFrom(process_list::EnvironmentValue(pid, "WINEPREFIX"),
                   process_list::EnvironmentValue(pid, "HOME")) != ownPrefix) {
      continue;
    }
    const std::string path = executable.OtherCopyMappedBy(pid);
    if (!path.empty()) return path.substr(0, std::max<std::size_t>(1, path.find_last_of('/')));
  }
  return {};
}

std::vector<pid_t> FindProcessesRunning(const GameExecutable& executable) {
  std::vector<pid_t> found;
  if (!executable.exists()) return found;
  const pid_t self = getpid();
  for (const pid_t pid : process_list::ListProcesses()) {
    // The command line first: it rules out nearly every process at the cost of one small read.
    if (pid == self || !executable.NamedIn(process_list::ReadCommandLine(pid)) ||
        !process_list::IsOwnUsers(pid) || !executable.RunBy(pid)) {
      continue;
    }
    found.push_back(pid);
  }
  return found;
}

}  // namespace game_guard
