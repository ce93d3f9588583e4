#include <gtest/gtest.h>
#include <json/value.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "Launcher/app/command_line_overrides.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/model/tests/model_fixture.h"
#include "Launcher/util/folders.h"
#include "Launcher/util/json_util.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "testing/test_names.h"
#include "ui/core/global_manager.h"

namespace {

// The model's start-up on the UI thread, run in a fresh launcher folder with a chosen locale.
class ModelStartupTest : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    CommandLineOverrides::Reset();
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    // Start-up installs the launcher's fonts for the user: keep them in the test's folder.
    setenv("XDG_DATA_HOME", (dir() + "data").c_str(), 1);
  }
  void TearDown() override {
    CommandLineOverrides::Reset();
    LauncherFolderTest::TearDown();
  }

  Json::Value SavedSettings() {
    Json::Value root;
    std::string errors;
    EXPECT_TRUE(ParseJson(Read("save/EnvConfig.json"), root, errors)) << errors;
    return root;
  }
};

struct FirstRunCase {
  const char* locale;
  int savedType;     // "languageType" written to EnvConfig.json
  int runningType;   // languageType for this run
  const char* code;  // languageCode for this run
};

void PrintTo(const FirstRunCase& c, std::ostream* out) { *out << c.locale; }

class FirstRunLanguageTest : public ModelStartupTest,
                             public ::testing::WithParamInterface<FirstRunCase> {};

TEST_P(FirstRunLanguageTest, LocaleChoosesTheLanguage) {
  const FirstRunCase& c = GetParam();
  setenv("LANG", c.locale, 1);
  LauncherModel model;
  model.InitOnUiThread();
  EXPECT_TRUE(model.settingsCreated);
  EXPECT_TRUE(model.askCloseBehaviour);
  EXPECT_EQ(SavedSettings()["languageType"].asInt(), c.savedType);
  EXPECT_EQ(model.settings.languageType, c.runningType);
  EXPECT_EQ(model.settings.languageCode, c.code);
  EXPECT_EQ(ui::GlobalManager::imageLanguage, L"ja");
  EXPECT_EQ(ui::GlobalManager::channel, L"JP");
}

INSTANTIATE_TEST_SUITE_P(Table, FirstRunLanguageTest,
                         ::testing::Values(FirstRunCase{"ar_SA.UTF-8", 0, 0, "en"},
                                           // Korean is saved as chosen but runs in Japanese.
                                           FirstRunCase{"ko_KR.UTF-8", 3, 2, "ja"},
                                           FirstRunCase{"de_CH.UTF-8", 15, 15, "de"},
                                           FirstRunCase{"C", 0, 0, "en"}),
                         [](const auto& info) {
                           return testing_support::TestNameOf(info.param.locale);
                         });

TEST_F(ModelStartupTest, FirstRunWithoutGameBesideUsesTheDefaultFolder) {
  LauncherModel model;
  model.InitOnUiThread();
  EXPECT_EQ(model.settings.gamePath, GetDefaultInstallDir());
  EXPECT_EQ(SavedSettings()["gamePath"].asString(), WideToUtf8(GetDefaultInstallDir()));
  // A first run also writes the download log.
  EXPECT_FALSE(Read("save/Log.json").empty());
}

struct SavedSettingsCase {
  const char* name;
  const char* file;          // EnvConfig.json
  const wchar_t* override_;  // set_language, null for none
  int runningType;
  const char* code;
};

void PrintTo(const SavedSettingsCase& c, std::ostream* out) { *out << c.name; }

class SavedSettingsTest : public ModelStartupTest,
                          public ::testing::WithParamInterface<SavedSettingsCase> {};

TEST_P(SavedSettingsTest, RunValuesAreNotSaved) {
  const SavedSettingsCase& c = GetParam();
  Write("save/EnvConfig.json", c.file);
  if (c.override_) CommandLineOverrides::language.Assign(c.override_);
  LauncherModel model;
  model.InitOnUiThread();
  EXPECT_FALSE(model.settingsCreated);
  EXPECT_FALSE(model.askCloseBehaviour);
  EXPECT_EQ(model.settings.languageType, c.runningType);
  EXPECT_EQ(model.settings.languageCode, c.code);
  // Nothing decided for this run reaches the file.
  EXPECT_EQ(Read("save/EnvConfig.json"), c.file);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SavedSettingsTest,
    ::testing::Values(
        SavedSettingsCase{"UnknownTypeReadsAsEnglish", R"({"languageType": 25, "gamePath": "/g"})",
                          nullptr, 25, "en"},
        SavedSettingsCase{"KoreanRunsInJapanese", R"({"languageType": 3, "gamePath": "/g"})",
                          nullptr, 2, "ja"},
        SavedSettingsCase{"KoreanOverrideRunsInJapanese",
                          R"({"languageType": 6, "gamePath": "/g"})", L"ko", 2, "ja"},
        SavedSettingsCase{"OverrideInCapitalsIsIgnored", R"({"languageType": 6, "gamePath": "/g"})",
                          L"EN", 6, "fr"},
        SavedSettingsCase{"PortugueseOverride", R"({"languageType": 6, "gamePath": "/g"})",
                          L"pt_BR", 12, "pt_BR"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelStartupTest, EmptyGamePathIsTheDefaultForThisRunOnly) {
  const std::string file = R"({"languageType": 0, "gamePath": ""})";
  Write("save/EnvConfig.json", file);
  LauncherModel model;
  model.InitOnUiThread();
  EXPECT_EQ(model.settings.gamePath, GetDefaultInstallDir());
  EXPECT_EQ(Read("save/EnvConfig.json"), file);
}

TEST_F(ModelStartupTest, AliasesMapServedNamesToLocalNames) {
  LauncherModel model;
  model.InitOnUiThread();
  const FileAliasMap aliases = model.GetFileAliases();
  ASSERT_EQ(aliases.size(), 2u);
  EXPECT_EQ(aliases.at(L"DRUV_Data/Resources/unity_default_resources"),
            L"DRUV_Data/Resources/unity default resources");
}

// How a settings or state file is found damaged on the player's disk.
enum class Damage {
  kFolder,
  kSymlinkLoop,
  kFifo,  // nothing ever writes to it: a reader that opens it plainly waits forever
  kGarbage10MiB,
  kGarbageMode000,
  kTruncated,
  kNotObject,
  kBinary4KiB  // below every size limit, but no text
};

struct DamagedFileCase {
  std::string name;
  const char* file;  // below save/
  Damage damage;
};

void PrintTo(const DamagedFileCase& c, std::ostream* out) { *out << c.name; }

class DamagedFileTest : public ModelStartupTest,
                        public ::testing::WithParamInterface<DamagedFileCase> {
 protected:
  void SetUp() override {
    ModelStartupTest::SetUp();
    base::SetLogSinkForTesting([this](base::LogLevel, const std::string& line) {
      if (line.find(GetParam().file) != std::string::npos) lines_.push_back(line);
    });
  }
  void TearDown() override {
    base::SetLogSinkForTesting({});
    ModelStartupTest::TearDown();
  }

  // Puts the damage in place; what a kept-aside copy must still hold.
  std::string PutDamage(const std::string& path) {
    namespace fs = std::filesystem;
    switch (GetParam().damage) {
      case Damage::kFolder:
        fs::create_directories(path);
        Write(path + "/note.txt", "kept");
        return "";
      case Damage::kSymlinkLoop:
        fs::create_symlink(fs::path(path).filename(), path);
        return "";
      case Damage::kFifo:
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return "";
      case Damage::kGarbage10MiB: {
        std::string bytes(10 * 1024 * 1024, '\0');
        std::mt19937 random(7);
        for (char& c : bytes) c = static_cast<char>(random());
        Write(path, bytes);
        return bytes;
      }
      case Damage::kGarbageMode000:
        Write(path, "\x01\x02 not settings");
        chmod(path.c_str(), 0);
        return "\x01\x02 not settings";
      case Damage::kTruncated:
        Write(path, R"({"languageType": 2, "gamePa)");
        return R"({"languageType": 2, "gamePa)";
      case Damage::kNotObject:
        Write(path, "[1, 2, 3]");
        return "[1, 2, 3]";
      case Damage::kBinary4KiB: {
        std::string bytes(4096, '\0');
        std::mt19937 random(5);
        for (char& c : bytes) c = static_cast<char>(random());
        Write(path, bytes);
        return bytes;
      }
    }
    return "";
  }

  std::vector<std::string> lines_;
};

// Each damaged file is logged once, by name, with what was done; the launcher's own files are
// kept aside and written anew with their defaults, readable again at the next start.
TEST_P(DamagedFileTest, IsLoggedOnceAndNeverLost) {
  namespace fs = std::filesystem;
  const DamagedFileCase& c = GetParam();
  const std::string path = "save/" + std::string(c.file);
  const std::string bytes = PutDamage(path);
  LauncherModel model;
  model.InitOnUiThread();

  ASSERT_EQ(lines_.size(), 1u) << c.file << ": " << ::testing::PrintToString(lines_);
  const std::string& line = lines_[0];
  const std::string file = c.file;
  if (file == "setting.json" || file == "extra_config.txt" || file == "gid.txt") {
    // The publisher's and the installer's files: never touched, only logged. For the server
    // configuration the built-in servers are used and the window says so.
    EXPECT_NE(line.find("left as it is"), std::string::npos) << line;
    EXPECT_EQ(model.gateConfigDamaged, file == "setting.json");
    EXPECT_EQ(model.installPackageType, "");
    EXPECT_EQ(model.gid, "");
    EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".unreadable")));
    return;
  }
  EXPECT_FALSE(model.gateConfigDamaged);
  const std::string aside = path + ".unreadable";
  EXPECT_NE(line.find("kept aside as ./" + aside), std::string::npos) << line;
  // The damaged file is kept as it was.
  ASSERT_TRUE(fs::exists(fs::symlink_status(aside))) << line;
  if (c.damage == Damage::kFolder) {
    EXPECT_EQ(Read(aside + "/note.txt"), "kept");
  }
  if (c.damage == Damage::kSymlinkLoop) {
    EXPECT_TRUE(fs::is_symlink(aside));
  }
  if (c.damage == Damage::kGarbageMode000) chmod(aside.c_str(), 0600);
  if (!bytes.empty()) {
    EXPECT_EQ(Read(aside), bytes);
  }
  // The defaults in its place, as a normal file the next start reads.
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  Json::Value root;
  std::string errors;
  EXPECT_TRUE(ParseJson(Read(path), root, errors)) << errors;
  EXPECT_TRUE(root.isObject());
  lines_.clear();
  LauncherModel again;
  again.InitOnUiThread();
  EXPECT_TRUE(lines_.empty()) << ::testing::PrintToString(lines_);
  EXPECT_FALSE(again.settingsCreated);
}

std::vector<DamagedFileCase> DamagedFileCases() {
  struct Kind {
    const char* name;
    Damage damage;
  };
  const Kind kinds[] = {{"Folder", Damage::kFolder},
                        {"SymlinkLoop", Damage::kSymlinkLoop},
                        {"Fifo", Damage::kFifo},
                        {"Garbage10MiB", Damage::kGarbage10MiB},
                        {"GarbageMode000", Damage::kGarbageMode000},
                        {"Truncated", Damage::kTruncated},
                        {"NotObject", Damage::kNotObject},
                        {"Binary4KiB", Damage::kBinary4KiB}};
  std::vector<DamagedFileCase> cases;
  for (const char* file : {"EnvConfig.json", "Log.json", "setting.json", "extra_config.txt"}) {
    for (const Kind& kind : kinds) {
      if (kind.damage == Damage::kBinary4KiB) continue;  // the garbage cases hold such bytes
      cases.push_back({testing_support::TestNameOf(file) + kind.name, file, kind.damage});
    }
  }
  // "gid.txt" is one short line of text: what is no readable file of a sane size, or no such
  // line, is damage.
  for (const Kind& kind : kinds) {
    if (kind.damage == Damage::kFolder || kind.damage == Damage::kSymlinkLoop ||
        kind.damage == Damage::kFifo || kind.damage == Damage::kGarbage10MiB ||
        kind.damage == Damage::kBinary4KiB) {
      cases.push_back({testing_support::TestNameOf("gid.txt") + kind.name, "gid.txt", kind.damage});
    }
  }
  return cases;
}

// A channel's name is taken as the installer wrote it, line break and all; anything that is not
// one short line of text is refused with one line, and the next place (the game's save folder)
// is tried as for a missing file.
TEST_F(ModelStartupTest, GidIsOneShortLineOfText) {
  struct Case {
    const char* name;
    std::string launcherGid;  // save/gid.txt
    std::string gameGid;      // the game's save/gid.txt, empty for none
    std::string expected;
    int lines;
  };
  const Case cases[] = {
      {"plain", "JAPAN", "", "JAPAN", 0},
      {"with its line break", "JAPAN\r\n", "", "JAPAN\r\n", 0},
      {"non-ASCII", "\xe6\x97\xa5\xe6\x9c\xac", "", "\xe6\x97\xa5\xe6\x9c\xac", 0},
      {"two lines", "JAPAN\nKOREA", "", "", 1},
      {"control byte", std::string("JA\0PAN", 6), "", "", 1},
      {"not UTF-8",
       "JAP\xff\xfe"
       "AN",
       "", "", 1},
      {"too long", std::string(300, 'a'), "", "", 1},
      {"refused, the game's taken", "\x01\x02", "STEAM", "STEAM", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir() + "save");
    std::filesystem::remove_all(dir() + "game");
    Write("save/EnvConfig.json", "{\"gamePath\": \"" + dir() + "game\"}");
    Write("save/gid.txt", c.launcherGid);
    if (!c.gameGid.empty()) Write("game/save/gid.txt", c.gameGid);
    std::vector<std::string> lines;
    base::SetLogSinkForTesting([&](base::LogLevel, const std::string& line) {
      if (line.find("gid.txt") != std::string::npos) lines.push_back(line);
    });
    LauncherModel model;
    model.InitOnUiThread();
    base::SetLogSinkForTesting({});
    EXPECT_EQ(model.gid, c.expected);
    EXPECT_EQ(static_cast<int>(lines.size()), c.lines) << ::testing::PrintToString(lines);
    if (c.lines > 0 && !lines.empty()) {
      EXPECT_NE(lines[0].find("left as it is"), std::string::npos) << lines[0];
    }
    // Never changed by the launcher.
    EXPECT_EQ(Read("save/gid.txt"), c.launcherGid);
  }
}

INSTANTIATE_TEST_SUITE_P(FileTimesDamage, DamagedFileTest, ::testing::ValuesIn(DamagedFileCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
