/*
 * Checks the two steps that turn a POSIX locale name into a launcher language: name to Windows
 * LCID, then LCID to a language index and its code. Names without a known locale give 1033, and
 * LCIDs outside the table give English. A last test covers which environment variable supplies the
 * name.
 */
#include "Launcher/app/locale_language.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ostream>

#include "Launcher/model/language_codes.h"
#include "testing/test_names.h"

namespace {

struct LocaleCase {
  const char* locale;
  int lcid;
  const char* code;
};

// gtest prints a failing parameter through this; without it the struct would appear as raw bytes.
void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.locale; }

class LocaleLanguageTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleLanguageTest, LocaleToLcidToLanguage) {
  const LocaleCase& c = GetParam();
  EXPECT_EQ(LcidFromLocaleName(c.locale), c.lcid) << c.locale;
  // Starts from the expected LCID, not the first step's result, so each step fails on its own:
  // es_US must give 21514 and still end as "en".
  EXPECT_EQ(LanguageCodeOf(LanguageIndexFromLcid(c.lcid)), c.code) << c.locale;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocaleLanguageTest,
    ::testing::Values(LocaleCase{"ja_JP.UTF-8", 1041, "ja"}, LocaleCase{"ko_KR.UTF-8", 1042, "ko"},
                      LocaleCase{"zh_CN.UTF-8", 2052, "zh_CN"},
                      // Singapore Chinese is listed with the traditional group.
                      LocaleCase{"zh_SG", 4100, "zh_TW"}, LocaleCase{"zh_HK.UTF-8", 3076, "zh_TW"},
                      LocaleCase{"de_AT.UTF-8@euro", 3079, "de"}, LocaleCase{"es_AR", 11274, "es"},
                      // US Spanish is not in the table.
                      LocaleCase{"es_US.UTF-8", 21514, "en"},
                      // Saudi Arabic (1025) and Tunisian Arabic (7169) are not in the table.
                      LocaleCase{"ar_SA.UTF-8", 1025, "en"}, LocaleCase{"ar_TN", 7169, "en"},
                      LocaleCase{"ar_EG.UTF-8", 3073, "ar"}, LocaleCase{"pt_BR", 1046, "pt_BR"},
                      LocaleCase{"pt_PT", 2070, "pt_BR"}, LocaleCase{"ms_MY", 1086, "ms"},
                      LocaleCase{"th_TH.UTF-8", 1054, "th"}, LocaleCase{"tr", 1055, "tr"},
                      LocaleCase{"fr_CA", 3084, "en"}, LocaleCase{"ru_UA", 1049, "ru"},
                      LocaleCase{"C", 1033, "en"}, LocaleCase{"POSIX", 1033, "en"},
                      LocaleCase{"", 1033, "en"}, LocaleCase{"xx_YY", 1033, "en"}),
    [](const auto& info) { return testing_support::TestNameOf(info.param.locale); });

TEST(LocaleLanguageTest, TableLcidsWithoutLocaleName) {
  // An LCID's upper bits hold a sort order: 133124 is 2 * 65536 + 2052, and 2052 is zh_CN above.
  EXPECT_EQ(LanguageIndexFromLcid(133124), 1);
  EXPECT_EQ(LanguageIndexFromLcid(197636), 4);
  EXPECT_EQ(LanguageIndexFromLcid(66567), 15);
  EXPECT_EQ(LanguageIndexFromLcid(0), 0);
}

TEST(LocaleLanguageTest, LcAllWinsOverLang) {
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(UserLocaleName(), "ja_JP.UTF-8");
  unsetenv("LC_ALL");
  // An inherited LC_MESSAGES ranks above LANG in POSIX and could hide the value expected next.
  unsetenv("LC_MESSAGES");
  EXPECT_EQ(UserLocaleName(), "de_DE.UTF-8");
  unsetenv("LANG");
  EXPECT_EQ(UserLocaleName(), "");
}

}  // namespace
