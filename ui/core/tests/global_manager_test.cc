/*
 * Checks the framework's static resource services against real files: how the resource root is
 * built, whether bytes come from the open package or the folders, how images are shared, and how
 * font ids resolve. The fixture starts the framework on relative paths, so the working folder has
 * to be the temporary one from before Startup until after Shutdown. Its tests write a file or a
 * package there, ask for it through the theme or the base path, and compare the bytes or objects
 * returned. The path tests need no started framework, but they touch the same static state and put
 * back what they change.
 */
#include "ui/core/global_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "testing/temp_dir.h"
#include "ui/render/png_writer.h"
#include "ui/resource/tests/zip_fixture.h"

namespace {

namespace fs = std::filesystem;

// Resources under "resources/" of a temporary working folder, with or without a package open.
class GlobalManagerTest : public ::testing::Test {
 protected:
  // The working folder moves first because the paths below, and the "resources/" given to Startup,
  // are relative to it.
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(temp_.path());
    fs::create_directories("resources/themes/default");
    std::ofstream("resources/themes/default/global.xml") << "from folder";
    ui::GlobalManager::Startup(L"resources/", nullptr, L"themes/default", L"ja");
  }
  // Shutdown runs while the temporary folder is still current. The old folder comes back before
  // temp_, a member, is destroyed, so the process is not standing in a folder that is being
  // removed.
  void TearDown() override {
    ui::GlobalManager::Shutdown();
    fs::current_path(previous_);
  }

  // The packaged global.xml has the same path as the one on disk but other text, so the bytes a
  // test reads show which source answered.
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
  // The root ends in the separator the launcher's paths use ("\\"), as SetResourceRoot adds it.
  EXPECT_EQ(ui::GlobalManager::resourceRoot, L"resources/themes/default\\");
  EXPECT_EQ(ui::GlobalManager::GetLanguage(), L"ja");
}

TEST_F(GlobalManagerTest, ReadsFromThePackageWhileOneIsOpenElseFromTheFolders) {
  std::string bytes;
  ASSERT_TRUE(ui::GlobalManager::ReadResourceFile(L"global.xml", bytes));
  EXPECT_EQ(bytes, "from folder");

  OpenPackage();
  ASSERT_TRUE(ui::GlobalManager::ReadResourceFile(L"global.xml", bytes));
  EXPECT_EQ(bytes, "from package");
  // Base files are resolved without the theme: lang/ja.ini becomes resources/lang/ja.ini, which
  // SetUp did not create on disk, so these bytes must come from the package.
  ASSERT_TRUE(ui::GlobalManager::ReadBaseResourceFile(L"lang/ja.ini", bytes));
  EXPECT_EQ(bytes, "STRING_CONFIRM = 確認\n");
  // A file the package lacks is read from the folder.
  std::ofstream("resources/themes/default/only_on_disk.xml") << "x";
  ASSERT_TRUE(ui::GlobalManager::ReadResourceFile(L"only_on_disk.xml", bytes));
  EXPECT_EQ(bytes, "x");
  // Missing from both the package and the folders, so the read reports failure.
  EXPECT_FALSE(ui::GlobalManager::ReadResourceFile(L"nowhere.xml", bytes));

  ui::GlobalManager::CloseResourceZip();
  EXPECT_EQ(ui::GlobalManager::resourceZip(), nullptr);
  ASSERT_TRUE(ui::GlobalManager::ReadResourceFile(L"global.xml", bytes));
  EXPECT_EQ(bytes, "from folder");
}

// TearDown calls Shutdown a second time after this test, so a repeated Shutdown has to be
// harmless.
TEST_F(GlobalManagerTest, ShutdownClosesThePackage) {
  OpenPackage();
  ui::GlobalManager::Shutdown();
  EXPECT_EQ(ui::GlobalManager::resourceZip(), nullptr);
  EXPECT_TRUE(ui::GlobalManager::windows().empty());
}

// No window exists here, so a zero handle and an unknown one both have to give null.
TEST_F(GlobalManagerTest, UnknownWindowHandleFindsNothing) {
  EXPECT_EQ(ui::GlobalManager::FindWindow(0), nullptr);
  EXPECT_EQ(ui::GlobalManager::FindWindow(0x1234), nullptr);
}

// The worker reads the language for its reports while the UI thread switches it.
TEST_F(GlobalManagerTest, LanguageIsReadWhileItChanges) {
  // A string read halfway through a switch would match neither value. Startup set ja, so reads
  // made before the first switch pass as well.
  std::thread reader([] {
    for (int i = 0; i < 2000; ++i) {
      const std::wstring language = ui::GlobalManager::GetLanguage();
      ASSERT_TRUE(language == L"ja" || language == L"zh_TW") << i;
    }
  });
  for (int i = 0; i < 2000; ++i) ui::GlobalManager::SetLanguage(i % 2 ? L"ja" : L"zh_TW");
  // The reader must finish before TearDown shuts the framework down under it.
  reader.join();
}

// Backslashes become slashes, while "." parts, empty parts and a leading slash vanish. Each ".."
// drops the part before it: in ab/cd/../../x the first removes cd, the second ab, and x remains.
// With nothing left to drop, as in ../x, the ".." itself is discarded.
TEST(GlobalManagerPaths, ToZipEntryPath) {
  struct Case {
    const wchar_t* path;
    const wchar_t* entry;
  };
  const Case cases[] = {
      {L"resources\\themes\\default\\main\\..\\public\\bk.png",
       L"resources/themes/default/public/bk.png"},
      {L".\\a\\.\\b.png", L"a/b.png"},
      {L"a//b", L"a/b"},
      {L"ab/cd/../../x", L"x"},
      {L"/lead/x", L"lead/x"},
      {L"../x", L"x"},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::GlobalManager::ToZipEntryPath(c.path), c.entry);
}

TEST(GlobalManagerPaths, SetResourceRootEndsInASeparator) {
  // The root is static and this test has no fixture to set it again, so the old value is restored
  // at the end.
  const std::wstring saved = ui::GlobalManager::resourceRoot;
  struct Case {
    const wchar_t* path;
    const wchar_t* root;
  };
  // Either kind of separator at the end counts, so a/b/ gets no second one. An empty path stays
  // empty instead of turning into a lone separator.
  for (const Case& c :
       {Case{L"a/b", L"a/b\\"}, Case{L"a/b\\", L"a/b\\"}, Case{L"a/b/", L"a/b/"}, Case{L"", L""}}) {
    ui::GlobalManager::SetResourceRoot(c.path);
    EXPECT_EQ(ui::GlobalManager::resourceRoot, c.root);
  }
  ui::GlobalManager::SetResourceRoot(saved);
}

// For xa and ab the last characters decide: a comes before b, so xa sorts first although x comes
// after a. The final check, a key against itself, must be false, as a strict ordering requires.
TEST(GlobalManagerPaths, ImageCacheKeyOrder) {
  ui::ImageCacheKeyLess less;
  EXPECT_TRUE(less(L"ab", L"abc"));  // shorter first
  EXPECT_TRUE(less(L"xa", L"ab"));   // same length: from the last character
  EXPECT_FALSE(less(L"ab", L"xa"));
  EXPECT_FALSE(less(L"ab", L"ab"));
}

// Images and fonts as a started framework serves them.
class GlobalManagerImageTest : public GlobalManagerTest {
 protected:
  // Returns the bytes of a 3 x 3 PNG in one colour by writing it to the working folder and reading
  // it back. Needs a started framework for the render factory; each call overwrites scratch.png.
  static std::string Png(ui::UiColor color) {
    std::unique_ptr<ui::IRenderContext> rc =
        ui::GlobalManager::GetRenderFactory()->CreateRenderContext();
    rc->Resize(3, 3);
    rc->DrawColor({0, 0, 3, 3}, color, 255);
    ui::WritePng(*rc, "scratch.png");
    std::ifstream in("scratch.png", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(GlobalManagerImageTest, AnImageIsSharedWhileHeldAndDecodedAgainAfterwards) {
  std::ofstream("resources/themes/default/a.png", std::ios::binary) << Png(0xFFFF0000);
  const std::wstring path = ui::GlobalManager::resourceRoot + L"a.png";
  std::shared_ptr<ui::ImageInfo> first = ui::GlobalManager::GetImage(path);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ui::GlobalManager::GetImage(path), first);
  EXPECT_EQ(ui::GlobalManager::FindImage(path), first);
  // The cache does not keep an image alive by itself: dropping this one pointer has to empty it.
  first.reset();
  EXPECT_EQ(ui::GlobalManager::FindImage(path), nullptr);
  EXPECT_EQ(ui::GlobalManager::imageCache().size(), 0u);  // the last holder took the entry along
  std::shared_ptr<ui::ImageInfo> again = ui::GlobalManager::GetImage(path);
  ASSERT_NE(again, nullptr);
}

// With a package open, GetImage stores under the entry name; FindImage must find it there.
TEST_F(GlobalManagerImageTest, FindImageHitsWhatGetImageStoredFromAPackage) {
  const std::string png = Png(0xFF0000FF);
  ASSERT_TRUE(zip_fixture::Write("package.zip", {{"resources/themes/default/b.png", png}}));
  ui::GlobalManager::SetResourceZip(ui::ZipArchive::OpenFile(L"package.zip", ""));
  // The root ends in a backslash, so this path differs from the entry name until it is normalised.
  const std::wstring path = ui::GlobalManager::resourceRoot + L"b.png";
  std::shared_ptr<ui::ImageInfo> image = ui::GlobalManager::GetImage(path);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->path, L"resources/themes/default/b.png");
  EXPECT_EQ(ui::GlobalManager::FindImage(path), image);
}

TEST_F(GlobalManagerImageTest, FontIds) {
  // Starts from no fonts, so that the numbering below begins at 0.
  ui::GlobalManager::ClearFonts();
  EXPECT_EQ(ui::GlobalManager::GetFont(L""), nullptr);  // no default yet
  // An empty id takes the next number: these two fonts become "0" and "1".
  EXPECT_TRUE(ui::GlobalManager::AddFont(L"", L"DejaVu Sans", 12, false, false, false, false));
  EXPECT_TRUE(ui::GlobalManager::AddFont(L"", L"DejaVu Sans", 14, true, false, false, false));
  ASSERT_NE(ui::GlobalManager::GetFont(L"0"), nullptr);
  ASSERT_NE(ui::GlobalManager::GetFont(L"1"), nullptr);
  EXPECT_TRUE(ui::GlobalManager::GetFont(L"1")->font.bold);
  // A taken id is refused, so font 1 keeps size 14 instead of 30. Afterwards the empty id resolves
  // to font 1.
  EXPECT_FALSE(ui::GlobalManager::AddFont(L"1", L"DejaVu Serif", 30, false, false, false, true));
  EXPECT_EQ(ui::GlobalManager::GetFont(L"1")->font.size_px, 14);  // the first one stays
  EXPECT_EQ(ui::GlobalManager::GetFont(L""), ui::GlobalManager::GetFont(L"1"));
  // An alias whose configured face is not installed falls back to the default face.
  ui::GlobalManager::defaultFontFaces[0] = L"No Such Face 42";
  ui::GlobalManager::defaultFontFaceAvailable[0] = false;
  ui::GlobalManager::AddFont(L"sys", L"system", 12, false, false, false, false);
  EXPECT_EQ(ui::GlobalManager::GetFont(L"sys")->face, ui::GlobalManager::defaultFace);
  // The list of faces is static, so the invented name must not stay behind for later tests.
  ui::GlobalManager::defaultFontFaces[0].clear();
}

}  // namespace
