/*
 * Splits narrow and wide text through one template, reads version strings on top of that split,
 * and formats a number of seconds as a clock text. The version reader fills locals first and
 * copies them to the outputs only after all three fields were read.
 */
#include "Launcher/util/string_split.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace {

template <typename String>
int SplitAny(const String& text, typename String::value_type delimiter,
             std::vector<String>& parts) {
  parts.clear();
  if (text.empty()) return 0;
  size_t pos = 0;
  for (;;) {
    size_t found = text.find(delimiter, pos);
    if (found == String::npos) break;
    parts.push_back(text.substr(pos, found - pos));
    pos = found + 1;
  }
  // For "a_" pos is 2 here, the size of the text, so no empty last part is added.
  if (pos < text.size() || parts.empty()) parts.push_back(text.substr(pos));
  return static_cast<int>(parts.size());
}

// The standard string-to-long reading (leading white space and a sign accepted, characters after
// the digits ignored), but reporting a field without digits instead of failing later.
bool ReadLeadingInt(const std::string& field, int& value) {
  size_t i = 0;
  while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i]))) ++i;
  const char* begin = field.data() + i;
  const char* end = field.data() + field.size();
  // std::from_chars accepts a minus sign but no plus, so the plus is stepped over first.
  if (begin != end && *begin == '+') ++begin;
  auto result = std::from_chars(begin, end, value, 10);
  return result.ec == std::errc();
}

}  // namespace

int SplitString(const std::string& text, char delimiter, std::vector<std::string>& parts) {
  return SplitAny(text, delimiter, parts);
}

int SplitString(const std::wstring& text, wchar_t delimiter, std::vector<std::wstring>& parts) {
  return SplitAny(text, delimiter, parts);
}

bool ParseVersionString(const std::string& text, int& first, int& third, int& second) {
  first = third = second = 0;
  std::vector<std::string> parts;
  // A trailing '_' adds no part, so "1_2_" counts two and fails.
  if (SplitString(text, '_', parts) != 3) return false;
  int a = 0, b = 0, c = 0;
  if (!ReadLeadingInt(parts[0], a) || !ReadLeadingInt(parts[1], b) ||
      !ReadLeadingInt(parts[2], c)) {
    return false;
  }
  // 10077_3_5 gives first 10077, second 3 and third 5.
  first = a;
  second = b;
  third = c;
  return true;
}

std::wstring FormatHms(long long seconds) {
  if (seconds < 0) seconds = 0;
  wchar_t buffer[64];
  // swprintf takes the size in wide characters, not bytes.
  swprintf(buffer, sizeof(buffer) / sizeof(buffer[0]), L"%02lld:%02lld:%02lld", seconds / 3600,
           (seconds / 60) % 60, seconds % 60);
  return buffer;
}
