/*
 * Converts text between UTF-8, UTF-16 and wide strings that hold one code point per wchar_t.
 * Malformed input doesn't stop a conversion: the bad part becomes U+FFFD and the rest is still
 * converted. The overloads for C strings and for returned values lead to the same two UTF-8 loops,
 * and the code page functions add only a check in front of them.
 */
#include "base/strings/string_util.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the sequence a lead byte announces, and the range its second byte must lie in, so
// that overlong forms, surrogates and values above U+10FFFF are rejected at the second byte.
struct LeadInfo {
  // 0 marks a byte that can't start a sequence.
  int length;
  unsigned char second_min;
  unsigned char second_max;
};

// The narrowed second bytes do the rejecting: after E0 anything below A0 would be overlong, after
// ED anything above 9F a surrogate, after F4 anything above 8F beyond U+10FFFF. C0, C1 and F5 to
// FF fall through to length 0.
LeadInfo ClassifyLead(unsigned char b) {
  if (b < 0x80) return {1, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};  // continuation byte or a byte never valid as a lead
}

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Both accepted code pages are treated as UTF-8.
bool IsSupportedCodePage(unsigned code_page) {
  return code_page == kCodePageUtf8 || code_page == kCodePageAcp;
}

}  // namespace

// Surrogates and values beyond Unicode are replaced first, so the output is valid UTF-8 for
// whatever value comes in. U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(char32_t c, std::string& out) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool Utf8ToWide(std::string_view text, std::wstring& out) {
  out.clear();
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    const LeadInfo lead = ClassifyLead(b);
    if (lead.length == 1) {
      out.push_back(static_cast<wchar_t>(b));
      ++i;
      continue;
    }
    if (lead.length == 0) {
      out.push_back(static_cast<wchar_t>(kReplacement));
      ++i;
      continue;
    }
    // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and
    // 4.
    char32_t c = b & (0xFF >> (lead.length + 1));
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 1; k < lead.length; ++k, ++j) {
      const unsigned char lo = k == 1 ? lead.second_min : 0x80;
      const unsigned char hi = k == 1 ? lead.second_max : 0xBF;
      // A sequence cut off by the end of the text fails here too. For E2 82 41 the loop stops at
      // 41, so the result is U+FFFD followed by "A".
      if (j >= n || p[j] < lo || p[j] > hi) {
        ok = false;
        break;
      }
      c = (c << 6) | (p[j] & 0x3F);
    }
    // A broken sequence costs one U+FFFD for the valid prefix read so far; the byte that broke
    // it is looked at again as a possible lead.
    out.push_back(static_cast<wchar_t>(ok ? c : kReplacement));
    i = j;
  }
  return true;
}

std::wstring Utf8ToWide(std::string_view text) {
  std::wstring out;
  Utf8ToWide(text, out);
  return out;
}

bool Utf8ToWide(const char* text, std::wstring& out) {
  // A string_view must not be built from a null pointer, so null counts as empty text.
  return Utf8ToWide(text ? std::string_view(text) : std::string_view(), out);
}

std::wstring Utf8ToWide(const char* text) {
  return Utf8ToWide(text ? std::string_view(text) : std::string_view());
}

bool WideToUtf8(std::wstring_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char32_t>(static_cast<std::uint32_t>(text[i]));
    if (IsHighSurrogate(c) && i + 1 < text.size()) {
      const char32_t next = static_cast<char32_t>(static_cast<std::uint32_t>(text[i + 1]));
      if (IsLowSurrogate(next)) {
        // Wide text may still carry UTF-16 pairs, which are joined here: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = U+1F600. A lone half goes on to AppendUtf8 and becomes U+FFFD.
        c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(c, out);
  }
  return true;
}

std::wstring Utf16ToWide(std::u16string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    // The length test comes first, so a high half at the very end isn't paired with a unit past
    // the text and falls to the replacement branch.
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      out.push_back(
          static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      out.push_back(static_cast<wchar_t>(kReplacement));
    } else {
      out.push_back(static_cast<wchar_t>(unit));
    }
  }
  return out;
}

std::u16string WideToUtf16(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t wide : text) {
    char32_t c = static_cast<char32_t>(wide);
    // Each wide character is judged alone, so surrogate halves are replaced here, not joined as in
    // WideToUtf8.
    if (c > 0x10FFFF || IsHighSurrogate(c) || IsLowSurrogate(c)) c = kReplacement;
    if (c >= 0x10000) {
      // The 20 bits above 0x10000 are split in two: U+1F600 leaves 0xF600, whose upper ten bits
      // give D83D and lower ten DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  WideToUtf8(text, out);
  return out;
}

bool WideToUtf8(const wchar_t* text, std::string& out) {
  return WideToUtf8(text ? std::wstring_view(text) : std::wstring_view(), out);
}

std::string WideToUtf8(const wchar_t* text) {
  return WideToUtf8(text ? std::wstring_view(text) : std::wstring_view());
}

bool MultiByteToWide(std::string_view text, std::wstring& out, unsigned code_page) {
  // Cleared before the check, so an unsupported code page leaves an empty result and not an old
  // one.
  out.clear();
  if (!IsSupportedCodePage(code_page)) return false;
  return Utf8ToWide(text, out);
}

bool WideToMultiByte(std::wstring_view text, std::string& out, unsigned code_page) {
  out.clear();
  if (!IsSupportedCodePage(code_page)) return false;
  return WideToUtf8(text, out);
}

std::string ToFsPath(std::wstring_view path) {
  std::string out = WideToUtf8(path);
  for (char& c : out) {
    // Safe to do byte by byte, since the bytes of a multi-byte UTF-8 character are all 0x80 or
    // above and can't equal a backslash.
    if (c == '\\') c = '/';
  }
  return out;
}
