#pragma once

// Character spacing that respects scripts: extra space goes only between units that may be
// pulled apart, never inside a grapheme (a Thai base with its vowel and tone marks) nor between
// letters that join (Arabic), whose connecting strokes would otherwise break.

#include <string>
#include <vector>

#include "ui/render/render_types.h"

namespace ui {

// Byte offsets into the UTF-8 `text` where a gap may be inserted: between grapheme clusters of
// one line, except where the letters on both sides join.
std::vector<int> SpacingBreaks(const std::string& text);

// Puts `spacing` pixels at every break of the layout's text (an invisible, bidi-neutral spacer
// of that width), so bidi order and shaping stay the layout's own.
void ApplyCharSpacing(PangoLayout* layout, int spacing);

}  // namespace ui
