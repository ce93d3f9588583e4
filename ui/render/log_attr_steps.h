#pragma once

#include <algorithm>
#include <cstddef>

// The caret's and words' steps over a text's break attributes: one entry a code point and one for
// the text's end, as the text layouts keep them (Pango's log attributes, whole or piecewise). The
// attribute type is left open, so this header needs no text library.
namespace ui::log_attr_steps {

template <typename Attr>
size_t NextCursorPosition(const Attr* attrs, size_t size, size_t index) {
  for (size_t i = index + 1; i <= size; ++i) {
    if (attrs[i].is_cursor_position) return i;
  }
  return size;
}

template <typename Attr>
size_t PreviousCursorPosition(const Attr* attrs, size_t size, size_t index) {
  for (size_t i = std::min(index, size); i-- > 0;) {
    if (attrs[i].is_cursor_position) return i;
  }
  return 0;
}

template <typename Attr>
size_t NextWordStart(const Attr* attrs, size_t size, size_t index) {
  for (size_t i = index + 1; i < size; ++i) {
    if (attrs[i].is_word_start) return i;
  }
  return size;
}

template <typename Attr>
size_t PreviousWordStart(const Attr* attrs, size_t size, size_t index) {
  for (size_t i = std::min(index, size); i-- > 0;) {
    if (attrs[i].is_word_start) return i;
  }
  return 0;
}

template <typename Attr>
size_t WordEnd(const Attr* attrs, size_t size, size_t index) {
  for (size_t i = index + 1; i <= size; ++i) {
    if (attrs[i].is_word_end) return i;
  }
  return size;
}

template <typename Attr>
bool IsWordStart(const Attr* attrs, size_t size, size_t index) {
  return index < size && attrs[index].is_word_start;
}

}  // namespace ui::log_attr_steps
