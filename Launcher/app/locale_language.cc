/*
 * Turns the user's POSIX locale into an index of the launcher's language table in three steps:
 * environment to locale name, name to LCID, LCID to index. The model's first run chains the three
 * calls and stores the result in its settings. No step reports an error: an unset or unknown
 * locale passes through as an empty string, then 1033, then 0.
 */
#include "Launcher/app/locale_language.h"

#include <cstdlib>
#include <map>

std::string UserLocaleName() {
  // The order follows POSIX precedence: LC_ALL overrides the category variable, and LANG is the
  // fallback. A variable that is set but empty counts as unset.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

int LcidFromLocaleName(const std::string& locale) {
  // language_TERRITORY -> LCID, and a bare language -> its main LCID.
  static const std::map<std::string, int> kLcids = {
      {"en", 1033},     {"en_US", 1033},  {"en_GB", 2057},  {"en_AU", 3081},  {"en_CA", 4105},
      {"zh", 2052},     {"zh_CN", 2052},  {"zh_SG", 4100},  {"zh_TW", 1028},  {"zh_HK", 3076},
      {"zh_MO", 5124},  {"ja", 1041},     {"ja_JP", 1041},  {"ko", 1042},     {"ko_KR", 1042},
      {"vi", 1066},     {"vi_VN", 1066},  {"fr", 1036},     {"fr_FR", 1036},  {"fr_BE", 2060},
      {"fr_CA", 3084},  {"fr_CH", 4108},  {"id", 1057},     {"id_ID", 1057},  {"it", 1040},
      {"it_IT", 1040},  {"it_CH", 2064},  {"es", 3082},     {"es_ES", 3082},  {"es_MX", 2058},
      {"es_GT", 4106},  {"es_CR", 5130},  {"es_PA", 6154},  {"es_DO", 7178},  {"es_VE", 8202},
      {"es_CO", 9226},  {"es_PE", 10250}, {"es_AR", 11274}, {"es_EC", 12298}, {"es_CL", 13322},
      {"es_UY", 14346}, {"es_PY", 15370}, {"es_BO", 16394}, {"es_SV", 17418}, {"es_HN", 18442},
      {"es_NI", 19466}, {"es_PR", 20490}, {"es_US", 21514}, {"tr", 1055},     {"tr_TR", 1055},
      {"th", 1054},     {"th_TH", 1054},  {"pt", 2070},     {"pt_PT", 2070},  {"pt_BR", 1046},
      {"ar", 1025},     {"ar_SA", 1025},  {"ar_IQ", 2049},  {"ar_EG", 3073},  {"ar_LY", 4097},
      {"ar_DZ", 5121},  {"ar_MA", 6145},  {"ar_TN", 7169},  {"ar_OM", 8193},  {"ar_YE", 9217},
      {"ar_SY", 10241}, {"ar_JO", 11265}, {"ar_LB", 12289}, {"ar_KW", 13313}, {"ar_AE", 14337},
      {"ar_BH", 15361}, {"ar_QA", 16385}, {"ru", 1049},     {"ru_RU", 1049},  {"de", 1031},
      {"de_DE", 1031},  {"de_CH", 2055},  {"de_AT", 3079},  {"de_LU", 4103},  {"de_LI", 5127},
      {"pl", 1045},     {"pl_PL", 1045},  {"ms", 1086},     {"ms_MY", 1086},  {"ms_BN", 2110},
  };
  // Without a suffix find_first_of gives npos and the whole name is kept; "de_DE@euro" becomes
  // "de_DE".
  std::string name = locale.substr(0, locale.find_first_of(".@"));
  // The table's keys use underscores, so "pt-BR" must become "pt_BR" to be found.
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  auto it = kLcids.find(name);
  // "en_NZ" is not in the table, so "en" is tried and gives 1033. A name without an underscore,
  // such as "C", is merely looked up twice.
  if (it == kLcids.end()) it = kLcids.find(name.substr(0, name.find('_')));
  return it == kLcids.end() ? 1033 : it->second;
}

// The results are positions in kLanguageCodes, and InitOnUiThread tests for 3 and replaces it with
// 2, so renumbering here must be matched in both places.
int LanguageIndexFromLcid(int lcid) {
  switch (lcid) {
    case 2052:
    case 133124:
      return 1;
    case 1041:
      return 2;
    case 1042:
      return 3;
    // "zh_HK" gives 3076 and lands here beside "zh_TW", while a bare "zh" gives 2052 and index 1.
    case 1028:
    case 3076:
    case 4100:
    case 5124:
    case 197636:
      return 4;
    case 1066:
      return 5;
    case 1036:
      return 6;
    case 1057:
      return 7;
    case 1040:
    case 2064:
      return 8;
    case 1034:
    case 2058:
    case 3082:
    case 4106:
    case 5130:
    case 6154:
    case 7178:
    case 8202:
    case 9226:
    case 10250:
    case 11274:
    case 12298:
    case 13322:
    case 14346:
    case 15370:
    case 16394:
    case 17418:
    case 18442:
    case 19466:
    case 20490:
      return 9;
    case 1055:
      return 10;
    case 1054:
      return 11;
    case 1046:
    case 2070:
      return 12;
    case 2049:
    case 3073:
    case 4097:
    case 5121:
    case 6145:
    case 11265:
    case 12289:
    case 13313:
    case 14337:
    case 15361:
      return 13;
    case 1049:
      return 14;
    case 1031:
    case 2055:
    case 3079:
    case 4103:
    case 5127:
    case 66567:
      return 15;
    case 1045:
      return 16;
    case 1086:
    case 2110:
      return 17;
    // 1033, the fallback of LcidFromLocaleName, is not listed above and ends here.
    default:
      return 0;
  }
}
