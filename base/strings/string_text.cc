/*
 * Splits, trims and replaces text without keeping any state between calls. One template does the
 * replacing for both character widths, and slash normalising is two of its wide passes run in a
 * fixed order. The trimming functions edit the caller's string and return that same string, so
 * calls can be chained.
 */
#include <cstring>

#include "base/strings/string_util.h"

namespace {

// The blank is 32, above the range, so it needs its own test. Where wchar_t is signed, the lower
// bound keeps negative values from passing as control characters.
bool IsTrimmable(wchar_t c) { return c == L' ' || (c >= 0 && c < 30); }

// In-place replacement on the string's own buffer (at most one growth), left to right without
// overlaps; see ReplaceAll.
template <class CharT>
std::size_t ReplaceAllImpl(std::basic_string_view<CharT> from, std::basic_string_view<CharT> to,
                           std::basic_string<CharT>& text) {
  using View = std::basic_string_view<CharT>;
  using Traits = std::char_traits<CharT>;
  if (from.empty() || text.size() < from.size()) return 0;
  const std::size_t from_len = from.size();
  const std::size_t to_len = to.size();

  // With a replacement no longer than the match, write never passes read, so one forward pass
  // suffices. "aa" to "b" in "aaa": the hit at 0 leaves write 1 and read 2, then the last "a"
  // moves to 1 and the size becomes 2.
  if (to_len <= from_len) {
    std::size_t read = 0;
    std::size_t write = 0;
    std::size_t count = 0;
    CharT* data = text.data();
    for (;;) {
      const std::size_t hit = View(data, text.size()).find(from, read);
      const std::size_t stretch_end = hit == View::npos ? text.size() : hit;
      if (write != read) Traits::move(data + write, data + read, stretch_end - read);
      write += stretch_end - read;
      if (hit == View::npos) break;
      Traits::copy(data + write, to.data(), to_len);
      write += to_len;
      read = hit + from_len;
      ++count;
    }
    text.resize(write);
    return count;
  }

  std::size_t count = 0;
  // Counting first lets the buffer grow once. The steps skip whole matches just as the rebuild
  // does, so both find the same hits.
  for (std::size_t pos = View(text).find(from); pos != View::npos;
       pos = View(text).find(from, pos + from_len)) {
    ++count;
  }
  if (count == 0) return 0;
  const std::size_t old_len = text.size();
  const std::size_t new_len = old_len + count * (to_len - from_len);
  text.resize(new_len);
  CharT* data = text.data();
  // Move the old text to the end, then rebuild from the front: the write position never
  // overtakes text that is still to be read.
  const std::size_t base = new_len - old_len;
  // "a" to "aa" in "aaa" gives new_len 6 and base 3. Each replacement narrows the gap between
  // write and read by one, so it closes only after the third.
  Traits::move(data + base, data, old_len);
  std::size_t read = base;
  std::size_t write = 0;
  for (;;) {
    const std::size_t hit = View(data, new_len).find(from, read);
    const std::size_t stretch_end = hit == View::npos ? new_len : hit;
    Traits::move(data + write, data + read, stretch_end - read);
    write += stretch_end - read;
    if (hit == View::npos) break;
    Traits::copy(data + write, to.data(), to_len);
    write += to_len;
    read = hit + from_len;
  }
  return count;
}

}  // namespace

std::vector<std::wstring> SplitWide(std::wstring_view text, std::wstring_view delimiters) {
  std::vector<std::wstring> tokens;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t start = text.find_first_not_of(delimiters, pos);
    if (start == std::wstring_view::npos) break;
    const std::size_t end = text.find_first_of(delimiters, start);
    const std::size_t stop = end == std::wstring_view::npos ? text.size() : end;
    tokens.emplace_back(text.substr(start, stop - start));
    // The next search skips the delimiter at stop; at the end of the text it finds nothing and the
    // loop ends.
    pos = stop;
  }
  return tokens;
}

std::size_t ReplaceAll(std::string_view from, std::string_view to, std::string& text) {
  return ReplaceAllImpl<char>(from, to, text);
}

std::size_t ReplaceAllWide(std::wstring_view from, std::wstring_view to, std::wstring& text) {
  return ReplaceAllImpl<wchar_t>(from, to, text);
}

std::wstring& TrimRightWide(std::wstring& text) {
  std::size_t end = text.size();
  while (end > 0 && IsTrimmable(text[end - 1])) --end;
  text.resize(end);
  return text;
}

std::wstring& TrimLeftWide(std::wstring& text) {
  std::size_t start = 0;
  while (start < text.size() && IsTrimmable(text[start])) ++start;
  text.erase(0, start);
  return text;
}

std::wstring NormalizeSlashes(std::wstring_view path) {
  std::wstring result(path);
  if (result.empty()) return result;
  ReplaceAllWide(L"/", L"\\", result);
  // This must come second, so that pairs made from "//" are halved too.
  ReplaceAllWide(L"\\\\", L"\\", result);
  return result;
}
