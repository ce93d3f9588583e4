/*
 * Two parallel tables turn a language index into its code and the string id of its name: index 6
 * gives "fr" and "STRING_LANG_FRENCH".
 */
#include "Launcher/model/language_codes.h"

// Position is the index, so a reordering must be repeated in kLanguageNameIds and
// kLanguageComboOrder; a left-out last entry would be null.
const char* const kLanguageCodes[kLanguageCount] = {"en",    "zh_CN", "ja", "ko", "zh_TW", "vi",
                                                    "fr",    "id",    "it", "es", "tr",    "th",
                                                    "pt_BR", "ar",    "ru", "de", "pl",    "ms"};

const char* const kLanguageNameIds[kLanguageCount] = {
    "STRING_LANG_ENGLAND",   "STRING_LANG_CHINA",      "STRING_LANG_JAPANESE",
    "STRING_LANG_KOREAN",    "STRING_LANG_TAIWAN",     "STRING_LANG_VIETNAMESE",
    "STRING_LANG_FRENCH",    "STRING_LANG_INDONESIAN", "STRING_LANG_ITALIAN",
    "STRING_LANG_SPAISH",    "STRING_LANG_TURKIC",     "STRING_LANG_THAI",
    "STRING_LANG_PORTGUESE", "STRING_LANG_ARABIC",     "STRING_LANG_RUSSIAN",
    "STRING_LANG_GERMAN",    "STRING_LANG_POLISH",     "STRING_LANG_MALAY"};

std::string LanguageCodeOf(int languageType) {
  // Without this, -1 or 18 would read outside the table.
  if (languageType < 0 || languageType >= kLanguageCount) return "en";
  return kLanguageCodes[languageType];
}
