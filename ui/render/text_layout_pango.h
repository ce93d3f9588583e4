#pragma once

#include <cstddef>
#include <memory>

#include "ui/render/render_resources.h"
#include "ui/render/text_layout.h"

namespace ui {

// The Pango text layout behind ITextLayout. `resources` resolves font ids and must outlive it.
// A long single line is laid out in pieces (CreatePiecewisePangoTextLayout), anything else a
// paragraph at a time (CreateParagraphsLayout over CreateParagraphPangoTextLayout).
std::unique_ptr<ITextLayout> CreatePangoTextLayout(IRenderResources* resources);

// The whole text laid out at once, one Pango layout.
std::unique_ptr<ITextLayout> CreateParagraphPangoTextLayout(IRenderResources* resources);

// The same with Pango's own visual steps (pango_layout_move_cursor_visually), which measure every
// caret of the line from the text's start at each step: what a plain Pango edit costs, for
// benchmarks to measure against.
std::unique_ptr<ITextLayout> CreatePlainPangoTextLayout(IRenderResources* resources);

// One line laid out as pieces of about `piece_length` code points, cut only where the whole
// line's layout comes out the same, so an edit lays out again only the pieces near it. For text
// that FitsPiecewiseLayout only: the caller chooses (see text_layout_long_line.h).
std::unique_ptr<ITextLayout> CreatePiecewisePangoTextLayout(IRenderResources* resources,
                                                            size_t piece_length);

// How many pieces `layout` lays its text out in: 1 for a layout that is not piecewise. For tests
// and benchmarks, which must see a long line really cut.
size_t PieceCount(ITextLayout& layout);

}  // namespace ui
