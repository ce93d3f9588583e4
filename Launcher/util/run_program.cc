#include "Launcher/util/run_program.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/strings/string_util.h"

extern char** environ;

bool RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& workingFolder) {
  if (program.empty()) return false;
  std::vector<std::string> args;
  args.reserve(arguments.size() + 1);
  args.push_back(program);
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  bool ok = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  if (ok && !workingFolder.empty()) {
    ok = posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str()) == 0;
  }
  pid_t pid = -1;
  if (ok) {
    bool searchPath = program.find('/') == std::string::npos;
    int rc = searchPath
                 ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                 : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    ok = rc == 0;
  }
  posix_spawn_file_actions_destroy(&actions);
  if (!ok) return false;
  // The launcher does not wait for what it starts; a detached waiter collects the exit status.
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool RunProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                const std::wstring& workingFolder) {
  std::vector<std::string> args;
  for (const std::wstring& arg : arguments) args.push_back(WideToUtf8(arg));
  return RunProgram(WideToUtf8(program), args, WideToUtf8(workingFolder));
}
