#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testing_support {

// A folder of its own for one test, removed with everything in it at the end of the scope.
// It lives below $QM_TEST_TMP when set (the test scripts set it), else in the system temp folder.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    const char* root = std::getenv("QM_TEST_TMP");
    std::filesystem::path base =
        root && *root ? std::filesystem::path(root) : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(base);
    std::string pattern = (base / "qmtest-XXXXXX").string();
    if (char* made = mkdtemp(pattern.data())) path_ = made;
  }
  ~ScopedTempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder with a trailing '/', the form the launcher's own folder functions return.
  std::string dir() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

}  // namespace testing_support
