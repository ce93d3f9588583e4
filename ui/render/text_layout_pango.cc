/*
 * Lays out a text in one Pango layout and answers line, caret, word, hit-test and drawing requests
 * in code point indexes and pixels, where Pango counts UTF-8 bytes and 1/1024 pixel units. Setters
 * store a value, pass on what Pango needs and mark the cached lines dirty. Whatever reads those
 * lines calls Ensure first, which takes them afresh from Pango. offsets_ turns an index into a
 * byte and IndexOfByte turns it back. The factories at the end choose how carets are measured and
 * combine this layout with those for paragraphs and long lines.
 */
#include "ui/render/text_layout_pango.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/strings/string_util.h"
#include "ui/render/cairo_pen.h"
#include "ui/render/line_carets_pango.h"
#include "ui/render/log_attr_steps.h"
#include "ui/render/pango_text.h"
#include "ui/render/render_context.h"
#include "ui/render/text_layout_long_line.h"
#include "ui/render/text_layout_paragraphs.h"
#include "ui/render/visual_caret_step.h"

namespace ui {

namespace {

// Rounds down below zero too: 1500 units give 1 and -100 give -1, where a plain division would
// give 0.
int ToPixels(int pango_units) { return PANGO_PIXELS_FLOOR(pango_units); }

class TextLayout_Pango : public ITextLayout {
 public:
  TextLayout_Pango(IRenderResources* resources, bool own_steps)
      : resources_(resources), own_steps_(own_steps) {
    context_ = CreateTextContext();
    offsets_.push_back(0);
    MakeLayout();
  }

  ~TextLayout_Pango() override {
    if (layout_) g_object_unref(layout_);
    g_object_unref(context_);
  }

  TextLayout_Pango(const TextLayout_Pango&) = delete;
  TextLayout_Pango& operator=(const TextLayout_Pango&) = delete;

  // Entry i of offsets_ is the byte where code point i starts, and one more entry holds the total
  // length: "aéb" gives 0, 1, 3, 4. The end index can thus be looked up as well, and the rising
  // order is what IndexOfByte's binary search relies on.
  void SetText(const std::wstring& text) override {
    if (text == text_) return;
    text_ = text;
    utf8_.clear();
    offsets_.clear();
    offsets_.reserve(text.size() + 1);
    for (wchar_t c : text) {
      offsets_.push_back(static_cast<int>(utf8_.size()));
      AppendUtf8(static_cast<char32_t>(c), utf8_);
    }
    offsets_.push_back(static_cast<int>(utf8_.size()));
    pango_layout_set_text(layout_, utf8_.data(), static_cast<int>(utf8_.size()));
    dirty_ = true;
  }

  void SetFont(const std::wstring& font_id) override {
    if (font_id == font_id_ && layout_) return;
    font_id_ = font_id;
    MakeLayout();
  }

  // Pango is not told of the alignment: Ensure places each line in the box, so only the cached
  // lines need renewing.
  void SetAlignment(int align) override {
    if (align == align_) return;
    align_ = align;
    dirty_ = true;
  }

  void SetBoxWidth(int width, bool wrap) override {
    if (width == box_width_ && wrap == wrap_) return;
    box_width_ = width;
    wrap_ = wrap;
    ApplyWidth();
  }

  void SetNeutralDirection(bool rtl) override {
    if (rtl == neutral_rtl_) return;
    neutral_rtl_ = rtl;
    // With an automatic direction, Pango gives a paragraph without a strong letter the
    // context's.
    pango_context_set_base_dir(context_, rtl ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
    // The layout has to be told when its context changes. The direction lives in context_, so it
    // outlasts the new layout that SetFont makes.
    pango_layout_context_changed(layout_);
    dirty_ = true;
  }

  void SetLineHeight(int pixels) override {
    if (pixels == line_height_) return;
    line_height_ = pixels;
    ApplySpacing();
  }

  UiSize GetNaturalSize() override {
    Ensure();
    int width = 0;
    for (const Line& line : lines_) width = std::max(width, line.width);
    return {width, lines_.empty() ? 0 : lines_.back().top + lines_.back().height};
  }

  int GetLineCount() override {
    Ensure();
    return static_cast<int>(lines_.size());
  }

  TextLineMetrics GetLine(int line) override {
    Ensure();
    if (line < 0 || line >= static_cast<int>(lines_.size())) return {};
    const Line& l = lines_[line];
    return {l.start, l.end, l.left, l.width, l.top, l.height};
  }

  int GetLineOfIndex(size_t index) override {
    Ensure();
    index = std::min(index, text_.size());
    int line_no = 0;
    int x = 0;
    pango_layout_index_to_line_x(layout_, offsets_[index], FALSE, &line_no, &x);
    return std::clamp(line_no, 0, static_cast<int>(lines_.size()) - 1);
  }

  UiRect GetCursorRect(size_t index) override {
    Ensure();
    index = std::min(index, text_.size());
    const int line_no = GetLineOfIndex(index);
    const Line& line = lines_[line_no];
    PangoRectangle strong;
    pango_layout_get_cursor_pos(layout_, offsets_[index], &strong, nullptr);
    const int x = ToPixels(strong.x) + line.shift;
    return {x, line.top, x + 1, line.top + line.height};
  }

  size_t HitTest(const UiPoint& point) override {
    Ensure();
    int line_no = static_cast<int>(lines_.size()) - 1;
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (point.y < lines_[i].top + lines_[i].height) {
        line_no = static_cast<int>(i);
        break;
      }
    }
    const Line& line = lines_[line_no];
    int byte = 0;
    int trailing = 0;
    // Pango takes x from the line's own left end, which is not the layout's for a line Pango
    // aligned (a right-to-left one beside a wider line).
    pango_layout_line_x_to_index(line.pango, (point.x - line.shift) * PANGO_SCALE - line.x, &byte,
                                 &trailing);
    // A click on a cluster's trailing half means the position after it (trailing counts the
    // cluster's characters).
    size_t index = IndexOfByte(byte);
    if (trailing > 0) index = std::min(index + static_cast<size_t>(trailing), text_.size());
    // A wrapped line's end is the next line's start: stay on the clicked line.
    const bool last = line_no + 1 == static_cast<int>(lines_.size());
    if (!last && index >= line.end && line.end > line.start) index = PreviousEnd(line);
    return std::min(index, text_.size());
  }

  size_t NextCursorPosition(size_t index) override {
    return log_attr_steps::NextCursorPosition(Attrs(), text_.size(), index);
  }

  size_t PreviousCursorPosition(size_t index) override {
    return log_attr_steps::PreviousCursorPosition(Attrs(), text_.size(), index);
  }

  // An unchanged result means there is nowhere to go, which ParagraphsLayout reads as leaving the
  // paragraph. The branch with its own steps needs a single line and one attribute per code point,
  // since the measured carets are indexed by code point.
  size_t MoveVisually(size_t index, bool right) override {
    Ensure();
    index = std::min(index, text_.size());
    if (own_steps_ && lines_.size() == 1 && HasOwnAttrs())
      return MoveVisuallyOnOneLine(index, right);
    int new_byte = 0;
    int new_trailing = 0;
    pango_layout_move_cursor_visually(layout_, TRUE, offsets_[index], 0, right ? 1 : -1, &new_byte,
                                      &new_trailing);
    // Pango reports a step off the start as -1 and off the end as G_MAXINT; neither is a byte that
    // has an index.
    if (new_byte < 0 || new_byte == G_MAXINT) return index;
    size_t result = IndexOfByte(new_byte);
    // The trailing count is in characters, the way Pango counts them.
    result = std::min(result + static_cast<size_t>(new_trailing), text_.size());
    return result;
  }

  size_t NextWordStart(size_t index) override {
    return log_attr_steps::NextWordStart(Attrs(), text_.size(), index);
  }

  size_t PreviousWordStart(size_t index) override {
    return log_attr_steps::PreviousWordStart(Attrs(), text_.size(), index);
  }

  size_t WordEnd(size_t index) override {
    return log_attr_steps::WordEnd(Attrs(), text_.size(), index);
  }

  bool IsWordStart(size_t index) override {
    return log_attr_steps::IsWordStart(Attrs(), text_.size(), index);
  }

  // Draws each line in the plain colour, then for each selected span clips to its box, fills it
  // and draws the whole line again in the selection's colour. Because the line is not shaped anew
  // in parts, letters cut by the selection's edge stay in place.
  void Draw(IRenderContext* rc, const UiPoint& origin, UiColor color, size_t selection_start,
            size_t selection_end, UiColor selection_back, UiColor selection_text) override {
    Ensure();
    cairo_t* cr = rc ? rc->GetDC() : nullptr;
    if (!cr || text_.empty()) return;
    selection_start = std::min(selection_start, text_.size());
    selection_end = std::min(selection_end, text_.size());
    cairo_save(cr);
    for (const Line& line : lines_) {
      // Pango draws a line from its own left end, so left is used here; the spans below are in
      // layout coordinates and need shift.
      const double x = origin.x + line.left;
      const double baseline = origin.y + line.top + line.baseline;
      SetSourceColor(cr, TextDrawColor(color));
      cairo_move_to(cr, x, baseline);
      pango_cairo_show_layout_line(cr, line.pango);
      // An empty line counts as one index long here: with start and end both 5, a selection from 5
      // to 8 is kept, where comparing with the end alone would skip it.
      if (selection_start >= selection_end || selection_end <= line.start ||
          selection_start >= std::max(line.end, line.start + 1)) {
        continue;
      }
      const std::vector<std::pair<int, int>> spans =
          SelectedSpans(cr, line, selection_start, selection_end, origin.x);
      for (const auto& [from, to] : spans) {
        const int left = origin.x + ToPixels(from) + line.shift;
        const int right = origin.x + PANGO_PIXELS_CEIL(to) + line.shift;
        const UiRect box{left, origin.y + line.top, std::max(right, left + 1),
                         origin.y + line.top + line.height};
        cairo_save(cr);
        cairo_rectangle(cr, box.left, box.top, box.Width(), box.Height());
        cairo_clip(cr);
        SetSourceColor(cr, selection_back);
        cairo_paint(cr);
        SetSourceColor(cr, TextDrawColor(selection_text));
        cairo_move_to(cr, x, baseline);
        pango_cairo_show_layout_line(cr, line.pango);
        cairo_restore(cr);
      }
    }
    cairo_restore(cr);
  }

 private:
  // One Pango line as Ensure found it. The pango pointer is borrowed from layout_ and holds only
  // until the layout changes, so a setter that changes the layout must set dirty_.
  struct Line {
    PangoLayoutLine* pango = nullptr;
    size_t start = 0;
    size_t end = 0;
    int left = 0;   // left edge of the text, alignment applied
    int width = 0;  // logical width
    int top = 0;
    int height = 0;
    int baseline = 0;  // from the line's top
    int shift = 0;     // added to Pango's x to get ours
    int x = 0;         // Pango's x of its left end (Pango units)
  };

  // Replaces layout_ by one in the current font and gives it the text, width and spacing again. A
  // font id that finds nothing falls back to a second lookup, then to a default RenderFont, which
  // also serves a null resources_. ApplySpacing must follow the measuring of natural_line_height_.
  void MakeLayout() {
    if (layout_) g_object_unref(layout_);
    const RenderFont* font = resources_ ? resources_->GetFont(font_id_) : nullptr;
    if (!font && resources_) font = resources_->GetFont(L"");
    static const RenderFont kFallback;
    layout_ = CreateTextLayout(context_, font ? *font : kFallback, L"", kDtSingleLine, -1, -1);
    // Each paragraph takes the direction of its first strong letter, so the caret walks Arabic
    // and Hebrew the way they are read.
    pango_layout_set_auto_dir(layout_, TRUE);
    pango_layout_set_text(layout_, utf8_.data(), static_cast<int>(utf8_.size()));
    // The font's own line pitch, for the line-height setting.
    int width = 0;
    pango_layout_get_pixel_size(layout_, &width, &natural_line_height_);
    if (utf8_.empty()) {
      natural_line_height_ = std::max(natural_line_height_, 1);
    } else {
      // With text in it, the layout's height would count all its lines and any taller fallback
      // font, so an empty copy is measured and layout_ keeps its text.
      PangoLayout* probe = pango_layout_copy(layout_);
      pango_layout_set_text(probe, "", 0);
      pango_layout_get_pixel_size(probe, &width, &natural_line_height_);
      g_object_unref(probe);
    }
    ApplyWidth();
    ApplySpacing();
  }

  void ApplyWidth() {
    if (wrap_ && box_width_ > 0) {
      pango_layout_set_width(layout_, box_width_ * PANGO_SCALE);
      pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    } else {
      pango_layout_set_width(layout_, -1);
    }
    dirty_ = true;
  }

  // Pango adds spacing between lines only: a line height of 24 over a natural 18 gives 6 pixels,
  // and one below the natural height gives 0. ParagraphsLayout adds the gap between paragraphs
  // itself.
  void ApplySpacing() {
    const int spacing = line_height_ > 0 ? std::max(0, line_height_ - natural_line_height_) : 0;
    pango_layout_set_spacing(layout_, spacing * PANGO_SCALE);
    dirty_ = true;
  }

  // Pango's step (visual_caret_step.h) with the line's carets measured at once: Pango's own
  // measures each caret from the text's start, which costs the square of the line's length.
  size_t MoveVisuallyOnOneLine(size_t index, bool right) {
    const size_t end = text_.size();
    const bool rtl = lines_.front().pango->resolved_dir == PANGO_DIRECTION_RTL;
    // Index 0 is the left edge of a left-to-right line and the right edge of a right-to-left one;
    // the end is the opposite edge.
    if ((index == 0 && right == rtl) || (index == end && right != rtl)) return index;
    Carets();
    // The strong caret at i depends on the trailing edge of the character before and the leading
    // edge of the one after. At the text's ends the line's own level and edge stand in for the
    // missing neighbour: in a right-to-left line, line_width_ before index 0 and 0 after the end.
    // Carets must run first, as it also sets line_width_.
    const auto strong_x = [&](size_t i) {
      const int line_level = rtl ? 1 : 0;
      return StrongCaretX(i > 0 ? carets_->level[i - 1] : line_level,
                          i > 0 ? carets_->trail[i - 1] : (rtl ? line_width_ : 0),
                          i < end ? carets_->level[i] : line_level,
                          i < end ? carets_->lead[i] : (rtl ? 0 : line_width_), rtl);
    };
    const PangoLogAttr* attrs = Attrs();
    VisualCaretStep step(strong_x(index), right);
    // Every cursor position is offered, because with mixed directions the next caret on screen can
    // be far away in the text.
    for (size_t i = 0; i <= end; ++i) {
      if (attrs[i].is_cursor_position) step.Offer(i, strong_x(i));
    }
    return step.Result(end);
  }

  // The selected spans of `line` in layout coordinates, as pango_layout_line_get_x_ranges gives
  // them; on the one line of a layout measuring its carets, from them (Pango's own reads each
  // run's edges from the text's start), only those the clip shows.
  std::vector<std::pair<int, int>> SelectedSpans(cairo_t* cr, const Line& line,
                                                 size_t selection_start, size_t selection_end,
                                                 int origin_x) {
    const size_t from = std::max(selection_start, line.start);
    const size_t to = std::min(selection_end, line.end);
    std::vector<std::pair<int, int>> spans;
    if (own_steps_ && lines_.size() == 1 && HasOwnAttrs()) {
      double clip_left = 0;
      double clip_top = 0;
      double clip_right = 0;
      double clip_bottom = 0;
      cairo_clip_extents(cr, &clip_left, &clip_top, &clip_right, &clip_bottom);
      // Turns a window x into Pango units from the line's left end, as the carets are measured.
      // The clip is widened by a pixel on each side, which leaves room for rounding, and line.x is
      // added back afterwards to return to layout coordinates.
      const auto local = [&](double window_x) {
        return static_cast<int>((window_x - origin_x - line.shift) * PANGO_SCALE) - line.x;
      };
      spans = SelectionSpans(Carets(), from, to, local(clip_left) - PANGO_SCALE,
                             local(clip_right) + PANGO_SCALE);
      for (auto& [left, right] : spans) {
        left += line.x;
        right += line.x;
      }
      return spans;
    }
    int* ranges = nullptr;
    int count = 0;
    pango_layout_line_get_x_ranges(line.pango, offsets_[from], offsets_[to], &ranges, &count);
    for (int i = 0; i < count; ++i) spans.emplace_back(ranges[2 * i], ranges[2 * i + 1]);
    g_free(ranges);
    return spans;
  }

  // Measured on first use and kept until Ensure drops it. Call it only after Ensure and with a
  // single line, since it takes the whole text as lines_.front().
  const LineCarets& Carets() {
    if (!carets_) {
      carets_ = std::make_unique<const LineCarets>(
          MeasureLineCarets(layout_, lines_.front().pango, offsets_, Attrs(), 0, text_.size()));
      PangoRectangle logical;
      pango_layout_line_get_extents(lines_.front().pango, nullptr, &logical);
      line_width_ = logical.width;
    }
    return *carets_;
  }

  bool HasOwnAttrs() {
    int count = 0;
    pango_layout_get_log_attrs_readonly(layout_, &count);
    return count == static_cast<int>(text_.size()) + 1;
  }

  // Reads layout_ rather than lines_, so callers need no Ensure. The pointer is borrowed from the
  // layout or from fallback_attrs_; use it before the text or layout changes.
  const PangoLogAttr* Attrs() {
    int count = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout_, &count);
    // One entry per character and one past the end.
    return count == static_cast<int>(text_.size()) + 1 ? attrs : FallbackAttrs();
  }

  // Every index a cursor position, should Pango ever count characters differently.
  const PangoLogAttr* FallbackAttrs() {
    fallback_attrs_.assign(text_.size() + 1, PangoLogAttr{});
    for (PangoLogAttr& attr : fallback_attrs_) attr.is_cursor_position = 1;
    return fallback_attrs_.data();
  }

  // Finds the last code point starting at or before the byte, so a byte inside a character gives
  // that character: with offsets 0, 1, 3, 4, byte 2 gives index 1.
  size_t IndexOfByte(int byte) const {
    auto it = std::upper_bound(offsets_.begin(), offsets_.end(), byte);
    return it == offsets_.begin() ? 0 : static_cast<size_t>(it - offsets_.begin() - 1);
  }

  size_t PreviousEnd(const Line& line) {
    size_t index = PreviousCursorPosition(line.end);
    return std::max(index, line.start);
  }

  // The loop body runs before the iterator advances, so even an empty text has one line, which
  // lines_.front() and the clamp in GetLineOfIndex count on. The carets are dropped together with
  // the line they were measured on.
  void Ensure() {
    if (!dirty_) return;
    dirty_ = false;
    carets_.reset();
    lines_.clear();
    PangoLayoutIter* iter = pango_layout_get_iter(layout_);
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      PangoLayoutLine* pango_line = pango_layout_iter_get_line_readonly(iter);
      Line line;
      line.pango = pango_line;
      line.start = IndexOfByte(pango_line->start_index);
      // Pango's length leaves out the line break: in "ab\ncd" the first line ends at 2 here and is
      // moved to 3, the next line's start, after the loop.
      line.end = IndexOfByte(pango_line->start_index + pango_line->length);
      line.top = ToPixels(logical.y);
      // Both edges are rounded rather than the height, so lines that touch in Pango units touch in
      // pixels: y 1500 and height 20000 give top 1, bottom 20 and height 19, and a next line at
      // 21500 starts at 20.
      line.height = std::max(1, ToPixels(logical.y + logical.height) - line.top);
      line.baseline = ToPixels(pango_layout_iter_get_baseline(iter)) - line.top;
      line.width = PANGO_PIXELS_CEIL(logical.width);
      const int box = box_width_;
      int left = 0;
      // A line that fills or exceeds the box stays at its left edge, and a box width of -1 means
      // no box to align in. A 41 pixel line centred in 100 gets left 29.
      if (box >= 0 && line.width < box) {
        if (align_ & kDtCenter)
          left = (box - line.width) / 2;
        else if (align_ & kDtRight)
          left = box - line.width;
      }
      line.left = left;
      // Takes out the offset Pango gave the line before adding ours: with left 60 and Pango's x at
      // 10 pixels, shift is 50, so Pango's 10 lands on 60.
      line.shift = left - ToPixels(logical.x);
      line.x = logical.x;
      lines_.push_back(line);
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    // Line breaks belong to the line they end.
    for (size_t i = 0; i + 1 < lines_.size(); ++i) lines_[i].end = lines_[i + 1].start;
    if (!lines_.empty()) lines_.back().end = text_.size();
  }

  IRenderResources* resources_;
  const bool own_steps_;  // visual steps over carets measured at once, not Pango's call
  PangoContext* context_ = nullptr;
  PangoLayout* layout_ = nullptr;
  std::wstring font_id_;
  std::wstring text_;
  std::string utf8_;
  std::vector<int> offsets_;  // byte offset of each code point, and of the end
  std::vector<PangoLogAttr> fallback_attrs_;
  std::vector<Line> lines_;
  // The one line's carets, for visual steps: measured at the first step after a change.
  std::unique_ptr<const LineCarets> carets_;
  int line_width_ = 0;  // the one line's logical width, Pango units
  int align_ = kDtLeft;
  int box_width_ = -1;
  bool wrap_ = false;
  int line_height_ = 0;
  int natural_line_height_ = 1;
  bool neutral_rtl_ = false;
  bool dirty_ = true;
};

}  // namespace

std::unique_ptr<ITextLayout> CreateParagraphPangoTextLayout(IRenderResources* resources) {
  return std::make_unique<TextLayout_Pango>(resources, true);
}

std::unique_ptr<ITextLayout> CreatePlainPangoTextLayout(IRenderResources* resources) {
  return std::make_unique<TextLayout_Pango>(resources, false);
}

// Builds both layouts and leaves the choice between them to CreateLongLineLayout. The lambda holds
// on to `resources` because ParagraphsLayout makes further layouts later, when a new text has more
// paragraphs than it replaces.
std::unique_ptr<ITextLayout> CreatePangoTextLayout(IRenderResources* resources) {
  const LongLineOptions options;
  auto paragraphs =
      CreateParagraphsLayout([resources] { return CreateParagraphPangoTextLayout(resources); });
  return CreateLongLineLayout(std::move(paragraphs),
                              CreatePiecewisePangoTextLayout(resources, options.piece_length),
                              options);
}

}  // namespace ui
