#include <pango/pangocairo.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/strings/string_util.h"
#include "ui/render/cairo_pen.h"
#include "ui/render/log_attr_steps.h"
#include "ui/render/pango_text.h"
#include "ui/render/render_context.h"
#include "ui/render/text_layout_pango.h"

namespace ui {

namespace {

int ToPixels(int pango_units) { return PANGO_PIXELS_FLOOR(pango_units); }

// A piece may start after a space that a Latin letter, digit or punctuation follows: shaping,
// line-breaking and word attributes do not reach across such a space, so laying the pieces out
// side by side gives the whole line's glyphs, carets and words.
bool IsPieceStart(const std::wstring& text, size_t index) {
  if (index == 0 || index >= text.size()) return false;
  const wchar_t next = text[index];
  return text[index - 1] == L' ' && next > L' ' && next < 0x300;
}

// One line of left-to-right text without tabs or line breaks (the caller's to ensure), laid out
// as pieces of about `piece_length` code points, each a Pango layout of its own. An edit lays out
// again only the pieces it touched, and a caret, hit test or paint visits only the pieces it
// concerns, so the cost of a keystroke follows the length of a piece, not of the line.
class TextLayout_PangoPieces : public ITextLayout {
 public:
  TextLayout_PangoPieces(IRenderResources* resources, size_t piece_length)
      : resources_(resources), piece_length_(std::max<size_t>(piece_length, 1)) {
    context_ = CreateTextContext();
  }

  ~TextLayout_PangoPieces() override {
    for (Piece& piece : pieces_) g_object_unref(piece.layout);
    g_object_unref(context_);
  }

  TextLayout_PangoPieces(const TextLayout_PangoPieces&) = delete;
  TextLayout_PangoPieces& operator=(const TextLayout_PangoPieces&) = delete;

  void SetText(const std::wstring& text) override {
    if (text == text_) return;
    if (pieces_.empty() || text.empty()) {
      text_ = text;
      Rebuild();
      return;
    }
    // The edit replaced [prefix, old end - suffix) of the old text.
    const size_t shorter = std::min(text.size(), text_.size());
    size_t prefix = 0;
    while (prefix < shorter && text[prefix] == text_[prefix]) ++prefix;
    size_t suffix = 0;
    while (suffix < shorter - prefix &&
           text[text.size() - 1 - suffix] == text_[text_.size() - 1 - suffix]) {
      ++suffix;
    }
    const size_t old_changed_end = text_.size() - suffix;
    // Pieces touching the change are laid out again: a piece that ends where the change starts
    // too, since its last space may no longer start the next piece. Those before and after keep
    // their layouts: a piece's first character and the one before it lie outside the change.
    size_t first = 0;
    while (first + 1 < pieces_.size() && pieces_[first].start + pieces_[first].length < prefix) {
      ++first;
    }
    size_t last = first;
    while (last + 1 < pieces_.size() && pieces_[last + 1].start <= old_changed_end) ++last;
    const size_t from = pieces_[first].start;
    const size_t old_to = pieces_[last].start + pieces_[last].length;
    const size_t to = old_to + text.size() - text_.size();
    text_ = text;
    std::vector<Piece> made = Split(from, to);
    for (size_t i = first; i <= last; ++i) g_object_unref(pieces_[i].layout);
    ShiftFollowing(last + 1, old_to, to);
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(first),
                  pieces_.begin() + static_cast<std::ptrdiff_t>(last + 1));
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(first), made.begin(), made.end());
    attrs_.clear();
    dirty_ = true;
  }

  void SetFont(const std::wstring& font_id) override {
    if (font_id == font_id_ && font_set_) return;
    font_id_ = font_id;
    font_set_ = true;
    Rebuild();
  }

  void SetAlignment(int align) override {
    align_ = align;
    dirty_ = true;
  }

  // A single line never wraps; the width only aligns it.
  void SetBoxWidth(int width, bool) override {
    box_width_ = width;
    dirty_ = true;
  }

  // Line spacing lies between lines: one line has none.
  void SetLineHeight(int) override {}

  UiSize GetNaturalSize() override {
    Ensure();
    return {width_px_, height_};
  }

  int GetLineCount() override { return 1; }

  TextLineMetrics GetLine(int line) override {
    Ensure();
    if (line != 0) return {};
    return {0, text_.size(), left_, width_px_, 0, height_};
  }

  int GetLineOfIndex(size_t) override { return 0; }

  UiRect GetCursorRect(size_t index) override {
    Ensure();
    if (pieces_.empty()) return {left_, 0, left_ + 1, height_};
    index = std::min(index, text_.size());
    const Piece& piece = pieces_[PieceOf(index)];
    PangoRectangle strong;
    pango_layout_get_cursor_pos(piece.layout, piece.offsets[index - piece.start], &strong, nullptr);
    const int x = ToPixels(piece.x + strong.x) + left_;
    return {x, 0, x + 1, height_};
  }

  size_t HitTest(const UiPoint& point) override {
    Ensure();
    if (pieces_.empty()) return 0;
    const int x = (point.x - left_) * PANGO_SCALE;
    // The last piece that starts at or before x.
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), x,
                               [](int value, const Piece& piece) { return value < piece.x; });
    const Piece& piece = it == pieces_.begin() ? pieces_.front() : *(it - 1);
    int byte = 0;
    int trailing = 0;
    pango_layout_line_x_to_index(pango_layout_get_line_readonly(piece.layout, 0), x - piece.x,
                                 &byte, &trailing);
    size_t index = piece.start + IndexOfByte(piece, byte);
    if (trailing > 0) index += static_cast<size_t>(trailing);
    return std::min(index, text_.size());
  }

  size_t NextCursorPosition(size_t index) override {
    return log_attr_steps::NextCursorPosition(Attrs().data(), text_.size(), index);
  }

  size_t PreviousCursorPosition(size_t index) override {
    return log_attr_steps::PreviousCursorPosition(Attrs().data(), text_.size(), index);
  }

  // Pango's own steps inside a piece (they skip what a caret cannot stand before, as the whole
  // line's do); at a piece's edge the step continues in the neighbouring piece.
  size_t MoveVisually(size_t index, bool right) override {
    Ensure();
    if (pieces_.empty()) return 0;
    index = std::min(index, text_.size());
    size_t which = PieceOf(index);
    if (!right && index == pieces_[which].start && which > 0) --which;
    const Piece& piece = pieces_[which];
    int new_byte = 0;
    int new_trailing = 0;
    pango_layout_move_cursor_visually(piece.layout, TRUE, piece.offsets[index - piece.start], 0,
                                      right ? 1 : -1, &new_byte, &new_trailing);
    if (new_byte < 0) return index;  // before the line's start
    if (new_byte == G_MAXINT) {
      // Past the piece's end: the next piece's start, or the line's end where there is none.
      return which + 1 < pieces_.size() ? piece.start + piece.length : index;
    }
    const size_t result = piece.start + IndexOfByte(piece, new_byte) + new_trailing;
    return std::min(result, text_.size());
  }

  size_t NextWordStart(size_t index) override {
    return log_attr_steps::NextWordStart(Attrs().data(), text_.size(), index);
  }

  size_t PreviousWordStart(size_t index) override {
    return log_attr_steps::PreviousWordStart(Attrs().data(), text_.size(), index);
  }

  size_t WordEnd(size_t index) override {
    return log_attr_steps::WordEnd(Attrs().data(), text_.size(), index);
  }

  bool IsWordStart(size_t index) override {
    return log_attr_steps::IsWordStart(Attrs().data(), text_.size(), index);
  }

  void Draw(IRenderContext* rc, const UiPoint& origin, UiColor color, size_t selection_start,
            size_t selection_end, UiColor selection_back, UiColor selection_text) override {
    Ensure();
    cairo_t* cr = rc ? rc->GetDC() : nullptr;
    if (!cr || text_.empty()) return;
    selection_start = std::min(selection_start, text_.size());
    selection_end = std::min(selection_end, text_.size());
    double clip_left = 0;
    double clip_top = 0;
    double clip_right = 0;
    double clip_bottom = 0;
    cairo_clip_extents(cr, &clip_left, &clip_top, &clip_right, &clip_bottom);
    // Glyphs may reach past their advance (italics, overhangs): a line's height of slack.
    const double slack = height_;
    const double baseline = origin.y + baseline_;
    cairo_save(cr);
    for (const Piece& piece : pieces_) {
      const double x = origin.x + left_ + static_cast<double>(piece.x) / PANGO_SCALE;
      const double right = x + static_cast<double>(piece.width) / PANGO_SCALE;
      if (right + slack < clip_left || x - slack > clip_right) continue;
      PangoLayoutLine* line = pango_layout_get_line_readonly(piece.layout, 0);
      SetSourceColor(cr, TextDrawColor(color));
      cairo_move_to(cr, x, baseline);
      pango_cairo_show_layout_line(cr, line);
      const size_t end = piece.start + piece.length;
      if (selection_start >= selection_end || selection_end <= piece.start ||
          selection_start >= end) {
        continue;
      }
      int* ranges = nullptr;
      int count = 0;
      pango_layout_line_get_x_ranges(
          line, piece.offsets[std::max(selection_start, piece.start) - piece.start],
          piece.offsets[std::min(selection_end, end) - piece.start], &ranges, &count);
      for (int i = 0; i < count; ++i) {
        const int box_left = origin.x + left_ + ToPixels(piece.x + ranges[2 * i]);
        const int box_right = origin.x + left_ + PANGO_PIXELS_CEIL(piece.x + ranges[2 * i + 1]);
        cairo_save(cr);
        cairo_rectangle(cr, box_left, origin.y, std::max(box_right - box_left, 1), height_);
        cairo_clip(cr);
        SetSourceColor(cr, selection_back);
        cairo_paint(cr);
        SetSourceColor(cr, TextDrawColor(selection_text));
        cairo_move_to(cr, x, baseline);
        pango_cairo_show_layout_line(cr, line);
        cairo_restore(cr);
      }
      g_free(ranges);
    }
    cairo_restore(cr);
  }

 private:
  struct Piece {
    size_t start = 0;   // first code point
    size_t length = 0;  // code points
    PangoLayout* layout = nullptr;
    std::vector<int> offsets;  // byte offset of each code point in the piece, and of its end
    int x = 0;                 // left edge from the line's start, Pango units
    int width = 0;             // logical width, Pango units
    int ascent = 0;            // Pango units
    int descent = 0;
  };

  void Rebuild() {
    for (Piece& piece : pieces_) g_object_unref(piece.layout);
    pieces_.clear();
    if (!text_.empty()) pieces_ = Split(0, text_.size());
    attrs_.clear();
    dirty_ = true;
  }

  void ShiftFollowing(size_t first, size_t old_to, size_t to) {
    for (size_t i = first; i < pieces_.size(); ++i)
      pieces_[i].start = pieces_[i].start - old_to + to;
  }

  // Pieces covering [from, to) of the text, laid out; `from` and `to` are piece starts (or the
  // text's ends).
  std::vector<Piece> Split(size_t from, size_t to) {
    std::vector<Piece> pieces;
    for (size_t start = from; start < to;) {
      size_t end = std::min(start + piece_length_, to);
      while (end < to && !IsPieceStart(text_, end)) ++end;
      pieces.push_back(Make(start, end));
      start = end;
    }
    return pieces;
  }

  Piece Make(size_t start, size_t end) {
    Piece piece;
    piece.start = start;
    piece.length = end - start;
    std::string utf8;
    piece.offsets.reserve(piece.length + 1);
    for (size_t i = start; i < end; ++i) {
      piece.offsets.push_back(static_cast<int>(utf8.size()));
      AppendUtf8(static_cast<char32_t>(text_[i]), utf8);
    }
    piece.offsets.push_back(static_cast<int>(utf8.size()));
    const RenderFont* font = resources_ ? resources_->GetFont(font_id_) : nullptr;
    if (!font && resources_) font = resources_->GetFont(L"");
    static const RenderFont kFallback;
    piece.layout = CreateTextLayout(context_, font ? *font : kFallback, L"", kDtSingleLine, -1, -1);
    pango_layout_set_auto_dir(piece.layout, TRUE);
    pango_layout_set_text(piece.layout, utf8.data(), static_cast<int>(utf8.size()));
    PangoRectangle logical;
    pango_layout_line_get_extents(pango_layout_get_line_readonly(piece.layout, 0), nullptr,
                                  &logical);
    piece.width = logical.width;
    piece.ascent = -logical.y;
    piece.descent = logical.y + logical.height;
    return piece;
  }

  void Ensure() {
    if (!dirty_) return;
    dirty_ = false;
    int x = 0;
    int ascent = 0;
    int descent = 0;
    for (Piece& piece : pieces_) {
      piece.x = x;
      x += piece.width;
      ascent = std::max(ascent, piece.ascent);
      descent = std::max(descent, piece.descent);
    }
    baseline_ = ToPixels(ascent);
    height_ = std::max(1, ToPixels(ascent + descent));
    width_px_ = PANGO_PIXELS_CEIL(x);
    left_ = 0;
    if (box_width_ >= 0 && width_px_ < box_width_) {
      if (align_ & kDtCenter)
        left_ = (box_width_ - width_px_) / 2;
      else if (align_ & kDtRight)
        left_ = box_width_ - width_px_;
    }
  }

  // The piece holding `index`; a piece's start belongs to it, the text's end to the last piece.
  size_t PieceOf(size_t index) const {
    auto it =
        std::upper_bound(pieces_.begin(), pieces_.end(), index,
                         [](size_t value, const Piece& piece) { return value < piece.start; });
    return it == pieces_.begin() ? 0 : static_cast<size_t>(it - pieces_.begin() - 1);
  }

  static size_t IndexOfByte(const Piece& piece, int byte) {
    auto it = std::upper_bound(piece.offsets.begin(), piece.offsets.end(), byte);
    return it == piece.offsets.begin() ? 0 : static_cast<size_t>(it - piece.offsets.begin() - 1);
  }

  // One entry per code point and one past the end, from the pieces' own attributes.
  const std::vector<PangoLogAttr>& Attrs() {
    if (attrs_.size() == text_.size() + 1) return attrs_;
    attrs_.assign(text_.size() + 1, PangoLogAttr{});
    for (const Piece& piece : pieces_) {
      int count = 0;
      const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(piece.layout, &count);
      if (count != static_cast<int>(piece.length) + 1) {
        // Pango counted characters differently: every index a cursor position.
        for (size_t i = 0; i <= piece.length; ++i) attrs_[piece.start + i].is_cursor_position = 1;
        continue;
      }
      std::copy(attrs, attrs + count, attrs_.begin() + static_cast<std::ptrdiff_t>(piece.start));
    }
    if (text_.empty()) attrs_[0].is_cursor_position = 1;
    return attrs_;
  }

  IRenderResources* resources_;
  const size_t piece_length_;
  PangoContext* context_ = nullptr;
  std::wstring font_id_;
  bool font_set_ = false;
  std::wstring text_;
  std::vector<Piece> pieces_;
  std::vector<PangoLogAttr> attrs_;  // empty until asked for after a change
  int align_ = kDtLeft;
  int box_width_ = -1;
  bool dirty_ = true;
  int width_px_ = 0;
  int height_ = 1;
  int baseline_ = 0;
  int left_ = 0;
};

}  // namespace

std::unique_ptr<ITextLayout> CreatePiecewisePangoTextLayout(IRenderResources* resources,
                                                            size_t piece_length) {
  return std::make_unique<TextLayout_PangoPieces>(resources, piece_length);
}

}  // namespace ui
