#pragma once

#include <string>
#include <vector>

// What the launcher was asked to do by its command line. The tool modes and the hand-off run
// before the single-instance check, so they work while another launcher is open.
struct CommandLineRequest {
  enum class Mode {
    kStart,                  // normal start (overrides, if any, are already stored)
    kReplace,                // "replace" SRC DST RESTART: finish a self-update hand-off
    kMakeVersion,            // "make_version" VERSION (any count: the tool says its usage)
    kMakeDependenceVersion,  // "make_dependence_version" VERSION
  };
  Mode mode = Mode::kStart;
  // The arguments after the command word, for the modes that take them.
  std::vector<std::wstring> arguments;
};

// Reads the arguments (the program's own name first) and stores the "set_language" and
// "set_platform" overrides in CommandLineOverrides. Command words are compared case-sensitively
// and whole; a misspelt word or a wrong argument count is ignored and the launcher starts, except
// after a release command's word: a publisher who forgot the version gets the usage, not a window.
CommandLineRequest ParseCommandLine(const std::vector<std::wstring>& args);
