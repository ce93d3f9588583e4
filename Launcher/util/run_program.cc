/*
 * Hands each start to base::SpawnProcess with only the working folder set in the options; the wide
 * overload converts the program, its arguments and the folder to UTF-8 and calls the narrow one,
 * so both start programs the same way.
 */
#include "Launcher/util/run_program.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include "base/spawn_process.h"

#include <cerrno>
#include <thread>
#include "base/strings/string_util.h"

bool RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& workingFolder) {
  base::SpawnOptions options;
  options.workingFolder = workingFolder;
  return base::SpawnProcess(program, arguments, options);
}

bool RunProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                const std::wstring& workingFolder) {
  std::vector<std::string> args;
  args.reserve(arguments.size());
  for (const std::wstring& arg : arguments) args.push_back(WideToUtf8(arg));
  return RunProgram(WideToUtf8(program), args, WideToUtf8(workingFolder));
}
