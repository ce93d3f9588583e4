#pragma once

#include <string>
#include <vector>

// Starts program with the given arguments (each one argument: no shell and no splitting, so
// spaces and quotes in paths need no escaping), in workingFolder when it is not empty. The child
// gets no descriptors of ours besides stdin, stdout and stderr, and is reaped when it ends, so it
// never lingers as a zombie. A program without '/' is looked up in PATH. False when it cannot
// be started.
bool RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& workingFolder);
bool RunProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                const std::wstring& workingFolder);
