/*
 * Text meets in UTF-16: UTF-8 input is widened and then encoded by FromWString, and ToString goes
 * back through ToWString. Values that are no valid code point become U+FFFD in either direction.
 */
#include "browser/runtime/cef_string.h"

#include "base/strings/string_util.h"

// UTF-8 goes through the program's own wide conversions; only the wide <-> UTF-16 step is here.

void CefString::FromString(std::string_view utf8) { FromWString(Utf8ToWide(utf8)); }

void CefString::FromWString(std::wstring_view wide) {
  text_.clear();
  text_.reserve(wide.size());
  for (wchar_t c : wide) {
    char32_t cp = static_cast<char32_t>(c);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here: the upper ten bits, 0x3D, give 0xD83D and the lower ten,
      // 0x200, give 0xDE00.
      cp -= 0x10000;
      text_.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      text_.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      text_.push_back(static_cast<char16_t>(cp));
    }
  }
}

std::wstring CefString::ToWString() const {
  std::wstring out;
  out.reserve(text_.size());
  for (std::size_t i = 0; i < text_.size(); ++i) {
    char32_t c = text_[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text_.size() && text_[i + 1] >= 0xDC00 &&
        text_[i + 1] < 0xE000) {
      // The increment consumes the low half, so a pair yields one wide character.
      c = 0x10000 + ((c - 0xD800) << 10) + (text_[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

std::string CefString::ToString() const { return WideToUtf8(ToWString()); }
