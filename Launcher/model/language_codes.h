#pragma once

#include <string>

// The 18 interface languages, indexed by LauncherSettings::languageType.
inline constexpr int kLanguageCount = 18;
extern const char* const kLanguageCodes[kLanguageCount];
extern const char* const kLanguageNameIds[kLanguageCount];

// The rows of the settings window's language drop-down, as language indexes. Korean (index 3)
// keeps its place in the table but is never offered: the drop-down skips it.
inline constexpr int kKoreanLanguage = 3;
inline constexpr int kLanguageComboOrder[kLanguageCount] = {0, 6, 15, 14, 12, 9, 8,  1,  4,
                                                            3, 7, 10, 11, 17, 5, 13, 16, 2};

// The code of a language index; "en" for an index outside 0 to 17.
std::string LanguageCodeOf(int languageType);
