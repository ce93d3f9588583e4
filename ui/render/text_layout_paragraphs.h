#pragma once

// A text of many paragraphs laid out one paragraph at a time, so a key typed into a long
// multi-line edit lays out the paragraph it changed, not the whole text. Used on the UI thread
// only, like any layout.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "ui/render/text_layout.h"

namespace ui {

// Where the paragraph starting at `index` of `text` ends, and its break: the break's length
// (0 at the text's end). A paragraph ends at a line feed, a carriage return (a carriage return
// and a line feed together are one break) or a paragraph separator, as the layout breaks them.
struct ParagraphEnd {
  size_t end = 0;  // one past the paragraph's last code point, its break left out
  size_t break_length = 0;
};
ParagraphEnd FindParagraphEnd(const std::wstring& text, size_t index);

// A layout that gives each paragraph of its text its own layout from `make_paragraph` (each of
// them laying out one paragraph, without breaks), stacks them as one layout of the whole text
// would, and on SetText lays out again only the paragraphs the change reached. Every index and
// point it takes and gives is the whole text's. The paragraph layouts must place a paragraph
// without a strong letter in the direction SetNeutralDirection gives them, and their lines the
// way one layout of the whole text places them; the paint draws only the paragraphs the clip
// meets.
std::unique_ptr<ITextLayout> CreateParagraphsLayout(
    std::function<std::unique_ptr<ITextLayout>()> make_paragraph);

// How many paragraph layouts `layout` holds: 1 for a layout that is not made of paragraphs. For
// tests and benchmarks, which must see the text really split.
size_t ParagraphCount(ITextLayout& layout);

}  // namespace ui
