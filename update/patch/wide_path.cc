/*
 * Converts a wide string to UTF-8 one character at a time, turning each backslash into a slash
 * before it is encoded.
 */
#include "update/patch/wide_path.h"

namespace {

void AppendUtf8(char32_t c, std::string* out) {
  // Surrogates and values past the Unicode range have no valid UTF-8 form, so each one becomes
  // U+FFFD.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 gives 0xC3 0xA9: its upper bits are 3, its low six bits 0x29.
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::filesystem::path WidePathToFs(const std::wstring& path) {
  std::string utf8;
  utf8.reserve(path.size());
  for (wchar_t c : path) AppendUtf8(c == L'\\' ? U'/' : static_cast<char32_t>(c), &utf8);
  return std::filesystem::path(utf8);
}
