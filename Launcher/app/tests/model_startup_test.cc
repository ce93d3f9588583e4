#include <gtest/gtest.h>
#include <json/value.h>
#include <stdlib.h>

#include <ostream>
#include <string>

#include "Launcher/app/command_line_overrides.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/model/tests/model_fixture.h"
#include "Launcher/util/folders.h"
#include "Launcher/util/json_util.h"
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

}  // namespace
