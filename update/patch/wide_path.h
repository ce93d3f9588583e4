#pragma once

#include <filesystem>
#include <string>

// The UTF-8 file-system name of a wide path, "\" turned into "/", for the wide-path forms of the
// patch appliers.
std::filesystem::path WidePathToFs(const std::wstring& path);
