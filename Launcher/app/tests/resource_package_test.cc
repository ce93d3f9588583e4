#include "Launcher/app/resource_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "Launcher/model/language_codes.h"
#include "Launcher/model/tests/model_fixture.h"
#include "base/strings/string_util.h"
#include "ui/core/global_manager.h"
#include "ui/resource/language_table.h"
#include "ui/resource/tests/zip_fixture.h"

namespace {

// Which package start-up opens, run in a fresh launcher folder.
class ResourcePackageTest : public LauncherFolderTest {
 protected:
  void TearDown() override {
    ui::GlobalManager::CloseResourceZip();
    LauncherFolderTest::TearDown();
  }

  static std::string ReadFromPackage(const std::wstring& name) {
    std::string bytes;
    if (!ui::GlobalManager::resourceZip()) return "<no package>";
    if (ui::GlobalManager::resourceZip()->ReadEntry(name, bytes) != ui::kZipOk) return "<none>";
    return bytes;
  }

  void PlacePackage() {
    ASSERT_TRUE(zip_fixture::Write("resources.zip", {{"resources/marker.txt", "placed"}}));
  }
};

TEST_F(ResourcePackageTest, PlacedPackageIsOpenedThroughItsCopy) {
  PlacePackage();
  MakeDirs(std::string("./update"));
  LoadResourcePackage();
  EXPECT_EQ(ReadFromPackage(L"resources/marker.txt"), "placed");
  EXPECT_EQ(Read("update/tmp_resources.zip"), Read("resources.zip"));
}

TEST_F(ResourcePackageTest, PlacedPackageWithoutUpdateFolderFallsBackToTheBuiltInOne) {
  PlacePackage();
  LoadResourcePackage();
  EXPECT_EQ(ReadFromPackage(L"resources/marker.txt"), "<none>");
  EXPECT_NE(ReadFromPackage(L"resources/lang/en.ini"), "<none>");
}

TEST_F(ResourcePackageTest, WithoutPlacedPackageTheBuiltInOneIsOpened) {
  MakeDirs(std::string("./update"));
  LoadResourcePackage();
  EXPECT_NE(ReadFromPackage(L"resources/lang/ja.ini"), "<none>");
  EXPECT_FALSE(std::filesystem::exists("update/tmp_resources.zip"));
}

// Every language file of our package has every text the launcher looks up, with the placeholders
// the launcher fills in, and nothing a formatter could misread.
class PackagedLanguageTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ui::GlobalManager::SetResourceZip(ui::ZipArchive::OpenMemory(
        EmbeddedResourcePackage().data(), EmbeddedResourcePackage().size(), ""));
    ASSERT_NE(ui::GlobalManager::resourceZip(), nullptr);
  }
  void TearDown() override { ui::GlobalManager::CloseResourceZip(); }

  static std::wstring Text(const std::wstring& code, const char* id) {
    ui::LanguageTable table;
    EXPECT_TRUE(ui::LoadLanguageFile(table, ui::GlobalManager::resourceZip(), L"resources/", code));
    return table.GetString(Utf8ToWide(id));
  }
};

TEST_P(PackagedLanguageTest, HasEveryTextWithItsPlaceholders) {
  const std::wstring code = Utf8ToWide(kLanguageCodes[GetParam()]);
  ui::LanguageTable english;
  ASSERT_TRUE(
      ui::LoadLanguageFile(english, ui::GlobalManager::resourceZip(), L"resources/", L"en"));
  ui::LanguageTable table;
  ASSERT_TRUE(ui::LoadLanguageFile(table, ui::GlobalManager::resourceZip(), L"resources/", code));

  std::string bytes;
  ASSERT_TRUE(ui::GlobalManager::ReadBaseResourceFile(L"lang/en.ini", bytes));
  int ids = 0;
  for (const std::wstring& line : ui::SplitLanguageLines(bytes)) {
    if (line.empty() || line[0] == L';') continue;
    const std::wstring id = line.substr(0, line.find(L' '));
    EXPECT_FALSE(table.GetString(id).empty()) << WideToUtf8(code) << " lacks " << WideToUtf8(id);
    ++ids;
  }
  EXPECT_GE(ids, 40);

  const std::wstring need = table.GetString(L"STRING_ERROR_NEED_DISKSPACE");
  EXPECT_NE(need.find(L"%ls"), std::wstring::npos);
  EXPECT_EQ(need.find(L'%'), need.rfind(L'%')) << "one placeholder only";
  const std::wstring needR = table.GetString(L"STRING_ERROR_NEED_DISKSPACE_R");
  EXPECT_NE(needR.find(L"{p1}"), std::wstring::npos);
  EXPECT_NE(needR.find(L"{p2}"), std::wstring::npos);
  EXPECT_EQ(needR.find(L'%'), std::wstring::npos);
  // The language list shows every language in its own words, whatever the interface language.
  for (const char* id : kLanguageNameIds)
    EXPECT_EQ(table.GetString(Utf8ToWide(id)), english.GetString(Utf8ToWide(id)));
  if (code != L"en") {
    EXPECT_NE(table.GetString(L"STRING_ERROR_UPDATE"), english.GetString(L"STRING_ERROR_UPDATE"));
  }

  // Texts the launcher fills in hold exactly the placeholder it passes, nothing a formatter
  // could take for another argument.
  struct Placeholder {
    const char* id;
    const wchar_t* placeholder;
  };
  const Placeholder placeholders[] = {
      {"STRING_DOWNLOAD_ASSET", L"%ls"},     {"STRING_DOWNLOAD_LAUNCHER", L"%ls"},
      {"STRING_DOWNLOAD_SPEED", L"%ls"},     {"STRING_DOWNLOAD_TIME", L"%ls"},
      {"STRING_INSTALL_NEED_SPACE", L"%ls"}, {"STRING_INSTALL_FREE_SPACE", L"%ls"},
      {"STRING_VERSION_LABEL", L"%s"},
  };
  for (const Placeholder& p : placeholders) {
    const std::wstring text = table.GetString(Utf8ToWide(p.id));
    EXPECT_NE(text.find(p.placeholder), std::wstring::npos) << WideToUtf8(code) << " " << p.id;
    EXPECT_EQ(text.find(L'%'), text.rfind(L'%')) << WideToUtf8(code) << " " << p.id;
  }
  EXPECT_EQ(table.GetString(L"STRING_DOWNLOAD_SPEED")
                .substr(std::max<size_t>(table.GetString(L"STRING_DOWNLOAD_SPEED").size(), 2) - 2),
            L"/S");

  // A translation, not a copy: apart from the language names and a unit line, only a few words
  // that languages share ("Version") may read as in English.
  if (code != L"en") {
    int copied = 0;
    std::string which;
    for (const std::wstring& line : ui::SplitLanguageLines(bytes)) {
      if (line.empty() || line[0] == L';') continue;
      const std::wstring id = line.substr(0, line.find(L' '));
      if (id.rfind(L"STRING_LANG_", 0) == 0 || id == L"STRING_DOWNLOAD_LIMIT_SPEED_RANGE") continue;
      if (table.GetString(id) == english.GetString(id)) {
        ++copied;
        which += " " + WideToUtf8(id);
      }
    }
    EXPECT_LE(copied, ids / 20) << WideToUtf8(code) << " keeps the English" << which;
  }
}

// Every text id a skin of the package names is in the English file, which every other language
// file is checked against above.
TEST_F(PackagedLanguageTest, EverySkinTextIdIsTranslated) {
  ui::LanguageTable english;
  ASSERT_TRUE(
      ui::LoadLanguageFile(english, ui::GlobalManager::resourceZip(), L"resources/", L"en"));
  ui::ZipArchive* zip = ui::GlobalManager::resourceZip();
  int skins = 0;
  for (int i = 0; i < zip->GetEntryCount(); ++i) {
    ui::ZipEntryInfo info;
    ASSERT_EQ(zip->GetEntry(i, &info), ui::kZipOk);
    const std::wstring name = info.name;
    if (name.size() < 4 || name.substr(name.size() - 4) != L".xml") continue;
    std::string xml;
    ASSERT_EQ(zip->ReadEntry(name, xml), ui::kZipOk);
    ++skins;
    for (const char* attribute : {"textid=\"", "tooltiptextid=\""}) {
      for (size_t at = xml.find(attribute); at != std::string::npos;
           at = xml.find(attribute, at + 1)) {
        const size_t start = at + std::string(attribute).size();
        const std::string id = xml.substr(start, xml.find('"', start) - start);
        EXPECT_FALSE(english.GetString(Utf8ToWide(id)).empty())
            << WideToUtf8(name) << " names " << id;
      }
    }
  }
  EXPECT_GE(skins, 8);
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, PackagedLanguageTest, ::testing::Range(0, kLanguageCount),
                         [](const auto& info) { return std::string(kLanguageCodes[info.param]); });

}  // namespace
