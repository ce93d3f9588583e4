#include "ui/core/global_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "testing/temp_dir.h"
#include "ui/resource/tests/zip_fixture.h"

namespace {

namespace fs = std::filesystem;

// Resources under "resources/" of a temporary working folder, with or without a package open.
class GlobalManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(temp_.path());
    fs::create_directories("resources/themes/default");
    std::ofstream("resources/themes/default/global.xml") << "from folder";
    ui::GlobalManager::Startup(L"resources/", L"themes/default", L"ja");
  }
  void TearDown() override {
    ui::GlobalManager::Shutdown();
    fs::current_path(previous_);
  }

  void OpenPackage() {
    ASSERT_TRUE(
        zip_fixture::Write("package.zip", {{"resources/themes/default/global.xml", "from package"},
                                           {"resources/lang/ja.ini", "STRING_CONFIRM = 確認\n"}}));
    ui::GlobalManager::SetResourceZip(ui::ZipArchive::OpenFile(L"package.zip", ""));
    ASSERT_NE(ui::GlobalManager::resourceZip(), nullptr);
  }

  testing_support::ScopedTempDir temp_;
  fs::path previous_;
};

TEST_F(GlobalManagerTest, ResourceRootIsBaseAndTheme) {
  EXPECT_EQ(ui::GlobalManager::resourceRoot, L"resources/themes/default/");
  EXPECT_EQ(ui::GlobalManager::GetLanguage(), L"ja");
}

TEST_F(GlobalManagerTest, ReadsFromThePackageWhileOneIsOpenElseFromTheFolders) {
  std::string bytes;
  ASSERT_TRUE(ui::GlobalManager::ReadResourceFile(L"global.xml", bytes));
  EXPECT_EQ(bytes, "from folder");

  OpenPackage();
  ASSERT_TRUE(ui::GlobalManager::ReadResourceFile(L"global.xml", bytes));
  EXPECT_EQ(bytes, "from package");
  ASSERT_TRUE(ui::GlobalManager::ReadBaseResourceFile(L"lang/ja.ini", bytes));
  EXPECT_EQ(bytes, "STRING_CONFIRM = 確認\n");
  // With a package open, the folders are not looked at.
  std::ofstream("resources/themes/default/only_on_disk.xml") << "x";
  EXPECT_FALSE(ui::GlobalManager::ReadResourceFile(L"only_on_disk.xml", bytes));

  ui::GlobalManager::CloseResourceZip();
  EXPECT_EQ(ui::GlobalManager::resourceZip(), nullptr);
  ASSERT_TRUE(ui::GlobalManager::ReadResourceFile(L"global.xml", bytes));
  EXPECT_EQ(bytes, "from folder");
}

TEST_F(GlobalManagerTest, ShutdownClosesThePackage) {
  OpenPackage();
  ui::GlobalManager::Shutdown();
  EXPECT_EQ(ui::GlobalManager::resourceZip(), nullptr);
  EXPECT_TRUE(ui::GlobalManager::windows().empty());
}

TEST_F(GlobalManagerTest, UnknownWindowHandleFindsNothing) {
  EXPECT_EQ(ui::GlobalManager::FindWindow(0), nullptr);
  EXPECT_EQ(ui::GlobalManager::FindWindow(0x1234), nullptr);
}

// The worker reads the language for its reports while the UI thread switches it.
TEST_F(GlobalManagerTest, LanguageIsReadWhileItChanges) {
  std::thread reader([] {
    for (int i = 0; i < 2000; ++i) {
      const std::wstring language = ui::GlobalManager::GetLanguage();
      ASSERT_TRUE(language == L"ja" || language == L"zh_TW") << i;
    }
  });
  for (int i = 0; i < 2000; ++i) ui::GlobalManager::SetLanguage(i % 2 ? L"ja" : L"zh_TW");
  reader.join();
}

}  // namespace
