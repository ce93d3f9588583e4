#pragma once

// Where Pango puts carets on one laid-out line, measured for every character at once: asked one
// index at a time, Pango walks the text from the layout's start, so a caret costs what the line
// is long and the carets of a whole line what its square is. Used by the Pango text layouts of
// this folder only, on their thread.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Pango's own names for its types, declared ahead of its headers.
typedef struct _PangoLayout PangoLayout;          // NOLINT(bugprone-reserved-identifier)
typedef struct _PangoLayoutLine PangoLayoutLine;  // NOLINT(bugprone-reserved-identifier)
typedef struct _PangoLogAttr PangoLogAttr;        // NOLINT(bugprone-reserved-identifier)

namespace ui {

// Per code point of a line: the x of its leading and trailing edges, in Pango units from the
// line's left end, as pango_layout_line_index_to_x gives them (at the cursor position it belongs
// to), and as its run's glyphs give them for the code point itself, and its bidi level; and the
// runs, in text order.
struct LineCarets {
  struct Run {
    size_t first;  // code point, from the line's start
    size_t count;
  };
  std::vector<int> lead;
  std::vector<int> trail;
  std::vector<int> own_lead;
  std::vector<int> own_trail;
  std::vector<uint8_t> level;
  std::vector<Run> runs;
};

// The carets of `line` of `layout`, whose code points are [first, first + count) of the layout's
// text. `offsets`: the byte offset of each code point of the layout's text, and of its end;
// `attrs`: the layout's log attributes (one per code point and one past the end).
LineCarets MeasureLineCarets(PangoLayout* layout, PangoLayoutLine* line,
                             const std::vector<int>& offsets, const PangoLogAttr* attrs,
                             size_t first, size_t count);

// Pango's strong caret between a character at `level_before` whose trailing edge is at
// `x_before` and one at `level_after` whose leading edge is at `x_after`, on a line of the given
// direction: the edge of the character whose level the line's direction makes the caret's own.
// At the line's start the character before is the line's own start (level 0 or 1, x at the
// line's start edge); at its end the one after is its end.
int StrongCaretX(int level_before, int x_before, int level_after, int x_after, bool line_rtl);

// The spans, left to right, that code points [from, to) of a measured line cover, in Pango units
// from the line's left end: one a run, as pango_layout_line_get_x_ranges gives them (which reads
// each run's edges from the text's start), those with a width joined where they meet, which
// draws the same selection. Only spans reaching into [clip_left, clip_right] are given.
std::vector<std::pair<int, int>> SelectionSpans(const LineCarets& carets, size_t from, size_t to,
                                                int clip_left, int clip_right);

}  // namespace ui
