/*
 * Converts between raw bytes and URL escapes. Both encoders share AppendEncoded, which works byte
 * by byte, so a UTF-8 letter becomes several escapes; the path form merely keeps the slashes out
 * of it. Decoding is a single pass that stops at the first malformed escape.
 */
#include "base/strings/percent_encoding.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kNibbleBits = 4;
constexpr unsigned kNibbleMask = 0xf;

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

void AppendEncoded(std::string_view text, std::string& out) {
  for (const char byte : text) {
    // Where char is signed, a byte above 0x7F would otherwise give a negative table index.
    const auto c = static_cast<unsigned char>(byte);
    if (IsUnreserved(c)) {
      out.push_back(byte);
    } else {
      out.push_back('%');
      out.push_back(kHexDigits[c >> kNibbleBits]);
      out.push_back(kHexDigits[c & kNibbleMask]);
    }
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string PercentEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEncoded(text, out);
  return out;
}

std::string EncodeUrlPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (;;) {
    const size_t slash = path.find('/');
    // Without a slash left, substr takes the whole remainder. Empty segments survive, so "a//b"
    // keeps both slashes.
    AppendEncoded(path.substr(0, slash), out);
    if (slash == std::string_view::npos) return out;
    out.push_back('/');
    path.remove_prefix(slash + 1);
  }
}

bool PercentDecode(std::string_view text, std::string* out) {
  out->clear();
  out->reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<char>(high * 16 + low));
    // Skips the two digits, so decoded output isn't decoded again: "%2541" gives "%41".
    i += 2;
  }
  return true;
}
