#pragma once

// An editable piece of laid-out text: what an edit field needs of the text stack to place a
// caret, hit-test a click, step over cursor positions and words, and draw its text with a
// selection. Indices are code-point indices into the text (0..length); coordinates are pixels in
// the layout's own space, whose origin is the top left of the layout box. No drawing-library type
// crosses this interface.
//
// A layout belongs to its creator and is used on the UI thread only.

#include <cstddef>
#include <string>

#include "ui/render/render_types.h"

namespace ui {

class IRenderContext;

// One laid-out line.
struct TextLineMetrics {
  size_t start = 0;  // first code point of the line
  size_t end = 0;    // one past its last code point (line break included)
  int left = 0;      // left edge of the line's text, alignment applied
  int width = 0;
  int top = 0;
  int height = 0;
};

class ITextLayout {
 public:
  virtual ~ITextLayout() = default;

  virtual void SetText(const std::wstring& text) = 0;
  // An unknown id uses the default font.
  virtual void SetFont(const std::wstring& font_id) = 0;
  // kDtLeft, kDtCenter or kDtRight, applied against the box width.
  virtual void SetAlignment(int align) = 0;
  // The width lines are aligned in; with `wrap` they also break at it. -1: no box (lines start at
  // 0 and never wrap).
  virtual void SetBoxWidth(int width, bool wrap) = 0;
  // The direction a paragraph without a strong letter is laid out in: right to left when `rtl`.
  // Left to right until set; a paragraph of a longer text takes the one before it resolved.
  virtual void SetNeutralDirection(bool rtl) { static_cast<void>(rtl); }
  // Distance from one line's top to the next one's, in pixels; 0 keeps the font's own.
  virtual void SetLineHeight(int pixels) = 0;

  // Width of the widest line and height of all lines; an empty text is one line high.
  virtual UiSize GetNaturalSize() = 0;
  virtual int GetLineCount() = 0;
  virtual TextLineMetrics GetLine(int line) = 0;
  virtual int GetLineOfIndex(size_t index) = 0;

  // Where a caret before `index` stands: x, and the top and bottom of its line (right = x + 1).
  virtual UiRect GetCursorRect(size_t index) = 0;
  // The cursor position nearest to `point`.
  virtual size_t HitTest(const UiPoint& point) = 0;
  // The next or previous cursor position in logical order: clusters (a base and its marks, an
  // emoji sequence, a syllable) are never split. At either end the index stays.
  virtual size_t NextCursorPosition(size_t index) = 0;
  virtual size_t PreviousCursorPosition(size_t index) = 0;
  // One cursor position to the right (right = true) or left on screen, through mixed-direction
  // text; past the ends of the text the index stays.
  virtual size_t MoveVisually(size_t index, bool right) = 0;
  // Word boundaries for word moves, word deletes and double clicks: the first word start after
  // `index` (else the end), the last one before it (else 0), the first word end after it (else
  // the end), and whether a word starts at it.
  virtual size_t NextWordStart(size_t index) = 0;
  virtual size_t PreviousWordStart(size_t index) = 0;
  virtual size_t WordEnd(size_t index) = 0;
  virtual bool IsWordStart(size_t index) = 0;

  // Draws the text with its top left at `origin` (window coordinates) in `color`; code points
  // start..end (end excluded) get the selection colours. Clipping is the caller's.
  virtual void Draw(IRenderContext* rc, const UiPoint& origin, UiColor color,
                    size_t selection_start, size_t selection_end, UiColor selection_back,
                    UiColor selection_text) = 0;
};

}  // namespace ui
