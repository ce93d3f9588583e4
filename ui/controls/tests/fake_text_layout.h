/*
 * Gives tests text measurements that can be worked out by hand. The setters store their input and
 * call Relayout, which rebuilds lines_ as index ranges with a left offset and a width. Measuring,
 * hit testing and drawing read those lines, and Width turns an index range into pixels. lines_
 * holds at least one line, even for empty text, so clamping to the last line works. The cursor and
 * word methods look at the text alone.
 */
#pragma once

// A text layout without fonts: every code point is kAdvance px wide except combining marks
// (U+0300..U+036F), which are zero wide and no cursor position; lines are kLineHeight px and
// break at '\n' and, when wrapping, after as many code points as fit the box. A glyph is drawn
// as a solid block, so pixel tests can find the ink. Left to right only.

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "ui/render/render_context.h"
#include "ui/render/text_layout.h"

namespace ui::test {

class FakeTextLayout : public ITextLayout {
 public:
  static constexpr int kAdvance = 10;
  static constexpr int kLineHeight = 16;
  static constexpr int kInkWidth = 6;
  static constexpr int kInkTop = 3;
  static constexpr int kInkBottom = 13;

  void SetText(const std::wstring& text) override {
    text_ = text;
    Relayout();
  }
  void SetFont(const std::wstring& /*font_id*/) override {}
  void SetAlignment(int align) override {
    align_ = align;
    Relayout();
  }
  void SetBoxWidth(int width, bool wrap) override {
    box_ = width;
    wrap_ = wrap;
    Relayout();
  }
  void SetLineHeight(int pixels) override {
    // Zero or less restores the default pitch. A larger pitch spreads the lines but leaves the
    // ink's size and offset alone.
    pitch_ = pixels > 0 ? pixels : kLineHeight;
    Relayout();
  }

  UiSize GetNaturalSize() override {
    int width = 0;
    for (const Line& line : lines_) width = std::max(width, line.width);
    return {width, static_cast<int>(lines_.size()) * pitch_};
  }
  int GetLineCount() override { return static_cast<int>(lines_.size()); }
  TextLineMetrics GetLine(int line) override {
    const Line& l = lines_[std::clamp(line, 0, GetLineCount() - 1)];
    return {l.start, l.end, l.left, l.width, line * pitch_, pitch_};
  }
  int GetLineOfIndex(size_t index) override {
    for (size_t i = 0; i + 1 < lines_.size(); ++i) {
      if (index < lines_[i + 1].start) return static_cast<int>(i);
    }
    return GetLineCount() - 1;
  }
  UiRect GetCursorRect(size_t index) override {
    index = std::min(index, text_.size());
    const int line = GetLineOfIndex(index);
    const int x = lines_[line].left + Width(lines_[line].start, index);
    return {x, line * pitch_, x + 1, (line + 1) * pitch_};
  }
  size_t HitTest(const UiPoint& point) override {
    const int line = std::clamp(point.y / pitch_, 0, GetLineCount() - 1);
    const Line& l = lines_[line];
    size_t best = l.start;
    int bestDistance = INT32_MAX;
    // Except on the last line, l.end is already the next line's start. For "ab\ncd" the first line
    // is 0..3, so its candidates stop at 2, before the newline.
    const size_t end = line + 1 < GetLineCount() ? PreviousCursorPosition(l.end) : l.end;
    for (size_t i = l.start; i <= end; i = NextCursorPosition(i)) {
      const int distance = std::abs(l.left + Width(l.start, i) - point.x);
      // The strict comparison gives a tie to the earlier position: x = 5 lies between 0 and 10 and
      // yields index 0.
      if (distance < bestDistance) {
        bestDistance = distance;
        best = i;
      }
      // NextCursorPosition stays put at the end of the text, so without this break the loop would
      // not finish there.
      if (i == text_.size()) break;
    }
    return best;
  }
  size_t NextCursorPosition(size_t index) override {
    size_t i = std::min(index + 1, text_.size());
    while (i < text_.size() && IsMark(text_[i])) ++i;
    return i;
  }
  size_t PreviousCursorPosition(size_t index) override {
    if (index == 0) return 0;
    // Steps back one code point, then over marks to their base letter, so a letter with its
    // accents counts as one position.
    size_t i = std::min(index, text_.size()) - 1;
    while (i > 0 && IsMark(text_[i])) --i;
    return i;
  }
  size_t MoveVisually(size_t index, bool right) override {
    return right ? NextCursorPosition(index) : PreviousCursorPosition(index);
  }
  size_t NextWordStart(size_t index) override {
    for (size_t i = index + 1; i < text_.size(); ++i) {
      if (IsWordStart(i)) return i;
    }
    return text_.size();
  }
  size_t PreviousWordStart(size_t index) override {
    // The decrement comes before the body, so the search begins at index - 1 and a word starting
    // exactly at index is passed over.
    for (size_t i = std::min(index, text_.size()); i-- > 0;) {
      if (IsWordStart(i)) return i;
    }
    return 0;
  }
  size_t WordEnd(size_t index) override {
    size_t i = index;
    while (i < text_.size() && std::iswalnum(text_[i])) ++i;
    return i;
  }
  bool IsWordStart(size_t index) override {
    return index < text_.size() && std::iswalnum(text_[index]) &&
           (index == 0 || !std::iswalnum(text_[index - 1]));
  }

  void Draw(IRenderContext* rc, const UiPoint& origin, UiColor color, size_t selection_start,
            size_t selection_end, UiColor selection_back, UiColor /*selection_text*/) override {
    ++draws;
    for (int line = 0; line < GetLineCount(); ++line) {
      const Line& l = lines_[line];
      for (size_t i = l.start; i < l.end; ++i) {
        if (text_[i] == L'\n' || IsMark(text_[i])) continue;
        const int x = origin.x + l.left + Width(l.start, i);
        const int y = origin.y + line * pitch_;
        // The selection is half open. Its background fills the whole cell and goes down before the
        // ink, which would otherwise be covered.
        if (i >= selection_start && i < selection_end) {
          rc->DrawColor({x, y, x + kAdvance, y + pitch_}, selection_back, 255);
        }
        if (text_[i] != L' ') {
          rc->DrawColor({x, y + kInkTop, x + kInkWidth, y + kInkBottom}, color, 255);
        }
      }
    }
  }

  // Counts Draw calls, so a test can tell whether a repaint reached the text.
  int draws = 0;

 private:
  // end is one past the last code point and includes the '\n' that closed the line.
  struct Line {
    size_t start;
    size_t end;
    int left;
    int width;
  };

  static bool IsMark(wchar_t c) { return c >= 0x300 && c <= 0x36F; }

  int Width(size_t from, size_t to) const {
    int width = 0;
    for (size_t i = from; i < to && i < text_.size(); ++i) {
      if (text_[i] != L'\n' && !IsMark(text_[i])) width += kAdvance;
    }
    return width;
  }

  void Relayout() {
    lines_.clear();
    size_t start = 0;
    // A 35-px box takes three code points a line. A box narrower than one advance still takes one.
    const int perLine = wrap_ && box_ > 0 ? std::max(1, box_ / kAdvance) : INT32_MAX;
    int count = 0;
    for (size_t i = 0; i < text_.size(); ++i) {
      if (text_[i] == L'\n') {
        AddLine(start, i + 1);
        start = i + 1;
        count = 0;
        continue;
      }
      if (IsMark(text_[i])) continue;
      // Breaks before the code point that no longer fits. Marks are skipped above this test, so
      // they stay on their base's line.
      if (count == perLine) {
        AddLine(start, i);
        start = i;
        count = 0;
      }
      ++count;
    }
    // Closes the last line even when it is empty: "a\n" has two lines, the second being 2..2.
    AddLine(start, text_.size());
  }

  void AddLine(size_t start, size_t end) {
    const int width = Width(start, end);
    int left = 0;
    // A 40-px line in a 100-px box starts at 30 centred and at 60 right-aligned. Without a box
    // (-1), or when the line is too wide, it starts at 0.
    if (box_ >= 0 && width < box_) {
      if (align_ & kDtCenter) left = (box_ - width) / 2;
      if (align_ & kDtRight) left = box_ - width;
    }
    lines_.push_back({start, end, left, width});
  }

  std::wstring text_;
  std::vector<Line> lines_{{0, 0, 0, 0}};
  int align_ = kDtLeft;
  int box_ = -1;
  bool wrap_ = false;
  int pitch_ = kLineHeight;
};

}  // namespace ui::test
