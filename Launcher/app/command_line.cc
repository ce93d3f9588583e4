/*
 * Turns the argument list into a CommandLineRequest: tool words set a mode and carry their
 * arguments in the result, while override words leave the mode at kStart and store their values in
 * CommandLineOverrides.
 */
#include "Launcher/app/command_line.h"

#include "Launcher/app/command_line_overrides.h"

CommandLineRequest ParseCommandLine(const std::vector<std::wstring>& args) {
  CommandLineRequest request;
  if (args.size() < 2) return request;
  const std::wstring& word = args[1];
  const size_t count = args.size();
  // The count includes the program's name and the word itself, so 5 means exactly three arguments,
  // copied from args[2] on.
  if (count == 5 && word == L"replace") {
    request.mode = CommandLineRequest::Mode::kReplace;
    request.arguments.assign(args.begin() + 2, args.end());
  } else if (word == L"make_version") {
    request.mode = CommandLineRequest::Mode::kMakeVersion;
    request.arguments.assign(args.begin() + 2, args.end());
  } else if (word == L"make_dependence_version") {
    request.mode = CommandLineRequest::Mode::kMakeDependenceVersion;
    request.arguments.assign(args.begin() + 2, args.end());
  } else if ((count == 3 || count == 4) && word == L"set_language") {
    // An empty argument leaves the override unset.
    if (!args[2].empty()) CommandLineOverrides::language.Assign(args[2]);
    if (count == 4 && !args[3].empty()) CommandLineOverrides::textOption.Assign(args[3]);
  } else if (count == 3 && word == L"set_platform") {
    if (!args[2].empty()) CommandLineOverrides::platform.Assign(args[2]);
  }
  return request;
}
