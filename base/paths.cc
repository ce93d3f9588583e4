/*
 * Finds the files of loaded modules and takes apart or creates folder paths. Modules are
 * identified by the load address dladdr reports, and paths are wide strings converted to the file
 * system's form just before a system call.
 */
#include "base/paths.h"

#include <dlfcn.h>
#include <errno.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/strings/string_util.h"

namespace base {

namespace {

// Longest module path we are willing to read; real paths are far below it.
constexpr size_t kMaxModulePathBytes = size_t{1} << 20;

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool IsDirectory(const std::string& fs_path) {
  struct stat info {};
  return stat(fs_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The running executable's path, however long: readlink does not say whether it cut the name,
// so the buffer grows until the answer fits with room to spare.
std::string ReadExecutablePath() {
  std::string buffer(256, '\0');
  while (buffer.size() <= kMaxModulePathBytes) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    // A full buffer may mean a cut name: 256 bytes read into 256 leads to a retry with 512, while
    // 255 is accepted.
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::string();
}

ModuleHandle ModuleBaseOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info)) return nullptr;
  return info.dli_fbase;
}

// The program headers lie inside the executable's own image, so looking up their address yields
// its load base.
ModuleHandle ExecutableModule() {
  // The auxiliary vector hands the program headers' address over as an integer.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return ModuleBaseOf(reinterpret_cast<const void*>(getauxval(AT_PHDR)));
}

}  // namespace

ModuleHandle GetCurrentModuleHandle() {
  return ModuleBaseOf(reinterpret_cast<const void*>(&GetCurrentModuleHandle));
}

std::wstring GetModuleFilePath(ModuleHandle module) {
  // The executable is read from /proc because dladdr may give its name only as it was started,
  // perhaps relative. A null module also means the executable.
  if (!module || module == ExecutableModule()) return Utf8ToWide(ReadExecutablePath());
  Dl_info info{};
  if (!dladdr(module, &info) || !info.dli_fname) return std::wstring();
  return Utf8ToWide(info.dli_fname);
}

bool GetDirectoryPart(const std::wstring& path, std::wstring& directory) {
  if (path.size() < 2) return false;
  // Index 0 is not examined, so "/a" fails while "/a/b" gives "/a/". The length check above keeps
  // size() - 1 from wrapping on an empty path.
  for (size_t i = path.size() - 1; i >= 1; --i) {
    if (!IsSeparator(path[i])) continue;
    directory = (i == path.size() - 1) ? path : path.substr(0, i + 1);
    return true;
  }
  return false;
}

std::wstring GetModuleDirectory() {
  std::wstring directory;
  if (!GetDirectoryPart(GetModuleFilePath(GetCurrentModuleHandle()), directory)) return L"./";
  return directory;
}

bool SplitPathComponents(const std::wstring& path, std::vector<std::wstring>& components) {
  components.clear();
  size_t i = 0;
  while (i < path.size()) {
    size_t end = i;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    // For "/usr//lib" the first component is empty and becomes "/", then come "usr/" and "lib". A
    // backslash ends a component too but is written as '/'.
    std::wstring component = path.substr(i, end - i);
    if (end < path.size()) component += L'/';
    components.push_back(std::move(component));
    i = end;
    while (i < path.size() && IsSeparator(path[i])) ++i;
  }
  return true;
}

bool CreateDirectoryTree(const std::wstring& path) {
  if (path.empty()) return false;
  if (IsDirectory(ToFsPath(path))) return true;

  std::vector<std::wstring> components;
  SplitPathComponents(path, components);
  if (components.empty()) return false;

  std::wstring cumulative;
  for (const std::wstring& component : components) {
    cumulative += component;
    const std::string fs_path = ToFsPath(cumulative);
    if (IsDirectory(fs_path)) continue;
    // Another thread or process may create the same level between the check and mkdir, so an
    // existing folder counts as success; an existing file does not.
    if (mkdir(fs_path.c_str(), 0777) != 0 && !(errno == EEXIST && IsDirectory(fs_path)))
      return false;
  }
  return true;
}

}  // namespace base
