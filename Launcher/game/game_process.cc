#include "Launcher/game/game_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/util/run_program.h"
#include "base/files/file_io.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/strings/string_util.h"
#include "platform/named_lock.h"

namespace {

std::string FolderWithSlash(const std::wstring& folder) {
  std::string path = WideToUtf8(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// Empty, or three "_"-separated fields with a first number of 10077 or more: the client
// understands the platform and slot arguments.
bool TakesPlatformArguments(const std::string& version) {
  if (version.empty()) return true;
  std::vector<std::string> fields;
  std::stringstream in(version);
  std::string field;
  while (std::getline(in, field, '_')) fields.push_back(field);
  if (version.back() == '_') fields.push_back("");
  if (fields.size() != 3) return false;
  return std::strtol(fields[0].c_str(), nullptr, 10) >= 10077;
}

}  // namespace

namespace {

std::wstring& PlatformOverride() {
  static std::wstring value;
  return value;
}

}  // namespace

void SetGamePlatformOverride(const std::wstring& platform) { PlatformOverride() = platform; }

const std::wstring& GamePlatformOverride() { return PlatformOverride(); }

bool IsGameRunning() { return platform::NamedLock::IsHeld(kGameInstanceLock); }

int GetRunningGameCount(std::list<int>& freeSlots) {
  int appended = 0;
  if (!IsGameRunning()) {
    freeSlots.push_back(0);
    ++appended;
  }
  return 1 - appended;
}

bool IsGameExecutablePresent(const std::wstring& folder) {
  int fd = base::OpenForReading(FolderWithSlash(folder) + kGameExecutable);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::vector<std::string> BuildGameCommandLine(const std::vector<std::string>& runner,
                                              const std::wstring& gameFolder,
                                              const std::string& args,
                                              const std::string& localGameVersion,
                                              const std::wstring& platform, int slot) {
  std::vector<std::string> command = runner;
  command.push_back(FolderWithSlash(gameFolder) + kGameExecutable);
  command.push_back(args.empty() ? "empty" : args);
  if (TakesPlatformArguments(localGameVersion)) {
    command.push_back("win" + WideToUtf8(platform));
    command.push_back(std::to_string(slot) + "|1");
  }
  return command;
}

std::vector<std::string> GameRunnerFromEnvironment() {
  std::vector<std::string> words;
  const char* text = std::getenv("QLM_GAME_RUNNER");
  if (!text) return words;
  std::stringstream in(text);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

bool StartGameProcess(const std::vector<std::string>& runner, const std::wstring& gameFolder,
                      const std::string& args, const std::string& localGameVersion,
                      const std::wstring& platform, int slot) {
  if (slot != 0) return false;
  std::vector<std::string> command =
      BuildGameCommandLine(runner, gameFolder, args, localGameVersion, platform, slot);
  if (!runner.empty()) {
    const std::string guard = WideToUtf8(base::GetModuleDirectory()) + kGameGuardProgram;
    if (access(guard.c_str(), X_OK) == 0) {
      command.insert(command.begin(), {guard, std::to_string(slot)});
    } else {
      QM_LOG(kWarning, "no %s: the game under its runner will not be seen running", guard.c_str());
    }
  }
  const std::string program = command.front();
  command.erase(command.begin());
  if (RunProgram(program, command, WideToUtf8(gameFolder))) return true;
  QM_LOG(kError, "Game start failed: %s", program.c_str());
  return false;
}

bool OpenUrlInBrowser(const std::string& url) {
  std::string scheme;
  for (char c : url) {
    if (c == ':') break;
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  const bool web = (scheme == "http" || scheme == "https") && url.size() > scheme.size() + 3 &&
                   url.compare(scheme.size(), 3, "://") == 0;
  if (!web) return false;
  for (char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return RunProgram("xdg-open", {url}, "");
}
