#include "Launcher/app/resource_package.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Launcher/model/language_codes.h"
#include "Launcher/model/tests/model_fixture.h"
#include "base/logging.h"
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

// The first start of a fresh install has no update folder: it is made, and the publisher's
// placed package is used. Only an update folder that cannot be made leaves the built-in one.
TEST_F(ResourcePackageTest, PlacedPackageWithoutUpdateFolderMakesItOrFallsBackToTheBuiltInOne) {
  PlacePackage();
  LoadResourcePackage();
  EXPECT_EQ(CurrentResourcePackage(), ResourcePackageSource::kPlaced);
  EXPECT_EQ(ReadFromPackage(L"resources/marker.txt"), "placed");
  EXPECT_EQ(Read("update/tmp_resources.zip"), Read("resources.zip"));

  std::filesystem::remove_all("update");
  Write("update", "a file where the folder would be");
  LoadResourcePackage();
  EXPECT_EQ(CurrentResourcePackage(), ResourcePackageSource::kBuiltIn);
  EXPECT_EQ(ReadFromPackage(L"resources/marker.txt"), "<none>");
  EXPECT_NE(ReadFromPackage(L"resources/lang/en.ini"), "<none>");
}

TEST_F(ResourcePackageTest, WithoutPlacedPackageTheBuiltInOneIsOpened) {
  MakeDirs(std::string("./update"));
  LoadResourcePackage();
  EXPECT_NE(ReadFromPackage(L"resources/lang/ja.ini"), "<none>");
  EXPECT_FALSE(std::filesystem::exists("update/tmp_resources.zip"));
}

// A placed package that cannot be opened is passed over for the built-in one, with a log line: its
// own error box could never show.
TEST_F(ResourcePackageTest, UnreadablePlacedPackageFallsBackToTheBuiltInOne) {
  std::string whole;
  {
    ASSERT_TRUE(zip_fixture::Write("whole.zip", {{"resources/marker.txt", "placed"}}));
    whole = Read("whole.zip");
  }
  std::string random(4096, '\0');
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 7919 + 13) >> 3);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"truncated", whole.substr(0, whole.size() / 2)}, {"random", random}};
  MakeDirs(std::string("./update"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("resources.zip", c.bytes);
    std::vector<std::string> lines;
    base::SetLogSinkForTesting([&](base::LogLevel, const std::string& line) {
      if (line.find("resources.zip") != std::string::npos) lines.push_back(line);
    });
    EXPECT_EQ(LoadResourcePackage(), ResourcePackageSource::kBuiltIn);
    base::SetLogSinkForTesting({});
    EXPECT_NE(ReadFromPackage(L"resources/themes/default/main/skin.xml"), "<none>");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("resources.zip is not a readable zip package; the built-in package "
                            "is used"),
              std::string::npos)
        << lines[0];
  }
}

// Something other than a file where the package is placed (a FIFO nobody writes, a folder) is
// passed over at once for the built-in package, told in one line, and left where it is.
TEST_F(ResourcePackageTest, PlacedPackageThatIsNoFileIsToldOnceAndLeftAlone) {
  const struct {
    const char* name;
    std::function<void()> place;
    const char* told;
  } cases[] = {
      {"fifo", [] { ASSERT_EQ(mkfifo("resources.zip", 0600), 0); }, "not a file (a FIFO)"},
      {"folder", [] { MakeDirs(std::string("./resources.zip/inside")); }, "not a file (a folder)"},
  };
  MakeDirs(std::string("./update"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("resources.zip");
    c.place();
    std::vector<std::string> lines;
    base::SetLogSinkForTesting([&](base::LogLevel, const std::string& line) {
      if (line.find("resources.zip") != std::string::npos) lines.push_back(line);
    });
    EXPECT_EQ(LoadResourcePackage(), ResourcePackageSource::kBuiltIn);
    base::SetLogSinkForTesting({});
    EXPECT_NE(ReadFromPackage(L"resources/themes/default/main/skin.xml"), "<none>");
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find(c.told), std::string::npos) << lines[0];
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status("resources.zip")));
  }
}

// A language file of the placed package that lacks ids (its English one too) shows the built-in
// English texts, never a blank window title.
TEST_F(ResourcePackageTest, DamagedLanguageFileOfThePlacedPackageShowsBuiltInEnglish) {
  ASSERT_TRUE(
      zip_fixture::Write("resources.zip", {{"resources/lang/en.ini", "STRING_CONFIRM = OK\n"},
                                           {"resources/lang/ja.ini", "STRING_CONFIRM = OK\n"}}));
  MakeDirs(std::string("./update"));
  ASSERT_EQ(LoadResourcePackage(), ResourcePackageSource::kPlaced);
  for (const wchar_t* language : {L"en", L"ja"}) {
    ASSERT_TRUE(LoadLanguageStrings(language));
    EXPECT_EQ(ui::LanguageTable::Instance().GetString(L"STRING_CONFIRM"), L"OK");
    EXPECT_FALSE(ui::LanguageTable::Instance().GetString(L"STRING_GAME_TITLE").empty());
  }
  ui::LanguageTable::Instance().Clear();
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
