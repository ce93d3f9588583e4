#include "ui/render/text_layout_paragraphs.h"

#include <cairo.h>
#include <fribidi.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "ui/render/cairo_pen.h"
#include "ui/render/render_context.h"

namespace ui {

namespace {

constexpr wchar_t kLineFeed = L'\n';
constexpr wchar_t kCarriageReturn = L'\r';
constexpr wchar_t kParagraphSeparator = L'\u2029';

enum class Direction { kNeutral, kLeftToRight, kRightToLeft };

// The direction of text[from, to): that of its first strong letter.
Direction StrongDirection(const std::wstring& text, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    const FriBidiCharType type = fribidi_get_bidi_type(static_cast<FriBidiChar>(text[i]));
    if (type == FRIBIDI_TYPE_LTR) return Direction::kLeftToRight;
    if (type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL) return Direction::kRightToLeft;
  }
  return Direction::kNeutral;
}

// The layouts of a text's paragraphs stacked top to bottom. Caches each paragraph's height,
// width and line count, and the sums of them before each paragraph, so a lookup finds its
// paragraph by a binary search; after a change the sums are added up again (a few thousand
// integers), the paragraphs' own layouts only where the text changed. Used on the UI thread
// only, like the paragraph layouts it holds.
class ParagraphsLayout : public ITextLayout {
 public:
  explicit ParagraphsLayout(std::function<std::unique_ptr<ITextLayout>()> make_paragraph)
      : make_paragraph_(std::move(make_paragraph)) {
    probe_ = make_paragraph_();
    paragraphs_.push_back(MakeParagraph(0, {0, 0}));
    ApplyDirections(0, 1);
  }

  ParagraphsLayout(const ParagraphsLayout&) = delete;
  ParagraphsLayout& operator=(const ParagraphsLayout&) = delete;

  size_t paragraph_count() const { return paragraphs_.size(); }

  void SetText(const std::wstring& text) override {
    if (text == text_) return;
    // The changed stretch: what lies between the common start and the common end.
    const size_t limit = std::min(text.size(), text_.size());
    size_t prefix = 0;
    while (prefix < limit && text[prefix] == text_[prefix]) ++prefix;
    size_t suffix = 0;
    while (suffix < limit - prefix &&
           text[text.size() - 1 - suffix] == text_[text_.size() - 1 - suffix]) {
      ++suffix;
    }
    size_t first = ParagraphOf(prefix);
    // A line feed typed after a carriage return joins it into one break.
    if (first > 0 && prefix == paragraphs_[first].start && text_[prefix - 1] == kCarriageReturn)
      --first;
    const size_t last = ParagraphOf(text_.size() - suffix);
    const size_t from = paragraphs_[first].start;
    // The new text's paragraphs from there replace the old ones until a new paragraph starts
    // where a kept old one, moved by the change, starts.
    const size_t shift = text.size() - text_.size();  // modular, as size_t adds
    const auto moved_start = [&](size_t p) { return paragraphs_[p].start + shift; };
    const size_t to = last + 1 < paragraphs_.size() ? moved_start(last + 1) : text.size();
    text_ = text;
    // The replaced paragraphs' layouts serve the new ones: a key typed into a paragraph sets a
    // text on its layout and makes none.
    for (size_t p = first; p <= last; ++p) spare_.push_back(std::move(paragraphs_[p].layout));
    std::vector<Paragraph> made;
    size_t kept = last + 1;  // the first old paragraph kept
    for (size_t start = from;;) {
      const ParagraphEnd end = FindParagraphEnd(text_, start);
      made.push_back(MakeParagraph(start, end));
      start = end.end + end.break_length;
      if (end.break_length == 0) {
        kept = paragraphs_.size();
        break;
      }
      while (kept < paragraphs_.size() && moved_start(kept) < start) ++kept;
      if (start >= to && kept < paragraphs_.size() && moved_start(kept) == start) break;
    }
    const size_t count = made.size();
    for (size_t p = kept; p < paragraphs_.size(); ++p) {
      paragraphs_[p].start += shift;
      paragraphs_[p].end += shift;
    }
    paragraphs_.erase(paragraphs_.begin() + static_cast<std::ptrdiff_t>(first),
                      paragraphs_.begin() + static_cast<std::ptrdiff_t>(kept));
    paragraphs_.insert(paragraphs_.begin() + static_cast<std::ptrdiff_t>(first),
                       std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    ApplyDirections(first, first + count);
    spare_.clear();
    sums_dirty_ = true;
  }

  void SetFont(const std::wstring& font_id) override {
    if (font_id == font_id_ && font_set_) return;
    font_id_ = font_id;
    font_set_ = true;
    probe_->SetFont(font_id);
    ForEach([&](ITextLayout& layout) { layout.SetFont(font_id); });
  }

  void SetAlignment(int align) override {
    if (align == align_) return;
    align_ = align;
    ForEach([&](ITextLayout& layout) { layout.SetAlignment(align); });
  }

  void SetBoxWidth(int width, bool wrap) override {
    if (width == box_width_ && wrap == wrap_) return;
    // Unwrapped lines only move sideways in another box: heights, widths and line counts stay.
    const bool breaks_change = wrap || wrap_;
    box_width_ = width;
    wrap_ = wrap;
    for (Paragraph& paragraph : paragraphs_) {
      paragraph.layout->SetBoxWidth(width, wrap);
      if (breaks_change) paragraph.measured = false;
    }
    sums_dirty_ = true;
  }

  void SetLineHeight(int pixels) override {
    if (pixels == line_height_) return;
    line_height_ = pixels;
    probe_->SetLineHeight(pixels);
    ForEach([&](ITextLayout& layout) { layout.SetLineHeight(pixels); });
  }

  UiSize GetNaturalSize() override {
    Sums();
    const Paragraph& last = paragraphs_.back();
    return {width_, last.top + last.height};
  }

  int GetLineCount() override {
    Sums();
    return paragraphs_.back().first_line + paragraphs_.back().lines;
  }

  TextLineMetrics GetLine(int line) override {
    Sums();
    if (line < 0 || line >= GetLineCount()) return {};
    const size_t p = ParagraphOfLine(line);
    const Paragraph& paragraph = paragraphs_[p];
    TextLineMetrics metrics = paragraph.layout->GetLine(line - paragraph.first_line);
    metrics.start += paragraph.start;
    metrics.end += paragraph.start;
    // The paragraph's last line ends after its break.
    if (line + 1 == paragraph.first_line + paragraph.lines) metrics.end = BreakEnd(paragraph);
    metrics.top += paragraph.top;
    return metrics;
  }

  int GetLineOfIndex(size_t index) override {
    Sums();
    const Paragraph& paragraph = paragraphs_[ParagraphOf(index)];
    return paragraph.first_line + paragraph.layout->GetLineOfIndex(Local(paragraph, index));
  }

  UiRect GetCursorRect(size_t index) override {
    Sums();
    const Paragraph& paragraph = paragraphs_[ParagraphOf(index)];
    UiRect rect = paragraph.layout->GetCursorRect(Local(paragraph, index));
    rect.top += paragraph.top;
    rect.bottom += paragraph.top;
    return rect;
  }

  size_t HitTest(const UiPoint& point) override {
    Sums();
    // The first paragraph reaching below the point; the gap above a paragraph is its own.
    auto it = std::upper_bound(
        paragraphs_.begin(), paragraphs_.end(), point.y,
        [](int y, const Paragraph& paragraph) { return y < paragraph.top + paragraph.height; });
    const Paragraph& paragraph = it == paragraphs_.end() ? paragraphs_.back() : *it;
    return paragraph.start + paragraph.layout->HitTest({point.x, point.y - paragraph.top});
  }

  size_t NextCursorPosition(size_t index) override {
    if (index >= text_.size()) return text_.size();
    const size_t p = ParagraphOf(index);
    const Paragraph& paragraph = paragraphs_[p];
    if (index < paragraph.end)
      return paragraph.start + paragraph.layout->NextCursorPosition(index - paragraph.start);
    // A break, whatever it is made of, is one step.
    return BreakEnd(paragraph);
  }

  size_t PreviousCursorPosition(size_t index) override {
    index = std::min(index, text_.size());
    if (index == 0) return 0;
    const size_t p = ParagraphOf(index);
    const Paragraph& paragraph = paragraphs_[p];
    if (index > paragraph.end) return paragraph.end;
    if (index > paragraph.start)
      return paragraph.start + paragraph.layout->PreviousCursorPosition(index - paragraph.start);
    return paragraphs_[p - 1].end;
  }

  size_t MoveVisually(size_t index, bool right) override {
    Sums();
    index = std::min(index, text_.size());
    const size_t p = ParagraphOf(index);
    const Paragraph& paragraph = paragraphs_[p];
    const size_t local = Local(paragraph, index);
    const size_t moved = paragraph.layout->MoveVisually(local, right);
    if (moved != local) return paragraph.start + moved;
    // Off the paragraph's logical end: onto the next paragraph's first line, at its left end
    // going right, at its logical end going left. Off its logical start: onto the previous
    // paragraph's end.
    const size_t length = paragraph.end - paragraph.start;
    const bool off_end = length > 0 ? local == length : right != paragraph.rtl;
    if (off_end ? p + 1 == paragraphs_.size() : p == 0) return index;
    if (!off_end) return paragraphs_[p - 1].end;
    const Paragraph& next = paragraphs_[p + 1];
    const size_t first_line_end = FirstLineEnd(next);
    return next.start + (right && !next.rtl ? 0 : first_line_end);
  }

  size_t NextWordStart(size_t index) override {
    for (size_t p = ParagraphOf(index); p < paragraphs_.size(); ++p) {
      const Paragraph& paragraph = paragraphs_[p];
      const size_t length = paragraph.end - paragraph.start;
      if (index < paragraph.start && paragraph.layout->IsWordStart(0)) return paragraph.start;
      const size_t local = index < paragraph.start ? 0 : index - paragraph.start;
      if (local < length) {
        const size_t found = paragraph.layout->NextWordStart(local);
        if (found < length) return paragraph.start + found;
      }
    }
    return text_.size();
  }

  size_t PreviousWordStart(size_t index) override {
    index = std::min(index, text_.size());
    for (size_t p = ParagraphOf(index) + 1; p-- > 0;) {
      const Paragraph& paragraph = paragraphs_[p];
      const size_t length = paragraph.end - paragraph.start;
      const size_t local = std::min(index - std::min(index, paragraph.start), length + 1);
      if (local == 0) continue;
      // Words stand in the paragraph's text, never in its break.
      const size_t found = paragraph.layout->PreviousWordStart(std::min(local, length));
      if (found > 0 || paragraph.layout->IsWordStart(0)) return paragraph.start + found;
    }
    return 0;
  }

  size_t WordEnd(size_t index) override {
    for (size_t p = ParagraphOf(index); p < paragraphs_.size(); ++p) {
      const Paragraph& paragraph = paragraphs_[p];
      if (index >= paragraph.end) continue;
      const size_t local = index < paragraph.start ? 0 : index - paragraph.start;
      const size_t found = paragraph.layout->WordEnd(local);
      // A paragraph's layout gives its end when no word ends after the index: that is a word's
      // end only where the paragraph's last word reaches it.
      if (found < paragraph.end - paragraph.start || EndsWord(paragraph))
        return paragraph.start + found;
    }
    return text_.size();
  }

  bool IsWordStart(size_t index) override {
    const Paragraph& paragraph = paragraphs_[ParagraphOf(index)];
    return index < paragraph.end && paragraph.layout->IsWordStart(index - paragraph.start);
  }

  void Draw(IRenderContext* rc, const UiPoint& origin, UiColor color, size_t selection_start,
            size_t selection_end, UiColor selection_back, UiColor selection_text) override {
    Sums();
    cairo_t* cr = rc ? rc->GetDC() : nullptr;
    if (!cr) return;
    double clip_left = 0;
    double clip_top = 0;
    double clip_right = 0;
    double clip_bottom = 0;
    cairo_clip_extents(cr, &clip_left, &clip_top, &clip_right, &clip_bottom);
    auto it = std::upper_bound(
        paragraphs_.begin(), paragraphs_.end(), clip_top - origin.y,
        [](double y, const Paragraph& paragraph) { return y < paragraph.top + paragraph.height; });
    for (; it != paragraphs_.end() && origin.y + it->top < clip_bottom; ++it) {
      const Paragraph& paragraph = *it;
      const auto local = [&](size_t index) {
        return std::min(index - std::min(index, paragraph.start), paragraph.end - paragraph.start);
      };
      paragraph.layout->Draw(rc, {origin.x, origin.y + paragraph.top}, color,
                             local(selection_start), local(selection_end), selection_back,
                             selection_text);
      // A selection reaching into the break fills the rest of the paragraph's last line.
      if (paragraph.break_length > 0 && selection_start < BreakEnd(paragraph) &&
          selection_end > paragraph.end) {
        DrawBreakSelection(rc, cr, origin, paragraph, selection_back, selection_text);
      }
    }
  }

 private:
  struct Paragraph {
    std::unique_ptr<ITextLayout> layout;
    size_t start = 0;
    size_t end = 0;  // one past its last code point, before its break
    size_t break_length = 0;
    Direction strong = Direction::kNeutral;
    bool rtl = false;  // the direction it is laid out in
    // Cached from the layout, and the sums before it.
    bool measured = false;
    int height = 0;
    int width = 0;
    int lines = 1;
    int top = 0;
    int first_line = 0;
  };

  static size_t BreakEnd(const Paragraph& paragraph) {
    return paragraph.end + paragraph.break_length;
  }

  static size_t Local(const Paragraph& paragraph, size_t index) {
    return std::min(index - std::min(index, paragraph.start), paragraph.end - paragraph.start);
  }

  Paragraph MakeParagraph(size_t start, const ParagraphEnd& end) {
    Paragraph paragraph;
    if (!spare_.empty()) {
      paragraph.layout = std::move(spare_.back());
      spare_.pop_back();
    } else {
      paragraph.layout = make_paragraph_();
      if (font_set_) paragraph.layout->SetFont(font_id_);
      paragraph.layout->SetAlignment(align_);
      paragraph.layout->SetBoxWidth(box_width_, wrap_);
      paragraph.layout->SetLineHeight(line_height_);
    }
    paragraph.layout->SetText(text_.substr(start, end.end - start));
    paragraph.start = start;
    paragraph.end = end.end;
    paragraph.break_length = end.break_length;
    paragraph.strong = StrongDirection(text_, start, end.end);
    return paragraph;
  }

  // A paragraph without a strong letter takes the direction of the one before it. Sets it from
  // `from` on: through [from, to), then on until a paragraph's direction stays as it was.
  void ApplyDirections(size_t from, size_t to) {
    bool rtl = from > 0 && paragraphs_[from - 1].rtl;
    for (size_t p = from; p < paragraphs_.size(); ++p) {
      Paragraph& paragraph = paragraphs_[p];
      if (paragraph.strong != Direction::kNeutral)
        rtl = paragraph.strong == Direction::kRightToLeft;
      if (p >= to && paragraph.rtl == rtl) break;
      if (paragraph.strong == Direction::kNeutral) {
        paragraph.layout->SetNeutralDirection(rtl);
        paragraph.measured = false;
      }
      paragraph.rtl = rtl;
    }
  }

  template <typename F>
  void ForEach(F&& apply) {
    for (Paragraph& paragraph : paragraphs_) {
      apply(*paragraph.layout);
      paragraph.measured = false;
    }
    sums_dirty_ = true;
  }

  // The paragraph holding `index`, its break included; the last for the text's end.
  size_t ParagraphOf(size_t index) const {
    auto it = std::upper_bound(
        paragraphs_.begin(), paragraphs_.end(), index,
        [](size_t value, const Paragraph& paragraph) { return value < paragraph.start; });
    return it == paragraphs_.begin() ? 0 : static_cast<size_t>(it - paragraphs_.begin() - 1);
  }

  size_t ParagraphOfLine(int line) const {
    auto it = std::upper_bound(
        paragraphs_.begin(), paragraphs_.end(), line,
        [](int value, const Paragraph& paragraph) { return value < paragraph.first_line; });
    return it == paragraphs_.begin() ? 0 : static_cast<size_t>(it - paragraphs_.begin() - 1);
  }

  // The gap the line height leaves between two lines, as it stands between two paragraphs.
  int Spacing() {
    if (line_height_ <= 0) return 0;
    const UiSize one_line = probe_->GetNaturalSize();
    return std::max(0, line_height_ - one_line.cy);
  }

  // Measures the paragraphs changed since the last call and adds the sums up again.
  void Sums() {
    if (!sums_dirty_) return;
    sums_dirty_ = false;
    const int spacing = Spacing();
    int top = 0;
    int first_line = 0;
    width_ = 0;
    for (Paragraph& paragraph : paragraphs_) {
      if (!paragraph.measured) {
        const UiSize size = paragraph.layout->GetNaturalSize();
        paragraph.height = size.cy;
        paragraph.width = size.cx;
        paragraph.lines = std::max(1, paragraph.layout->GetLineCount());
        paragraph.measured = true;
      }
      paragraph.top = top;
      paragraph.first_line = first_line;
      top += paragraph.height + spacing;
      first_line += paragraph.lines;
      width_ = std::max(width_, paragraph.width);
    }
  }

  // The logical end of `paragraph`'s first line, local: a wrapped one's is the next line's
  // start.
  static size_t FirstLineEnd(const Paragraph& paragraph) {
    if (paragraph.lines == 1) return paragraph.end - paragraph.start;
    return paragraph.layout->GetLine(0).end;
  }

  static bool EndsWord(const Paragraph& paragraph) {
    const size_t length = paragraph.end - paragraph.start;
    ITextLayout& layout = *paragraph.layout;
    const size_t last_start = layout.PreviousWordStart(length);
    if (last_start == 0 && !layout.IsWordStart(0)) return false;
    return layout.WordEnd(last_start) == length;
  }

  // The part of a paragraph's last line a selection over its break fills, the way one layout
  // of the whole text fills it: a right-to-left paragraph's from the text's left edge (the box's
  // in a wrapping box, else where the widest line would place it) to the line's start; a
  // left-to-right one's, in a wrapping box only, from the line's end to the box's right edge.
  // Whatever of the text reaches in is drawn in the selection's colour.
  void DrawBreakSelection(IRenderContext* rc, cairo_t* cr, const UiPoint& origin,
                          const Paragraph& paragraph, UiColor selection_back,
                          UiColor selection_text) {
    const bool wrapping = wrap_ && box_width_ > 0;
    if (!paragraph.rtl && !wrapping) return;
    const TextLineMetrics line = paragraph.layout->GetLine(paragraph.lines - 1);
    const int edge = wrapping ? box_width_ : width_;
    const int left = paragraph.rtl ? line.left - (edge - line.width) : line.left + line.width;
    const int right = paragraph.rtl ? line.left : line.left + edge;
    if (right <= left) return;
    const int top = origin.y + paragraph.top + line.top;
    cairo_save(cr);
    cairo_rectangle(cr, origin.x + left, top, right - left, line.height);
    cairo_clip(cr);
    SetSourceColor(cr, selection_back);
    cairo_paint(cr);
    paragraph.layout->Draw(rc, {origin.x, origin.y + paragraph.top}, selection_text, 0, 0,
                           selection_back, selection_text);
    cairo_restore(cr);
  }

  std::function<std::unique_ptr<ITextLayout>()> make_paragraph_;
  std::unique_ptr<ITextLayout> probe_;  // an empty paragraph: one line's natural height
  std::wstring text_;
  std::vector<Paragraph> paragraphs_;
  std::vector<std::unique_ptr<ITextLayout>> spare_;  // layouts of paragraphs being replaced
  std::wstring font_id_;
  bool font_set_ = false;
  int align_ = kDtLeft;
  int box_width_ = -1;
  bool wrap_ = false;
  int line_height_ = 0;
  int width_ = 0;  // the widest paragraph's
  bool sums_dirty_ = true;
};

}  // namespace

ParagraphEnd FindParagraphEnd(const std::wstring& text, size_t index) {
  for (size_t i = index; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == kLineFeed || c == kParagraphSeparator) return {i, 1};
    if (c == kCarriageReturn) {
      return {i, i + 1 < text.size() && text[i + 1] == kLineFeed ? size_t{2} : size_t{1}};
    }
  }
  return {text.size(), 0};
}

size_t ParagraphCount(ITextLayout& layout) {
  auto* paragraphs = dynamic_cast<ParagraphsLayout*>(&layout);
  return paragraphs ? paragraphs->paragraph_count() : 1;
}

std::unique_ptr<ITextLayout> CreateParagraphsLayout(
    std::function<std::unique_ptr<ITextLayout>()> make_paragraph) {
  return std::make_unique<ParagraphsLayout>(std::move(make_paragraph));
}

}  // namespace ui
