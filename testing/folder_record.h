#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Every entry below |root| as one line, in path order: its kind, size, modification time to the
// nanosecond, a hash of its bytes (files only) and its path. Two equal records mean nothing there
// was written, not even the same bytes again.
inline std::string FolderRecord(const std::filesystem::path& root) {
  std::vector<std::pair<std::string, std::string>> lines;  // path, then its line
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat info {};
    if (lstat(entry.path().c_str(), &info) != 0) continue;
    char head[64];
    std::snprintf(head, sizeof head, "%c %lld %lld.%09ld", S_ISDIR(info.st_mode) ? 'd' : '-',
                  static_cast<long long>(info.st_size), static_cast<long long>(info.st_mtim.tv_sec),
                  static_cast<long>(info.st_mtim.tv_nsec));
    std::string bytes;
    if (S_ISREG(info.st_mode)) {
      std::ifstream in(entry.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string path = std::filesystem::relative(entry.path(), root).string();
    lines.emplace_back(path, std::string(head) + " " +
                                 std::to_string(std::hash<std::string>{}(bytes)) + " " + path);
  }
  std::sort(lines.begin(), lines.end());
  std::string record;
  for (const auto& [path, line] : lines) record += line + "\n";
  return record;
}

}  // namespace testing_support
