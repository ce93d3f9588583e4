#include "ui/render/image_description.h"

#include <climits>
#include <cstdint>
#include <optional>

#include "base/strings/dpi_manager.h"

namespace ui {

namespace {

bool IsBlank(wchar_t c) { return c <= 32; }

// A decimal integer at `pos` (leading blanks and a sign allowed). Sets `overflow` when the
// digits do not fit an int.
std::optional<int> ReadInt(std::wstring_view s, size_t& pos, bool& overflow) {
  while (pos < s.size() && IsBlank(s[pos])) ++pos;
  bool negative = false;
  if (pos < s.size() && (s[pos] == L'-' || s[pos] == L'+')) negative = s[pos++] == L'-';
  size_t start = pos;
  int64_t value = 0;
  while (pos < s.size() && s[pos] >= L'0' && s[pos] <= L'9') {
    value = value * 10 + (s[pos++] - L'0');
    if (value > int64_t(INT_MAX) + 1) overflow = true, value = int64_t(INT_MAX) + 1;
  }
  if (pos == start) return std::nullopt;
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) {
    overflow = true;
    return std::nullopt;
  }
  return static_cast<int>(value);
}

// Up to four integers, each followed by exactly one separator character. Returns false (and
// changes nothing) on overflow; otherwise the numbers read replace the first fields.
bool ReadRect(std::wstring_view s, UiRect& rect) {
  int* fields[4] = {&rect.left, &rect.top, &rect.right, &rect.bottom};
  int values[4];
  int count = 0;
  bool overflow = false;
  size_t pos = 0;
  while (count < 4) {
    std::optional<int> v = ReadInt(s, pos, overflow);
    if (overflow) return false;
    if (!v) break;
    values[count++] = *v;
    if (pos >= s.size()) break;
    ++pos;  // the separator
  }
  for (int i = 0; i < count; ++i) *fields[i] = values[i];
  return count > 0;
}

}  // namespace

void ImageSpec::Parse(std::wstring_view s) {
  bool scale_dest = true;
  size_t pos = 0;
  while (pos < s.size()) {
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
    if (pos >= s.size()) break;
    size_t key_start = pos;
    while (pos < s.size() && s[pos] != L'=' && !IsBlank(s[pos])) ++pos;
    std::wstring_view key = s.substr(key_start, pos - key_start);
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
    if (pos >= s.size() || s[pos] != L'=') return;
    ++pos;
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
    if (pos >= s.size() || s[pos] != L'\'') return;
    ++pos;
    size_t close = s.find(L'\'', pos);
    if (close == std::wstring_view::npos) return;  // unterminated: this pair is not applied
    std::wstring_view value = s.substr(pos, close - pos);
    pos = close + 1;

    if (!value.empty()) {
      if (key == L"file" || key == L"res") {
        file.assign(value);
      } else if (key == L"destscale") {
        scale_dest = value == L"true";
      } else if (key == L"dest") {
        UiRect r = dest;
        if (ReadRect(value, r)) {
          // Only a complete rectangle is scaled: -1 marks "the whole control" and must stay.
          bool complete = r.left != -1 && r.top != -1 && r.right != -1 && r.bottom != -1;
          if (scale_dest && complete) DpiManager::Instance().ScaleRect(r);
          dest = r;
        }
      } else if (key == L"source") {
        ReadRect(value, source);
      } else if (key == L"corner") {
        ReadRect(value, corner);
      } else if (key == L"fade") {
        size_t at = 0;
        bool overflow = false;
        std::optional<int> v = ReadInt(value, at, overflow);
        if (overflow) v = value.find(L'-') == std::wstring_view::npos ? 255 : 0;
        if (v) fade = static_cast<uint8_t>(*v < 0 ? 0 : (*v > 255 ? 255 : *v));
      } else if (key == L"xtiled") {
        xtiled = value == L"true";
      } else if (key == L"ytiled") {
        ytiled = value == L"true";
      } else if (key == L"playcount") {
        size_t at = 0;
        bool overflow = false;
        std::optional<int> v = ReadInt(value, at, overflow);
        if (v && !overflow) playcount = *v;
      }
    }
    // Pairs are separated by a blank; anything else ends the description.
    if (pos >= s.size() || s[pos] != L' ') return;
    ++pos;
  }
}

}  // namespace ui
