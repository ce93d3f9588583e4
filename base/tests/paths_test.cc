/*
 * Exercises the path helpers: tables of strings for the splitting functions, a real temporary
 * folder for directory creation, and the running executable for the module functions. The expected
 * module paths come from /proc/self/exe, so those tests need Linux. ReportModuleDirectory is the
 * child half of ModuleDirectoryOfALongPath, and the two share only an environment variable and a
 * report file.
 */
#include "base/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/strings/string_util.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Where found is false, directory repeats the seed text, which shows that a failed call leaves its
// output alone.
struct DirectoryPartCase {
  const wchar_t* path;
  bool found;
  const wchar_t* directory;
};

TEST(PathsTest, GetDirectoryPart) {
  const DirectoryPartCase cases[] = {
      {L"", false, L"unchanged"},
      {L"a", false, L"unchanged"},
      {L"/", false, L"unchanged"},
      {L"/a", false, L"unchanged"},  // the first character is never taken as the separator
      {L"ab", false, L"unchanged"},
      {L"/games/l/x", true, L"/games/l/"},
      {L"/games/dir/", true, L"/games/dir/"},  // a trailing separator keeps the whole path
      {L"a/b", true, L"a/"},
      {L"D:\\Games\\L\\x.exe", true, L"D:\\Games\\L\\"},
      {L"/m\u00e9lange/\u30b2\u30fc\u30e0/x", true, L"/m\u00e9lange/\u30b2\u30fc\u30e0/"},
  };
  for (const auto& c : cases) {
    std::wstring directory = L"unchanged";
    EXPECT_EQ(base::GetDirectoryPart(c.path, directory), c.found) << WideToUtf8(c.path);
    EXPECT_EQ(directory, c.directory) << WideToUtf8(c.path);
  }
}

// Each component keeps its separator, written as '/' even where the input had a backslash, and a
// run of separators counts as one. A leading '/' is a component of its own.
TEST(PathsTest, SplitPathComponents) {
  const struct {
    const wchar_t* path;
    std::vector<std::wstring> components;
  } cases[] = {
      {L"", {}},
      {L"a/b", {L"a/", L"b"}},
      {L"/a//b/c", {L"/", L"a/", L"b/", L"c"}},
      {L"a/b/", {L"a/", L"b/"}},
      {L"D:\\a//b\\c", {L"D:/", L"a/", L"b/", L"c"}},
  };
  for (const auto& c : cases) {
    // The leftover entry proves that the output is replaced, not appended to; an empty path must
    // succeed and clear it.
    std::vector<std::wstring> components = {L"stale"};
    EXPECT_TRUE(base::SplitPathComponents(c.path, components));
    EXPECT_EQ(components, c.components) << WideToUtf8(c.path);
  }
}

TEST(PathsTest, CreateDirectoryTree) {
  testing_support::ScopedTempDir temp;
  // The names appended below rely on root ending in a separator.
  const std::wstring root = Utf8ToWide(temp.dir());

  EXPECT_TRUE(base::CreateDirectoryTree(root)) << "an existing folder";
  EXPECT_TRUE(base::CreateDirectoryTree(root + L"a/b\u00e9/c"));
  EXPECT_TRUE(fs::is_directory(temp.path() / "a" / "b\xc3\xa9" / "c"));
  EXPECT_TRUE(base::CreateDirectoryTree(root + L"a/b\u00e9/c/")) << "again, with a trailing '/'";

  // A regular file in the way: the levels before it stay, nothing is made past it.
  std::ofstream(temp.path() / "a" / "file") << "x";
  // The path leads to a/file/sub, but a/new has to be created on the way before ".." steps back
  // out of it.
  EXPECT_FALSE(base::CreateDirectoryTree(root + L"a/new/../file/sub"));
  EXPECT_FALSE(base::CreateDirectoryTree(root + L"a/file/sub"));
  EXPECT_FALSE(fs::exists(temp.path() / "a" / "file" / "sub"));
  EXPECT_TRUE(fs::is_regular_file(temp.path() / "a" / "file"));
  EXPECT_TRUE(fs::is_directory(temp.path() / "a" / "new")) << "made before the failure";

  EXPECT_FALSE(base::CreateDirectoryTree(L""));

  // Far beyond 260 characters.
  std::wstring deep = root;
  // Ten names of 8 characters and thirty of 9, separators included, add 350 characters to the
  // root.
  for (int i = 0; i < 40; ++i) deep += L"level_" + std::to_wstring(i) + L"/";
  EXPECT_TRUE(base::CreateDirectoryTree(deep));
  EXPECT_TRUE(fs::is_directory(ToFsPath(deep)));
}

// The module functions report the running executable, whatever the length of its path: the
// test binary is copied into a deep folder and asked, through QM_REPORT_MODULE_DIR, to write
// what it sees.
TEST(PathsTest, ReportModuleDirectory) {
  const char* report = std::getenv("QM_REPORT_MODULE_DIR");
  // In an ordinary run of the suite the variable is unset, and there is no report to write.
  if (!report) GTEST_SKIP() << "run by ModuleDirectoryOfALongPath";
  std::ofstream(report) << WideToUtf8(base::GetModuleDirectory()) << "\n"
                        << WideToUtf8(base::GetModuleFilePath(base::GetCurrentModuleHandle()));
}

TEST(PathsTest, ModuleDirectoryOfThisProgram) {
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(WideToUtf8(base::GetModuleFilePath(base::GetCurrentModuleHandle())), exe.string());
  EXPECT_EQ(WideToUtf8(base::GetModuleFilePath(nullptr)), exe.string());
  EXPECT_EQ(WideToUtf8(base::GetModuleDirectory()), exe.parent_path().string() + "/");
}

TEST(PathsTest, ModuleDirectoryOfALongPath) {
  testing_support::ScopedTempDir temp;
  fs::path deep = temp.path();
  // Ten names of 27 characters and two of 28 make 326 before any separator, enough for the length
  // asserted below.
  for (int i = 0; i < 12; ++i) deep /= "a_rather_long_folder_name_" + std::to_string(i);
  fs::create_directories(deep);
  const fs::path copy = deep / "paths_test_copy";
  fs::copy_file(fs::read_symlink("/proc/self/exe"), copy);
  ASSERT_GT(copy.string().size(), 300u);

  const fs::path report = temp.path() / "report.txt";
  const std::string command = "QM_REPORT_MODULE_DIR='" + report.string() + "' '" + copy.string() +
                              "' --gtest_filter=PathsTest.ReportModuleDirectory >/dev/null 2>&1";
  // A zero status is not enough, since a skipped test also exits with zero; the comparison of the
  // two report lines below settles it.
  ASSERT_EQ(std::system(command.c_str()), 0);

  std::ifstream in(report);
  std::string directory, file;
  std::getline(in, directory);
  std::getline(in, file);
  EXPECT_EQ(directory, deep.string() + "/");
  EXPECT_EQ(file, copy.string());
}

}  // namespace
