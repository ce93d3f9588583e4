#pragma once

// Whole-file reads for the resource readers (which sit below the launcher's own file utilities).

#include <cstddef>
#include <string>

namespace ui {

enum class FileReadResult { kOk, kCannotOpen, kTooLarge, kReadFailed };

// Reads the regular file `fs_path` (UTF-8, "/" separators) whole into `bytes`. Files larger than
// `max_size` are refused without reading. `bytes` is empty unless the result is kOk.
FileReadResult ReadFileBytes(const std::string& fs_path, std::size_t max_size, std::string& bytes);

}  // namespace ui
