#include "ui/resource/language_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "base/logging.h"

#include "testing/temp_dir.h"
#include "ui/resource/tests/zip_fixture.h"
#include "ui/resource/zip_archive.h"

namespace {

using ui::LanguageTable;

// A language file with the traps real ones have: a byte-order mark, comments, CRLF endings,
// duplicates, doubled and extra "=", ";" inside ids and texts, escapes and stray controls.
const std::string kLanguageFile =
    "\xEF\xBB\xBFSTRING_FIRST = first line\r\n"
    ";\r\n"
    "; Group title\r\n"
    "STRING_CONFIRM = CONFIRM\r\n"
    "STRING_CONFIRM = Confirm again\r\n"
    "STRING_DOUBLE == two signs\r\n"
    "STRING_SECOND_EQ = a = b\r\n"
    ";STRING_COMMENTED = no\r\n"
    "STRING;SEMI = no\r\n"
    "STRING_SEMI_TEXT = yes; really\r\n"
    "STRING_EMPTY = \r\n"
    " = no id\r\n"
    "\r\n"
    "   \t\r\n"
    "STRING_ESCAPES = Line one\\nLine two\\r\\nend\r\n"
    "\x01\x02STRING_CONTROLS\t=\t\x1F kept inner  blanks \x1E\x1D\r\n"
    "STRING_JA = \xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xE9\x96\x8B\xE5\xA7\x8B\n"
    "no equals sign here\n"
    "STRING_LONG = " +
    std::string(5000, 'x') + "\n" + "STRING_LAST = no final line feed";

// The later STRING_CONFIRM line wins. In STRING_CONTROLS trimming takes the tab and the final \x1D
// but stops at \x1F and \x1E, which stay in the text.
const std::map<std::wstring, std::wstring> kExpected = {
    {L"STRING_FIRST", L"first line"},
    {L"STRING_CONFIRM", L"Confirm again"},
    {L"STRING_DOUBLE", L"two signs"},
    {L"STRING_SEMI_TEXT", L"yes; really"},
    {L"STRING_ESCAPES", L"Line one\nLine two\r\nend"},
    {L"STRING_CONTROLS", L"\x1F kept inner  blanks \x1E"},
    {L"STRING_JA", L"\u30B2\u30FC\u30E0\u958B\u59CB"},
    {L"STRING_LONG", std::wstring(5000, L'x')},
    {L"STRING_LAST", L"no final line feed"},
};

// Each is refused for its own reason: a second "=", a semicolon in the id, no text, an empty id,
// the wrong letter case, or no "=" at all.
const wchar_t* const kAbsent[] = {
    L"STRING_SECOND_EQ", L";STRING_COMMENTED",  L"STRING;SEMI", L"STRING_EMPTY", L"",
    L"string_confirm",   L"no equals sign here"};

void ExpectTable(const LanguageTable& table) {
  for (const auto& [id, text] : kExpected) {
    // Narrowing the id one character at a time for the failure message works because these ids are
    // ASCII.
    EXPECT_EQ(table.GetString(id), text) << std::string(id.begin(), id.end());
  }
  for (const wchar_t* id : kAbsent) EXPECT_EQ(table.GetString(id), L"") << id;
}

// GoogleTest builds a new fixture for each test, so no test sees files another one wrote.
class LanguageTableTest : public testing::Test {
 protected:
  // Folders named in `name` must exist already, since the stream creates none. The path is widened
  // byte by byte, which is right for ASCII paths.
  std::wstring WriteFile(const std::string& name, const std::string& bytes) {
    // Binary mode keeps the line endings as given, and the temporary stream closes at the end of
    // the statement, so the file is complete before its path is used.
    std::ofstream(dir_.path() / name, std::ios::binary) << bytes;
    const std::string path = (dir_.path() / name).string();
    return std::wstring(path.begin(), path.end());
  }
  testing_support::ScopedTempDir dir_;
};

TEST_F(LanguageTableTest, FileAndMemoryGiveTheSameEntries) {
  LanguageTable from_file;
  EXPECT_TRUE(from_file.LoadFromFile(WriteFile("en.ini", kLanguageFile)));
  ExpectTable(from_file);

  // A memory block may be larger than the file: trailing NULs add nothing.
  LanguageTable from_memory;
  // Each NUL ends an empty line, and empty lines are dropped.
  EXPECT_TRUE(from_memory.LoadFromMemory(kLanguageFile + std::string(64, '\0')));
  ExpectTable(from_memory);
  // Goes from UTF-8 to wide text and back, so a loss in either conversion would show.
  EXPECT_EQ(from_memory.GetStringUtf8("STRING_JA"),
            "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xE9\x96\x8B\xE5\xA7\x8B");
  EXPECT_EQ(from_memory.GetStringUtf8("STRING_ESCAPES"), "Line one\nLine two\r\nend");
  EXPECT_EQ(from_memory.GetStringUtf8("STRING_MISSING"), "");

  // A file that cannot be read, or a folder, empties the table.
  const std::string missing = dir_.dir() + "nonexistent/en.ini";
  EXPECT_FALSE(from_file.LoadFromFile(std::wstring(missing.begin(), missing.end())));
  EXPECT_EQ(from_file.GetString(L"STRING_CONFIRM"), L"");
  // Filled again first; otherwise the empty answer after the next failed load would prove nothing.
  from_file.LoadFromMemory(kLanguageFile);
  const std::string folder = dir_.dir();
  EXPECT_FALSE(from_file.LoadFromFile(std::wstring(folder.begin(), folder.end())));
  EXPECT_EQ(from_file.GetString(L"STRING_CONFIRM"), L"");
}

TEST_F(LanguageTableTest, OverridesApplyToKnownIdsUntilTheNextLoad) {
  LanguageTable table;
  table.LoadFromMemory("STRING_CONFIRM = CONFIRM\nSTRING_CANCEL = Cancel\n");
  table.SetOverride(L"STRING_CONFIRM", L"OK");
  // The second override replaces the first. Its text holds a backslash and an n, which the lookup
  // turns into a line feed.
  table.SetOverride(L"STRING_CONFIRM", L"Okay\\n!");
  table.SetOverride(L"STRING_EXTRA", L"not in the file");
  EXPECT_EQ(table.GetString(L"STRING_CONFIRM"), L"Okay\n!");
  EXPECT_EQ(table.GetString(L"STRING_CANCEL"), L"Cancel");
  // The override is stored, but the lookup gives up earlier because no set of texts has the id.
  EXPECT_EQ(table.GetString(L"STRING_EXTRA"), L"");

  // The id stays the same across the load, so getting the file's text back shows that the override
  // is gone.
  table.LoadFromMemory("STRING_CONFIRM = CONFIRM\n");
  EXPECT_EQ(table.GetString(L"STRING_CONFIRM"), L"CONFIRM");
  // An empty list answers false and still publishes an empty table, as the next check shows.
  EXPECT_FALSE(table.ParseLines({}));
  EXPECT_EQ(table.GetString(L"STRING_CONFIRM"), L"");
}

TEST_F(LanguageTableTest, LoadsFromThePackageOrTheFolder) {
  std::filesystem::create_directories(dir_.path() / "resources" / "lang");
  WriteFile("resources/lang/ja.ini", "STRING_CONFIRM = \xE7\xA2\xBA\xE8\xAA\x8D\n");
  const auto zip_path = dir_.path() / "resources.zip";
  // The package holds just the English file and the folder just the Japanese one, so each result
  // shows which source was asked.
  ASSERT_TRUE(zip_fixture::Write(
      zip_path, {zip_fixture::Entry("resources/lang/en.ini", "STRING_CONFIRM = Confirm\n")}));
  auto package = ui::ZipArchive::OpenFile(zip_path.wstring(), "");
  ASSERT_TRUE(package);

  LanguageTable table;
  // The root's backslash has to become a slash to match the entry name "resources/lang/en.ini".
  EXPECT_TRUE(ui::LoadLanguageFile(table, package.get(), L"resources\\", L"en"));
  EXPECT_EQ(table.GetString(L"STRING_CONFIRM"), L"Confirm");
  // With a package given, the disk is not tried, and the failed load also removes the English text
  // loaded before.
  EXPECT_FALSE(ui::LoadLanguageFile(table, package.get(), L"resources\\", L"ja"));
  EXPECT_EQ(table.GetString(L"STRING_CONFIRM"), L"");

  const std::string root = dir_.dir() + "resources/";
  // No English file lies beside this one; that costs a warning, not the load.
  EXPECT_TRUE(ui::LoadLanguageFile(table, nullptr, std::wstring(root.begin(), root.end()), L"ja"));
  EXPECT_EQ(table.GetString(L"STRING_CONFIRM"), L"\u78BA\u8A8D");
}

// Packages come from servers and a translation may lag behind: an id the file lacks shows the
// English text, and the gap is logged once per id and load, not at every repaint.
TEST_F(LanguageTableTest, AnIdTheFileLacksShowsTheEnglishTextLoggedOnce) {
  std::mutex mutex;
  std::vector<std::string> lines;
  base::SetLogSinkForTesting([&](base::LogLevel, const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  });
  auto logged = [&](const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex);
    int count = 0;
    // The comparison adds 1 for each line that names the id, however often the line does so.
    for (const std::string& line : lines) count += line.find(id) != std::string::npos;
    return count;
  };

  // In the file the escape in STRING_NEW is two characters, so the fallback's texts are seen to be
  // unescaped as well.
  const std::string english =
      "STRING_CONFIRM = Confirm\nSTRING_CANCEL = Cancel\nSTRING_NEW = New text\\nline\n";
  const std::string japanese = "STRING_CONFIRM = \xE7\xA2\xBA\xE8\xAA\x8D\n";
  const auto zip_path = dir_.path() / "resources.zip";
  ASSERT_TRUE(
      zip_fixture::Write(zip_path, {zip_fixture::Entry("resources/lang/en.ini", english),
                                    zip_fixture::Entry("resources/lang/ja.ini", japanese)}));
  auto package = ui::ZipArchive::OpenFile(zip_path.wstring(), "");
  ASSERT_TRUE(package);
  std::filesystem::create_directories(dir_.path() / "resources" / "lang");
  WriteFile("resources/lang/en.ini", english);
  WriteFile("resources/lang/ja.ini", japanese);
  const std::string folder = dir_.dir() + "resources/";

  struct Source {
    const char* name;
    ui::ZipArchive* package;
    std::wstring root;
  };
  // The same checks run on both sources; the folder's root needs its trailing slash because the
  // loader adds none.
  const Source sources[] = {{"package", package.get(), L"resources\\"},
                            {"folder", nullptr, std::wstring(folder.begin(), folder.end())}};
  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    {
      std::lock_guard<std::mutex> lock(mutex);
      // The counts below are exact, so lines from the previous source must not be left in.
      lines.clear();
    }
    LanguageTable table;
    ASSERT_TRUE(ui::LoadLanguageFile(table, source.package, source.root, L"ja"));
    EXPECT_EQ(table.GetString(L"STRING_CONFIRM"), L"\u78BA\u8A8D");
    // Three rounds of lookups against one expected log line for each id.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(table.GetString(L"STRING_CANCEL"), L"Cancel");
      EXPECT_EQ(table.GetString(L"STRING_NEW"), L"New text\nline");
    }
    EXPECT_EQ(table.GetString(L"STRING_UNKNOWN"), L"");
    EXPECT_EQ(logged("STRING_CANCEL"), 1);
    EXPECT_EQ(logged("STRING_NEW"), 1);
    EXPECT_EQ(logged("STRING_CONFIRM"), 0);
    // STRING_CONFIRM is in the loaded file and STRING_UNKNOWN in no file; neither reaches the log.
    EXPECT_EQ(logged("STRING_UNKNOWN"), 0);

    // The channel's override of a fallback id holds, and does not log the id again.
    table.SetOverride(L"STRING_CANCEL", L"Back");
    EXPECT_EQ(table.GetString(L"STRING_CANCEL"), L"Back");
    // The override publishes a copy of the table that shares the log of missing ids, so the count
    // stays at 1.
    EXPECT_EQ(logged("STRING_CANCEL"), 1);

    // A new load is a new file: its gaps are logged afresh.
    ASSERT_TRUE(ui::LoadLanguageFile(table, source.package, source.root, L"ja"));
    EXPECT_EQ(table.GetString(L"STRING_CANCEL"), L"Cancel");
    // The lines were not cleared, so this is the one from the first load plus one from the second.
    EXPECT_EQ(logged("STRING_CANCEL"), 2);

    // The English file itself has no fallback to log about.
    ASSERT_TRUE(ui::LoadLanguageFile(table, source.package, source.root, L"en"));
    EXPECT_EQ(table.GetString(L"STRING_CANCEL"), L"Cancel");
    // The id is now among the loaded file's own texts, so the fallback is not consulted and the
    // count does not move.
    EXPECT_EQ(logged("STRING_CANCEL"), 2);
  }
  // The sink refers to locals of this test, so it has to be gone before they are.
  base::SetLogSinkForTesting({});
}

// A package's English file can be damaged too, and for an English player it is the loaded file
// itself: the program's own English texts stand in for every id both lack, logged once per load.
TEST_F(LanguageTableTest, DamagedEnglishFileFallsBackOnTheBuiltInTexts) {
  std::vector<std::string> lines;
  base::SetLogSinkForTesting(
      [&](base::LogLevel, const std::string& line) { lines.push_back(line); });
  const std::string builtIn = "STRING_GAME_TITLE = Quellmarch\nSTRING_CONFIRM = Confirm\n";
  // Cut off after its first line, as a short download leaves it.
  const std::string damaged = "STRING_CONFIRM = OK\nSTRING_GAME_TI";
  const auto zip_path = dir_.path() / "resources.zip";
  // Both files hold the same cut bytes. The broken last line has no "=" and is skipped, which
  // leaves STRING_GAME_TITLE to the built-in texts.
  ASSERT_TRUE(zip_fixture::Write(zip_path, {zip_fixture::Entry("resources/lang/en.ini", damaged),
                                            zip_fixture::Entry("resources/lang/ja.ini", damaged)}));
  auto package = ui::ZipArchive::OpenFile(zip_path.wstring(), "");
  ASSERT_TRUE(package);
  // For "en" the fallback is empty, for "ja" it is the damaged English file; both ways must end at
  // the built-in texts.
  for (const wchar_t* language : {L"en", L"ja"}) {
    // Both codes are two letters long, hence the fixed end.
    SCOPED_TRACE(std::string(language, language + 2));
    lines.clear();
    LanguageTable table;
    // Set before the load, which must not wipe it.
    table.SetBuiltInEnglish(builtIn);
    ASSERT_TRUE(ui::LoadLanguageFile(table, package.get(), L"resources/", language));
    // The file's "OK" wins over the built-in "Confirm".
    EXPECT_EQ(table.GetString(L"STRING_CONFIRM"), L"OK");
    EXPECT_EQ(table.GetString(L"STRING_GAME_TITLE"), L"Quellmarch");
    EXPECT_EQ(table.GetString(L"STRING_GAME_TITLE"), L"Quellmarch");
    int logged = 0;
    for (const std::string& line : lines)
      logged += line.find("STRING_GAME_TITLE") != std::string::npos;
    // Counted before Clear, which starts a new log of missing ids, so the lookup after it would
    // add another line.
    EXPECT_EQ(logged, 1);
    // The built-in texts outlive a load.
    table.Clear();
    EXPECT_EQ(table.GetString(L"STRING_GAME_TITLE"), L"Quellmarch");
  }
  base::SetLogSinkForTesting({});
}

}  // namespace
