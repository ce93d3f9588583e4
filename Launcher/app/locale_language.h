#pragma once

#include <string>

// The first run picks the interface language from the user's locale. The language table was
// drawn up in Windows locale identifiers (LCIDs), quirks included (Saudi Arabic, 1025, is not in
// it and gets English), so the POSIX locale is first turned into the LCID Windows would report.

// The user's locale name: the first non-empty of LC_ALL, LC_MESSAGES and LANG; empty when none.
std::string UserLocaleName();
// "ja_JP.UTF-8" -> 1041. Codeset and modifier are ignored; a language without a known territory
// takes the language's main LCID; "C", "POSIX", empty and unknown names give 1033 (US English).
int LcidFromLocaleName(const std::string& locale);
// The index into kLanguageCodes that an LCID chooses; 0 ("en") for every LCID not listed.
int LanguageIndexFromLcid(int lcid);
