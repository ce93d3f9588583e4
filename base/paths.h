#pragma once

#include <string>
#include <vector>

namespace base {

// Identifies a loaded program file (the executable or a shared library) by its load address.
using ModuleHandle = const void*;

// The module that contains this code.
ModuleHandle GetCurrentModuleHandle();
// The full path of a module's file; empty when it cannot be found. Any length.
std::wstring GetModuleFilePath(ModuleHandle module);
// The folder part of `path` with its trailing separator ('/' or '\'); a path that ends with a
// separator is returned whole. false, leaving `directory` alone, for paths shorter than two
// characters and when no separator follows the first character.
bool GetDirectoryPart(const std::wstring& path, std::wstring& directory);
// The folder of the running executable with a trailing '/', or "./" when it cannot be told.
std::wstring GetModuleDirectory();
// Splits a path into its components, each but the last with a trailing '/' (a run of separators
// counts as one); a path that starts with a separator gives "/" first. "a/b" -> "a/", "b".
bool SplitPathComponents(const std::wstring& path, std::vector<std::wstring>& components);
// Creates the folder and every missing parent. true when it exists as a folder afterwards; false
// at the first level that cannot be made (levels made before stay).
bool CreateDirectoryTree(const std::wstring& path);

}  // namespace base
