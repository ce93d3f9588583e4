#pragma once

#include <string>
#include <vector>

// Splits text at every occurrence of delimiter: "a__b" gives a, "" and b; "a_" gives only a; "_a"
// gives "" and a; "abc" gives abc. Returns the number of parts; 0 for an empty text.
int SplitString(const std::string& text, char delimiter, std::vector<std::string>& parts);
int SplitString(const std::wstring& text, wchar_t delimiter, std::vector<std::wstring>& parts);

// Reads a version string of three fields joined by '_' (10077_3_5). The outputs come in comparison
// order: first field, third field, second field. Each field is a base-10 integer after optional
// white space and sign, with trailing characters ignored. All three outputs are 0 on failure, which
// is any count of fields other than three or a field without digits or outside the int range.
bool ParseVersionString(const std::string& text, int& first, int& third, int& second);

// "hh:mm:ss" of a number of seconds; hours are not capped (100 hours give three digits). Negative
// counts are shown as 00:00:00.
std::wstring FormatHms(long long seconds);
