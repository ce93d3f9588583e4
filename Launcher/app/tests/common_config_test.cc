/*
 * Writes small JSON configurations into a test folder, has LauncherModel load them, and checks the
 * titles, links and link buttons the model holds afterwards. The cases cover which file is read,
 * which language's value is picked, what happens to incomplete entries, and how configured texts
 * replace those in the process-wide language table. That last case needs a language file loaded
 * before the configuration.
 */
#include <gtest/gtest.h>

#include <string>

#include "Launcher/app/resource_package.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/model/tests/model_fixture.h"
#include "ui/core/global_manager.h"
#include "ui/resource/language_table.h"

namespace {

// Both paths follow from the resource base "resources/" and the theme "themes/default" given to
// Startup in SetUp; changing one side alone would leave the files unfound.
constexpr char kChannelFile[] = "resources/themes/default/common_config_CHANNEL_JP.json";
constexpr char kGeneralFile[] = "resources/themes/default/common_config.json";

// The common configuration read from the resource folders (no package open), for a model whose
// language is Japanese.
class CommonConfigTest : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    ui::GlobalManager::CloseResourceZip();
    ui::GlobalManager::Startup(L"resources/", nullptr, L"themes/default", L"ja");
    model_.settings.languageCode = "ja";
  }

  LauncherModel model_;
};

// The files are not merged: the general file's Privacy link is absent from the result although the
// channel file has none of its own.
TEST_F(CommonConfigTest, ChannelFileWinsEvenWhenItLacksMembers) {
  Write(kChannelFile, R"({"Titles": {"ja": {"title_main": "メイン", "title_sub": "サブ"}}})");
  Write(kGeneralFile, R"({"Privacy": "https://general/privacy"})");
  ASSERT_TRUE(model_.LoadCommonConfig());
  EXPECT_EQ(model_.titles.at("title_main"), L"メイン");
  EXPECT_EQ(model_.titles.at("title_sub"), L"サブ");
  EXPECT_TRUE(model_.links.empty());
}

// Covers a missing file first, then one that does not parse. The values set beforehand show that a
// failed load neither clears nor half-fills the model.
TEST_F(CommonConfigTest, WithoutReadableConfigurationNothingChanges) {
  model_.titles["title_main"] = L"old";
  model_.links["Privacy"] = "https://old";
  EXPECT_FALSE(model_.LoadCommonConfig());
  Write(kGeneralFile, "{ not json");
  EXPECT_FALSE(model_.LoadCommonConfig());
  EXPECT_EQ(model_.titles.at("title_main"), L"old");
  EXPECT_EQ(model_.links.at("Privacy"), "https://old");
}

// Titles has no "ja", so "en" is taken and "fr" is passed over. Service has both and gives the
// Japanese address. Privacy is a plain string and is used for any language. A title missing from
// the chosen language gets no entry at all, not an empty one.
TEST_F(CommonConfigTest, LanguageFallsBackToEnglishThenToThePlainValue) {
  Write(kGeneralFile, R"({
    "Titles": {"en": {"title_main": "Main"}, "fr": {"title_main": "Principal"}},
    "Privacy": "https://privacy",
    "Service": {"ja": "https://ja/service", "en": "https://en/service"}
  })");
  ASSERT_TRUE(model_.LoadCommonConfig());
  EXPECT_EQ(model_.titles.at("title_main"), L"Main");
  EXPECT_EQ(model_.titles.count("title_sub"), 0u);
  EXPECT_EQ(model_.links.at("Privacy"), "https://privacy");
  EXPECT_EQ(model_.links.at("Service"), "https://ja/service");
}

// An entry in a list is named after its member and its own name, as in "Forum_news"; a single
// object, as FAQ, keeps the member's name. FAQ also shows images placed outside the language part,
// with the English part standing in for the missing Japanese one.
TEST_F(CommonConfigTest, LinkButtonsNeedBothImages) {
  Write(kGeneralFile, R"({
    "Forum": {"ja": [
      {"name": "news", "url": "https://news", "NormalImage": "n.png", "HotImage": "n_hot.png",
       "Tooltips": "ニュース"},
      {"name": "broken", "url": "https://broken", "NormalImage": "b.png"},
      {"name": "wiki", "url": "https://wiki", "NormalImage": "w.png", "HotImage": "w_hot.png"}
    ]},
    "FAQ": {"NormalImage": "f.png", "HotImage": "f_hot.png",
            "en": {"url": "https://faq", "Tooltips": "FAQ"}}
  })");
  ASSERT_TRUE(model_.LoadCommonConfig());
  ASSERT_EQ(model_.jumpLinks.size(), 3u);
  EXPECT_EQ(model_.jumpLinks[0].linkName, "Forum_news");
  EXPECT_EQ(model_.jumpLinks[0].tooltips, "ニュース");
  // "wiki" is third in the list but second here: "broken" has no HotImage and is dropped without
  // leaving a gap, from the links too.
  EXPECT_EQ(model_.jumpLinks[1].linkName, "Forum_wiki");
  // An absent member is empty, never the value of the entry before it.
  EXPECT_EQ(model_.jumpLinks[1].tooltips, "");
  EXPECT_EQ(model_.jumpLinks[2].linkName, "FAQ");
  EXPECT_EQ(model_.links.count("Forum_broken"), 0u);
  EXPECT_EQ(model_.links.at("Forum_wiki"), "https://wiki");
  EXPECT_EQ(model_.links.at("FAQ"), "https://faq");
}

// The member name appears twice on purpose. The second list replaces the first whole, so "first"
// is never applied, and the number 5 is no text and leaves the language file's value in place.
TEST_F(CommonConfigTest, LastOverwriteStringsMemberWinsForKnownIds) {
  Write("resources/lang/ja.ini", "STRING_CONFIRM = 確認\nSTRING_CANCEL = キャンセル\n");
  // Has to come before LoadCommonConfig: an override takes effect only for an id the table already
  // has, which is why STRING_UNKNOWN stays empty.
  ASSERT_TRUE(LoadLanguageStrings(L"ja"));
  Write(kGeneralFile, R"({
    "OverwriteStrings": [{"key": "STRING_CONFIRM", "value": "first"}],
    "OverwriteStrings": [{"key": "STRING_CANCEL", "value": "やめる"},
                         {"key": "STRING_UNKNOWN", "value": "x"},
                         {"key": "STRING_CONFIRM", "value": 5}]
  })");
  ASSERT_TRUE(model_.LoadCommonConfig());
  const ui::LanguageTable& table = ui::LanguageTable::Instance();
  EXPECT_EQ(table.GetString(L"STRING_CONFIRM"), L"確認");
  EXPECT_EQ(table.GetString(L"STRING_CANCEL"), L"やめる");
  EXPECT_EQ(table.GetString(L"STRING_UNKNOWN"), L"");
}

}  // namespace
