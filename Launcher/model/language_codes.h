#pragma once

#include <string>

// The 18 interface languages, indexed by LauncherSettings::languageType.
inline constexpr int kLanguageCount = 18;
extern const char* const kLanguageCodes[kLanguageCount];
extern const char* const kLanguageNameIds[kLanguageCount];

// The code of a language index; "en" for an index outside 0 to 17.
std::string LanguageCodeOf(int languageType);
