#pragma once

// A text layout that lays out a long single line in pieces, so typing in it costs what a piece
// costs, and everything else as a whole. Used on the UI thread only, like any layout.

#include <cstddef>
#include <memory>
#include <string>

#include "ui/render/text_layout.h"

namespace ui {

struct LongLineOptions {
  // Texts from this many code points on are laid out in pieces when they can be.
  size_t min_length = 2048;
  // About this many code points a piece.
  size_t piece_length = 256;
};

// Whether `text` can be laid out in pieces: left-to-right text (no letter of a right-to-left
// script, no direction mark or embedding) without line breaks or tabs, whose position along
// the line would make a piece's layout differ from the whole line's.
bool FitsPiecewiseLayout(const std::wstring& text);

// Chooses on every SetText and SetBoxWidth: `pieces` for a text of at least
// `options.min_length` code points that FitsPiecewiseLayout and does not wrap, `whole` otherwise.
// Both get every setting; the one not in use holds an empty text.
std::unique_ptr<ITextLayout> CreateLongLineLayout(std::unique_ptr<ITextLayout> whole,
                                                  std::unique_ptr<ITextLayout> pieces,
                                                  const LongLineOptions& options);

}  // namespace ui
