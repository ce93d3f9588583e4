#include <pango/pangocairo.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/strings/string_util.h"
#include "ui/render/cairo_pen.h"
#include "ui/render/line_carets_pango.h"
#include "ui/render/log_attr_steps.h"
#include "ui/render/pango_text.h"
#include "ui/render/render_context.h"
#include "ui/render/text_layout_long_line.h"
#include "ui/render/text_layout_pango.h"
#include "ui/render/visual_caret_step.h"

namespace ui {

namespace {

int ToPixels(int pango_units) { return PANGO_PIXELS_FLOOR(pango_units); }

// How far shaping, word and grapheme rules may look around a cut, in code points. A cut is
// checked with this much text on either side, and an edit this close to a cut finds it again.
constexpr size_t kContext = 32;
// Where a piece may end is searched in stretches of this many code points past its length...
constexpr size_t kCutStretch = 64;
// ... trying at most this many places in each (line-break opportunities first) ...
constexpr int kCutTries = 4;
// ... and in at most this many stretches that had a place to try. Past them the piece runs to the
// end of the span being laid out: a text that will not be cut costs what the whole line costs.
constexpr int kCutStretches = 4;
// Log attributes next to a cut that only the text on both sides gets right (word ends before a
// mid-word apostrophe, a word's start at the cut): taken from the checked stretch.
constexpr size_t kSeam = 3;
// Piece::run_script of a piece that does not start in a run after a letter.
constexpr int kNoScript = -1;

// A glyph as shaping left it, to compare the shaping of a stretch with that of its two halves.
struct ShapedGlyph {
  size_t index;  // code point of its cluster, from the stretch's start
  PangoGlyph glyph;
  int width;
  int x_offset;
  int y_offset;
  PangoFont* font;
  bool operator==(const ShapedGlyph& other) const {
    return std::tie(index, glyph, width, x_offset, y_offset, font) ==
           std::tie(other.index, other.glyph, other.width, other.x_offset, other.y_offset,
                    other.font);
  }
};

// One line of text without tabs or line breaks (the caller's to ensure), laid out as pieces of
// about `piece_length` code points, each a Pango layout of its own. An edit lays out again only
// the pieces near it, and a caret, hit test or paint visits only the pieces it concerns, so the
// cost of a keystroke follows the length of a piece, not of the line.
//
// A piece ends only where the whole line's layout would come out the same: the characters allow
// it (direction and brackets, text_layout_long_line.h), the cut falls on a grapheme boundary,
// and a stretch of text around it shapes to the same glyphs whole as in two halves (no kerning,
// ligature, joining or mark reaches across). Pieces then lie side by side in the paragraph's
// direction (right to left for an Arabic or Hebrew line), each laid out in that direction.
//
// A long run of Arabic-Indic digits in a left-to-right line is one right-to-left stretch of the
// line (text_layout_long_line.h): it is cut only at its ends and between a space and a digit,
// its pieces are laid out right to left (so their levels are the line's) and stand in reverse
// order inside the run's span. The line's carets at their edges follow the line's own rules.
//
// A visual step (an arrow key) is Pango's, taken over the pieces near the caret: each piece's
// carets are measured once, when a step first reads it.
class TextLayout_PangoPieces : public ITextLayout {
 public:
  TextLayout_PangoPieces(IRenderResources* resources, size_t piece_length)
      : resources_(resources), piece_length_(std::max<size_t>(piece_length, 1)) {
    context_ = CreateTextContext();
  }

  ~TextLayout_PangoPieces() override {
    for (Piece& piece : pieces_) g_object_unref(piece.layout);
    if (run_context_) g_object_unref(run_context_);
    g_object_unref(context_);
  }

  TextLayout_PangoPieces(const TextLayout_PangoPieces&) = delete;
  TextLayout_PangoPieces& operator=(const TextLayout_PangoPieces&) = delete;

  size_t piece_count() const { return pieces_.size(); }

  void SetText(const std::wstring& text) override {
    if (text == text_) return;
    const bool rtl = StartsRightToLeft(text);
    if (pieces_.empty() || text.empty() || rtl != rtl_) {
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
    // Pieces whose start lies within reach of the change are laid out again, and their start
    // found again: shaping and word rules around a cut look that far. The others keep their
    // layouts and cuts, whose surroundings did not change.
    const size_t reach_from = prefix > kContext ? prefix - kContext : 0;
    size_t first = PieceOf(reach_from);
    size_t last = first;
    while (last + 1 < pieces_.size() && pieces_[last + 1].start <= old_changed_end + kContext) {
      ++last;
    }
    const size_t from = pieces_[first].start;
    const size_t old_to = pieces_[last].start + pieces_[last].length;
    const size_t to = old_to + text.size() - text_.size();
    // Kept up to date by the edit alone: a scan of the whole line at each key would cost more than
    // the keystroke's layout.
    number_candidates_ -= static_cast<size_t>(std::count_if(
        text_.begin() + static_cast<std::ptrdiff_t>(prefix),
        text_.begin() + static_cast<std::ptrdiff_t>(old_changed_end), MayBeArabicNumber));
    number_candidates_ += static_cast<size_t>(
        std::count_if(text.begin() + static_cast<std::ptrdiff_t>(prefix),
                      text.end() - static_cast<std::ptrdiff_t>(suffix), MayBeArabicNumber));
    text_ = text;
    inside_brackets_ = InsidePairedBrackets(text_);
    direction_cuts_ = DirectionCuts(text_, rtl_, !refuse_run_cuts_);
    FindNumberRuns();
    // A bracket typed far away may pair over cuts that were fine, a letter of the other direction
    // change how the digits and neutrals after it resolve, a digit a number run's extent: lay
    // everything out again. A letter of another script changes the script of a run's characters:
    // the pieces it reaches are checked.
    std::vector<size_t> rescripted;
    for (size_t i = 0; i < pieces_.size(); ++i) {
      if (i > first && i <= last) continue;
      const size_t start = i > last ? pieces_[i].start - old_to + to : pieces_[i].start;
      const bool kept = i != first;
      if ((i > 0 && !CutAllowed(start)) ||
          (kept && !KeepsToItsRun(start, start + pieces_[i].length, pieces_[i].rtl))) {
        Rebuild();
        return;
      }
      if (kept && RunScriptAt(start) != pieces_[i].run_script) rescripted.push_back(i);
    }
    for (const size_t i : rescripted) {
      const size_t start = i > last ? pieces_[i].start - old_to + to : pieces_[i].start;
      if (!StillShapesAsLine(pieces_[i], start)) {
        refuse_run_cuts_ = true;
        Build();
        return;
      }
    }
    run_cut_failed_ = false;
    number_run_failed_ = false;
    std::vector<Piece> made = Split(from, to);
    if (run_cut_failed_ || number_run_failed_) {
      for (Piece& piece : made) g_object_unref(piece.layout);
      refuse_run_cuts_ = refuse_run_cuts_ || run_cut_failed_;
      refuse_number_runs_ = refuse_number_runs_ || number_run_failed_;
      Build();
      return;
    }
    for (size_t i = first; i <= last; ++i) g_object_unref(pieces_[i].layout);
    for (size_t i = last + 1; i < pieces_.size(); ++i) {
      pieces_[i].start = pieces_[i].start - old_to + to;
      pieces_[i].seam_from = pieces_[i].seam_from - old_to + to;
    }
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(first),
                  pieces_.begin() + static_cast<std::ptrdiff_t>(last + 1));
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(first),
                   std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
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
    const size_t which = PieceOf(index);
    const Piece& piece = pieces_[which];
    int strong_x = 0;
    if (piece.rtl || (which > 0 && index == piece.start && pieces_[which - 1].rtl)) {
      strong_x = StrongX(index);
    } else {
      PangoRectangle strong;
      pango_layout_get_cursor_pos(piece.layout, piece.offsets[index - piece.start], &strong,
                                  nullptr);
      strong_x = piece.x + strong.x;
    }
    const int x = ToPixels(strong_x) + left_;
    return {x, 0, x + 1, height_};
  }

  size_t HitTest(const UiPoint& point) override {
    Ensure();
    if (pieces_.empty()) return 0;
    const int x = (point.x - left_) * PANGO_SCALE;
    if (!number_runs_.empty()) {
      // Past either end of a left-to-right line, that end's index, whatever piece stands there.
      if (x < 0) return 0;
      if (x >= width_) return text_.size();
    }
    const Piece& piece = pieces_[PieceAtX(x)];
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

  // Pango's step (visual_caret_step.h) over the pieces whose carets may stand between the
  // caret and where it lands: pieces side by side from the caret's x outwards, until none further
  // away can hold a nearer caret. Each piece's carets stand within its own span, but for the
  // line's two ends.
  size_t MoveVisually(size_t index, bool right) override {
    Ensure();
    if (pieces_.empty()) return 0;
    const size_t end = text_.size();
    index = std::min(index, end);
    // Off the line's start or end it stays.
    if ((index == 0 && right == rtl_) || (index == end && right != rtl_)) return index;
    const std::vector<PangoLogAttr>& attrs = Attrs();
    const int x = StrongX(index);
    VisualCaretStep step(x, right);
    const auto offer = [&](size_t from, size_t to) {
      for (size_t i = from; i <= to; ++i) {
        if (attrs[i].is_cursor_position) step.Offer(i, StrongX(i));
      }
    };
    offer(0, 0);
    offer(end, end);
    // In x order: the first piece reaching x going right, the last starting at or before it left.
    size_t k = 0;
    if (right) {
      while (k + 1 < by_x_.size() && Right(pieces_[by_x_[k]]) < x) ++k;
    } else {
      k = by_x_.size() - 1;
      while (k > 0 && pieces_[by_x_[k]].x > x) --k;
    }
    for (;;) {
      const Piece& piece = pieces_[by_x_[k]];
      if (step.Settled(piece.x, Right(piece))) break;
      offer(piece.start, piece.start + piece.length);
      if (right ? k + 1 == by_x_.size() : k == 0) break;
      right ? ++k : --k;
    }
    // A caret standing where no cursor position's does (placed inside a cluster): the step
    // depends on every caret of the line.
    if (!step.Matched()) offer(0, end);
    return step.Result(end);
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

  // As one layout draws its line: every glyph first, then each selected range painted over and
  // its glyphs drawn again in the selection's colour, clipped to the range, so glyphs that reach
  // over a piece's edge end up as the whole line leaves them.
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
    const auto left_of = [&](const Piece& piece) {
      return origin.x + left_ + static_cast<double>(piece.x) / PANGO_SCALE;
    };
    const auto visible = [&](const Piece& piece, double from, double to) {
      const double x = left_of(piece);
      return x + static_cast<double>(piece.width) / PANGO_SCALE + slack >= from && x - slack <= to;
    };
    const auto show = [&](double from, double to, UiColor text_color) {
      for (const Piece& piece : pieces_) {
        if (!visible(piece, from, to)) continue;
        SetSourceColor(cr, TextDrawColor(text_color));
        cairo_move_to(cr, left_of(piece), baseline);
        pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(piece.layout, 0));
      }
    };
    cairo_save(cr);
    show(clip_left, clip_right, color);
    if (selection_start < selection_end) {
      for (const Piece& piece : pieces_) {
        const size_t end = piece.start + piece.length;
        if (selection_end <= piece.start || selection_start >= end) continue;
        if (!visible(piece, clip_left, clip_right)) continue;
        // Only what the clip shows: a selection may reach over the whole line.
        const auto local = [&](double window_x) {
          return static_cast<int>((window_x - origin.x - left_) * PANGO_SCALE) - piece.x;
        };
        const std::vector<std::pair<int, int>> spans =
            SelectionSpans(CaretsOf(piece), std::max(selection_start, piece.start) - piece.start,
                           std::min(selection_end, end) - piece.start,
                           local(clip_left) - PANGO_SCALE, local(clip_right) + PANGO_SCALE);
        for (const auto& [from, to] : spans) {
          const int box_left = origin.x + left_ + ToPixels(piece.x + from);
          const int box_right = origin.x + left_ + PANGO_PIXELS_CEIL(piece.x + to);
          cairo_save(cr);
          cairo_rectangle(cr, box_left, origin.y, std::max(box_right - box_left, 1), height_);
          cairo_clip(cr);
          SetSourceColor(cr, selection_back);
          cairo_paint(cr);
          show(box_left, box_right, selection_text);
          cairo_restore(cr);
        }
      }
    }
    cairo_restore(cr);
  }

 private:
  struct Piece {
    size_t start = 0;   // first code point
    size_t length = 0;  // code points
    PangoLayout* layout = nullptr;
    std::vector<int> offsets;  // byte offset of each code point in the piece, and of its end
    // The whole line's log attributes at start - kSeam .. start + kSeam (fewer at the text's
    // start), as the stretch the cut was checked in gave them; empty for the first piece.
    std::vector<PangoLogAttr> seam;
    size_t seam_from = 0;  // code point of seam[0]
    int x = 0;             // left edge from the line's left end, Pango units
    int width = 0;         // logical width, Pango units
    int ascent = 0;        // Pango units
    int descent = 0;
    // For a piece starting in a run after a letter: that letter's script, which the line gives
    // the piece's first characters (the piece was checked to draw them as that script would);
    // kNoScript otherwise.
    int run_script = kNoScript;
    // The scripts it was checked to draw as the line does after a letter of.
    std::vector<int> checked_scripts;
    bool rtl = false;  // a number run's piece, laid out right to left
    // Its carets from its left end, measured when a visual step first reads them.
    mutable std::unique_ptr<const LineCarets> carets;
  };

  // A stretch of the text laid out as a piece would be, with its byte offsets; after a letter put
  // in front of it (`shift` 1) when it is to take that letter's script as in the line.
  struct Stretch {
    explicit Stretch(PangoLayout* layout) : layout(layout) {}
    ~Stretch() {
      if (layout) g_object_unref(layout);
    }
    Stretch(Stretch&& other) noexcept
        : layout(std::exchange(other.layout, nullptr)),
          offsets(std::move(other.offsets)),
          shift(other.shift) {}
    Stretch(const Stretch&) = delete;
    Stretch& operator=(const Stretch&) = delete;
    Stretch& operator=(Stretch&&) = delete;
    PangoLayout* layout;
    std::vector<int> offsets;  // of the letter in front too
    size_t shift = 0;
  };

  static constexpr size_t kNoLetter = DirectionCuts::kNoLetter;

  // The script a cut before `index` inside a run after a letter leaves to the line alone.
  int RunScriptAt(size_t index) const {
    const size_t letter = direction_cuts_.RunLetterOf(text_, index);
    return letter == kNoLetter
               ? kNoScript
               : static_cast<int>(g_unichar_get_script(static_cast<gunichar>(text_[letter])));
  }

  // Lays the whole text out again, in runs after letters too unless that failed for this text.
  void Rebuild() {
    refuse_run_cuts_ = false;
    refuse_number_runs_ = false;
    Build();
    if (!run_cut_failed_ && !number_run_failed_) return;
    refuse_run_cuts_ = run_cut_failed_;
    refuse_number_runs_ = number_run_failed_;
    Build();
  }

  void Build() {
    for (Piece& piece : pieces_) g_object_unref(piece.layout);
    pieces_.clear();
    number_candidates_ =
        static_cast<size_t>(std::count_if(text_.begin(), text_.end(), MayBeArabicNumber));
    rtl_ = StartsRightToLeft(text_);
    // Every piece takes the line's direction, as the whole line's layout gives it to all.
    pango_context_set_base_dir(context_, rtl_ ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
    inside_brackets_ = InsidePairedBrackets(text_);
    direction_cuts_ = DirectionCuts(text_, rtl_, !refuse_run_cuts_);
    FindNumberRuns();
    run_cut_failed_ = false;
    number_run_failed_ = false;
    if (!text_.empty()) pieces_ = Split(0, text_.size());
    attrs_.clear();
    dirty_ = true;
  }

  // Pieces covering [from, to) of the text, laid out; `from` and `to` are piece starts (or the
  // text's ends).
  std::vector<Piece> Split(size_t from, size_t to) {
    std::vector<Piece> pieces;
    std::vector<PangoLogAttr> seam;
    size_t seam_from = 0;
    for (size_t start = from; start < to;) {
      std::vector<PangoLogAttr> next_seam;
      size_t next_seam_from = 0;
      // A number run's ends are cuts of their own: no piece reaches over one.
      const NumberRun* run = RunAt(start);
      size_t limit = to;
      if (run) {
        limit = std::min(to, run->end);
      } else if (const NumberRun* next = RunAfter(start)) {
        limit = std::min(to, next->start);
      }
      // A piece grows to twice its length before it is cut again: typing into it then lays out
      // that piece alone, with no cut to find.
      size_t end = limit;
      if (limit - start > 2 * piece_length_) {
        end = FindCut(start + piece_length_, limit, run, next_seam, next_seam_from);
      }
      // A run's end is checked as any cut is, alone.
      if (end == limit && limit < to &&
          FindCut(limit, limit + 1, nullptr, next_seam, next_seam_from) != limit) {
        number_run_failed_ = true;
      }
      pieces.push_back(Make(start, end, run != nullptr));
      pieces.back().seam = std::move(seam);
      pieces.back().seam_from = seam_from;
      seam = std::move(next_seam);
      seam_from = next_seam_from;
      start = end;
    }
    // The first piece laid out again keeps the seam its start had.
    if (!pieces.empty() && from > 0) {
      for (const Piece& old : pieces_) {
        if (old.start == from) {
          pieces.front().seam = old.seam;
          pieces.front().seam_from = old.seam_from;
        }
      }
    }
    return pieces;
  }

  // The first place at or after `target` (and before `to`) where a piece may end, with the whole
  // line's log attributes around it; `to` when none is found within the search's bounds. Inside
  // `run` (null outside any) the places are those the run allows, and shaping is compared in the
  // run's own direction and extent, as its pieces are laid out.
  size_t FindCut(size_t target, size_t to, const NumberRun* run, std::vector<PangoLogAttr>& seam,
                 size_t& seam_from) {
    int stretches = 0;
    for (size_t from = target; from < to && stretches < kCutStretches; from += kCutStretch) {
      const size_t until = std::min(from + kCutStretch, to);
      std::vector<size_t> allowed;
      for (size_t c = from; c < until; ++c) {
        if (run ? AllowsCutInRun(text_, *run, c) : CutAllowed(c)) {
          allowed.push_back(c);
        }
      }
      if (allowed.empty()) continue;
      ++stretches;
      size_t begin = from > kContext ? from - kContext : 0;
      size_t end = std::min(until + kContext, text_.size());
      // The log attributes do not depend on the direction: the line's, from the stretch whole.
      Stretch whole = Lay(begin, end);
      int count = 0;
      const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(whole.layout, &count);
      if (count != static_cast<int>(end - begin) + 1) continue;
      // Line-break opportunities first, then any other grapheme boundary, each in text order.
      std::stable_partition(allowed.begin(), allowed.end(),
                            [&](size_t c) { return attrs[c - begin].is_line_break; });
      const size_t attrs_from = begin;
      const size_t attrs_to = end;
      std::optional<Stretch> in_run;
      if (run) {
        begin = std::max(begin, run->start);
        end = std::min(end, run->end);
        in_run.emplace(Lay(begin, end, kNoLetter, true));
      }
      const std::vector<ShapedGlyph> glyphs = Glyphs(in_run ? *in_run : whole);
      // For a cut in a run after a letter, the stretch as the line shapes it: its first
      // characters in the script of the letter before it (made when first needed).
      const size_t begin_letter = direction_cuts_.RunLetterOf(text_, begin);
      std::vector<ShapedGlyph> run_glyphs;
      int tries = 0;
      for (const size_t c : allowed) {
        if (!attrs[c - attrs_from].is_cursor_position) continue;
        if (tries++ == kCutTries) break;
        const size_t letter = direction_cuts_.RunLetterOf(text_, c);
        const size_t head_letter = letter == kNoLetter ? kNoLetter : begin_letter;
        if (head_letter != kNoLetter && run_glyphs.empty()) {
          run_glyphs = Glyphs(Lay(begin, end, head_letter));
        }
        if (!HalvesShapeAs(begin, c, end, head_letter, letter, run != nullptr,
                           head_letter == kNoLetter ? glyphs : run_glyphs)) {
          continue;
        }
        seam_from = std::max(attrs_from, c > kSeam ? c - kSeam : 0);
        seam.assign(attrs + (seam_from - attrs_from),
                    attrs + (std::min(c + kSeam, attrs_to) + 1 - attrs_from));
        return c;
      }
    }
    return to;
  }

  // Whether [begin, c) and [c, end), each laid out alone (after the letters given, in a number
  // run's direction when `in_run`), shape to `expected`, the glyphs of [begin, end) whole.
  bool HalvesShapeAs(size_t begin, size_t c, size_t end, size_t head_letter, size_t letter,
                     bool in_run, const std::vector<ShapedGlyph>& expected) {
    Stretch head = Lay(begin, c, head_letter, in_run);
    Stretch tail = Lay(c, end, letter, in_run);
    std::vector<ShapedGlyph> halves = Glyphs(head);
    for (ShapedGlyph glyph : Glyphs(tail)) {
      glyph.index += c - begin;
      halves.push_back(glyph);
    }
    std::stable_sort(halves.begin(), halves.end(),
                     [](const ShapedGlyph& a, const ShapedGlyph& b) { return a.index < b.index; });
    return halves == expected;
  }

  // Text [start, end) in a layout of its own, as every piece is made; after the character at
  // `letter` unless that is kNoLetter; right to left as a number run's pieces when `in_run`.
  Stretch Lay(size_t start, size_t end, size_t letter = kNoLetter, bool in_run = false) {
    std::string utf8;
    std::vector<int> offsets;
    offsets.reserve(end - start + 2);
    if (letter != kNoLetter) {
      offsets.push_back(0);
      AppendUtf8(static_cast<char32_t>(text_[letter]), utf8);
    }
    for (size_t i = start; i < end; ++i) {
      offsets.push_back(static_cast<int>(utf8.size()));
      AppendUtf8(static_cast<char32_t>(text_[i]), utf8);
    }
    offsets.push_back(static_cast<int>(utf8.size()));
    const RenderFont* font = resources_ ? resources_->GetFont(font_id_) : nullptr;
    if (!font && resources_) font = resources_->GetFont(L"");
    static const RenderFont kFallback;
    Stretch stretch(CreateTextLayout(in_run ? RunContext() : context_, font ? *font : kFallback,
                                     L"", kDtSingleLine, -1, -1));
    pango_layout_set_text(stretch.layout, utf8.data(), static_cast<int>(utf8.size()));
    stretch.offsets = std::move(offsets);
    stretch.shift = letter == kNoLetter ? 0 : 1;
    return stretch;
  }

  // The stretch's glyphs in text order (a cluster's glyphs in the order shaping gave them),
  // without the letter put in front.
  static std::vector<ShapedGlyph> Glyphs(const Stretch& stretch) {
    std::vector<ShapedGlyph> glyphs;
    PangoLayoutLine* line = pango_layout_get_line_readonly(stretch.layout, 0);
    for (GSList* run = line ? line->runs : nullptr; run; run = run->next) {
      const auto* item = static_cast<PangoGlyphItem*>(run->data);
      for (int i = 0; i < item->glyphs->num_glyphs; ++i) {
        const PangoGlyphInfo& info = item->glyphs->glyphs[i];
        const int byte = item->item->offset + item->glyphs->log_clusters[i];
        auto at = std::upper_bound(stretch.offsets.begin(), stretch.offsets.end(), byte);
        const auto at_index = static_cast<size_t>(at - stretch.offsets.begin() - 1);
        if (at_index < stretch.shift) continue;
        const size_t index = at_index - stretch.shift;
        glyphs.push_back({index, info.glyph, info.geometry.width, info.geometry.x_offset,
                          info.geometry.y_offset, item->item->analysis.font});
      }
    }
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const ShapedGlyph& a, const ShapedGlyph& b) { return a.index < b.index; });
    return glyphs;
  }

  // The piece [start, end). One that starts in a run after a letter is checked against the same
  // text given that letter's script, as the line gives it; where they differ, run_cut_failed_.
  // A piece of a number run (`in_run`) is checked to give each character the level the line
  // gives it; where one differs, number_run_failed_.
  Piece Make(size_t start, size_t end, bool in_run) {
    Stretch stretch = Lay(start, end, kNoLetter, in_run);
    if (in_run && !HasRunLevels(stretch, start)) number_run_failed_ = true;
    const size_t letter = direction_cuts_.RunLetterOf(text_, start);
    if (letter != kNoLetter && !ShapesAsAfter(stretch, start, end, letter)) run_cut_failed_ = true;
    Piece piece;
    piece.rtl = in_run;
    piece.run_script = RunScriptAt(start);
    if (piece.run_script != kNoScript) piece.checked_scripts.push_back(piece.run_script);
    piece.start = start;
    piece.length = end - start;
    piece.offsets = std::move(stretch.offsets);
    piece.layout = stretch.layout;
    stretch.layout = nullptr;
    PangoRectangle logical;
    pango_layout_line_get_extents(pango_layout_get_line_readonly(piece.layout, 0), nullptr,
                                  &logical);
    piece.width = logical.width;
    piece.ascent = -logical.y;
    piece.descent = logical.y + logical.height;
    return piece;
  }

  // Whether [start, end), laid out alone as `own`, draws as it does after the letter at `letter`,
  // whose script the line gives its first characters. The letter's font may be taller than the
  // piece's: a piece of the line whose fonts are not its tallest comes out a pixel lower than the
  // line draws it, so the heights must agree too.
  bool ShapesAsAfter(const Stretch& own, size_t start, size_t end, size_t letter) {
    const Stretch given = Lay(start, end, letter);
    PangoRectangle alone;
    PangoRectangle as_line;
    pango_layout_line_get_extents(pango_layout_get_line_readonly(own.layout, 0), nullptr, &alone);
    pango_layout_line_get_extents(pango_layout_get_line_readonly(given.layout, 0), nullptr,
                                  &as_line);
    return alone.y == as_line.y && alone.height == as_line.height && Glyphs(own) == Glyphs(given);
  }

  // Whether a kept piece, now starting at `start`, still draws as the line does where a letter
  // typed or deleted elsewhere changed the script its first characters take: checked once for
  // each script (what it takes from no letter is its own).
  bool StillShapesAsLine(Piece& piece, size_t start) {
    const int script = RunScriptAt(start);
    const auto& checked = piece.checked_scripts;
    if (script != kNoScript && std::find(checked.begin(), checked.end(), script) == checked.end()) {
      const size_t end = start + piece.length;
      if (!ShapesAsAfter(Lay(start, end), start, end, direction_cuts_.RunLetterOf(text_, start))) {
        return false;
      }
      piece.checked_scripts.push_back(script);
    }
    piece.run_script = script;
    return true;
  }

  // Whether the stretch, laid out from `start` of the text, holds the numbers of a number run at
  // level 2 and its neutrals at level 1.
  bool HasRunLevels(const Stretch& stretch, size_t start) const {
    PangoLayoutLine* line = pango_layout_get_line_readonly(stretch.layout, 0);
    for (GSList* run = line ? line->runs : nullptr; run; run = run->next) {
      const PangoItem* item = static_cast<PangoGlyphItem*>(run->data)->item;
      const auto from = static_cast<size_t>(
          std::lower_bound(stretch.offsets.begin(), stretch.offsets.end(), item->offset) -
          stretch.offsets.begin());
      for (size_t i = from; i < from + static_cast<size_t>(item->num_chars); ++i) {
        if (item->analysis.level != (IsRunNumber(text_, start + i) ? 2 : 1)) return false;
      }
    }
    return true;
  }

  void Ensure() {
    if (!dirty_) return;
    dirty_ = false;
    int total = 0;
    int ascent = 0;
    int descent = 0;
    for (const Piece& piece : pieces_) {
      total += piece.width;
      ascent = std::max(ascent, piece.ascent);
      descent = std::max(descent, piece.descent);
    }
    // In text order from the line's left end, or from its right end for a right-to-left line;
    // a number run's pieces (one after another in text order, another piece between two runs)
    // from its span's right end.
    int x = 0;
    for (size_t i = 0; i < pieces_.size();) {
      if (!pieces_[i].rtl) {
        pieces_[i].x = rtl_ ? total - x - pieces_[i].width : x;
        x += pieces_[i].width;
        ++i;
        continue;
      }
      size_t run_end = i;
      int span = 0;
      for (; run_end < pieces_.size() && pieces_[run_end].rtl; ++run_end) {
        span += pieces_[run_end].width;
      }
      int right = x + span;
      for (; i < run_end; ++i) {
        right -= pieces_[i].width;
        pieces_[i].x = right;
      }
      x += span;
    }
    by_x_.resize(pieces_.size());
    for (size_t i = 0; i < by_x_.size(); ++i) by_x_[i] = i;
    std::sort(by_x_.begin(), by_x_.end(),
              [this](size_t a, size_t b) { return pieces_[a].x < pieces_[b].x; });
    baseline_ = ToPixels(ascent);
    height_ = std::max(1, ToPixels(ascent + descent));
    width_ = total;
    width_px_ = PANGO_PIXELS_CEIL(total);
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

  // The piece under `x` (Pango units from the line's left end); past an end, the piece there.
  size_t PieceAtX(int x) const {
    if (!number_runs_.empty()) {
      // A number run's pieces stand in reverse: the rightmost piece starting at or left of x.
      size_t best = 0;
      for (size_t i = 0; i < pieces_.size(); ++i) {
        const bool fits = pieces_[i].x <= x;
        const bool best_fits = pieces_[best].x <= x;
        if ((fits && (!best_fits || pieces_[i].x > pieces_[best].x)) ||
            (!fits && !best_fits && pieces_[i].x < pieces_[best].x)) {
          best = i;
        }
      }
      return best;
    }
    if (!rtl_) {
      auto it = std::upper_bound(pieces_.begin(), pieces_.end(), x,
                                 [](int value, const Piece& piece) { return value < piece.x; });
      return it == pieces_.begin() ? 0 : static_cast<size_t>(it - pieces_.begin() - 1);
    }
    // Right to left: the first piece in text order whose left edge is at or left of x.
    auto it = std::partition_point(pieces_.begin(), pieces_.end(),
                                   [x](const Piece& piece) { return piece.x > x; });
    return it == pieces_.end() ? pieces_.size() - 1 : static_cast<size_t>(it - pieces_.begin());
  }

  // The strong caret's x before `index` (Pango units from the line's left end) by the rules of
  // one line: the trailing edge of the character before it or the leading edge of the one after
  // it, whichever the levels on either side make the line's own. Next to a number run's pieces,
  // whose edges do not meet the line's as an ordinary cut's do, and for visual steps.
  int StrongX(size_t index) {
    const int line_level = rtl_ ? 1 : 0;
    int level_before = line_level;
    int x_before = rtl_ ? width_ : 0;  // the line's start
    if (index > 0) {
      const Piece& piece = pieces_[PieceOf(index - 1)];
      const LineCarets& carets = CaretsOf(piece);
      level_before = carets.level[index - 1 - piece.start];
      x_before = piece.x + carets.trail[index - 1 - piece.start];
    }
    int level_after = line_level;
    int x_after = rtl_ ? 0 : width_;  // the line's end
    if (index < text_.size()) {
      const Piece& piece = pieces_[PieceOf(index)];
      const LineCarets& carets = CaretsOf(piece);
      level_after = carets.level[index - piece.start];
      x_after = piece.x + carets.lead[index - piece.start];
    }
    return StrongCaretX(level_before, x_before, level_after, x_after, rtl_);
  }

  const LineCarets& CaretsOf(const Piece& piece) {
    if (!piece.carets) {
      int count = 0;
      const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(piece.layout, &count);
      std::vector<PangoLogAttr> every;
      if (count != static_cast<int>(piece.length) + 1) {
        // Pango counted characters differently: every index a cursor position.
        every.assign(piece.length + 1, PangoLogAttr{});
        for (PangoLogAttr& attr : every) attr.is_cursor_position = 1;
        attrs = every.data();
      }
      piece.carets = std::make_unique<const LineCarets>(
          MeasureLineCarets(piece.layout, pango_layout_get_line_readonly(piece.layout, 0),
                            piece.offsets, attrs, 0, piece.length));
    }
    return *piece.carets;
  }

  static int Right(const Piece& piece) { return piece.x + piece.width; }

  // Pieces of a number run: a context of their own, as a layout follows its context's changes;
  // made for the first such line only.
  PangoContext* RunContext() {
    if (!run_context_) {
      run_context_ = CreateTextContext();
      pango_context_set_base_dir(run_context_, PANGO_DIRECTION_RTL);
    }
    return run_context_;
  }

  // The long number runs of text_, unless a piece laid out in one failed for this text.
  void FindNumberRuns() {
    number_runs_.clear();
    if (!rtl_ && !refuse_number_runs_ && number_candidates_ > 0) {
      number_runs_ = LongNumberRuns(text_, 2 * piece_length_);
    }
  }

  // The number run holding `index`, or null.
  const NumberRun* RunAt(size_t index) const {
    auto it = std::upper_bound(number_runs_.begin(), number_runs_.end(), index,
                               [](size_t value, const NumberRun& run) { return value < run.end; });
    return it != number_runs_.end() && it->start <= index ? &*it : nullptr;
  }

  // The first number run starting after `index`, or null.
  const NumberRun* RunAfter(size_t index) const {
    auto it =
        std::upper_bound(number_runs_.begin(), number_runs_.end(), index,
                         [](size_t value, const NumberRun& run) { return value < run.start; });
    return it != number_runs_.end() ? &*it : nullptr;
  }

  // Whether a piece may start at `index` (not 0): by the line's characters, or at a number run's
  // end or inside it where it allows.
  bool CutAllowed(size_t index) const {
    if (const NumberRun* run = RunAt(index)) {
      return index == run->start || AllowsCutInRun(text_, *run, index);
    }
    if (index > 0 && RunAt(index - 1)) return true;  // right after a run's end
    return !inside_brackets_[index] && direction_cuts_.AllowsCutBefore(text_, index);
  }

  // Whether a piece [start, end), laid out right to left or not (`in_run`), still lies inside a
  // number run or outside all of them.
  bool KeepsToItsRun(size_t start, size_t end, bool in_run) const {
    const NumberRun* run = RunAt(start);
    if (in_run) return run && end <= run->end;
    if (run) return false;
    const NumberRun* next = RunAfter(start);
    return !next || next->start >= end;
  }

  static size_t IndexOfByte(const Piece& piece, int byte) {
    auto it = std::upper_bound(piece.offsets.begin(), piece.offsets.end(), byte);
    return it == piece.offsets.begin() ? 0 : static_cast<size_t>(it - piece.offsets.begin() - 1);
  }

  // One entry per code point and one past the end, from the pieces' own attributes, with the
  // whole line's next to each cut.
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
    for (const Piece& piece : pieces_) {
      for (size_t i = 0; i < piece.seam.size(); ++i) attrs_[piece.seam_from + i] = piece.seam[i];
    }
    if (text_.empty()) attrs_[0].is_cursor_position = 1;
    return attrs_;
  }

  IRenderResources* resources_;
  const size_t piece_length_;
  PangoContext* context_ = nullptr;
  PangoContext* run_context_ = nullptr;  // right to left, for number runs' pieces
  std::wstring font_id_;
  bool font_set_ = false;
  std::wstring text_;
  bool rtl_ = false;
  std::vector<bool> inside_brackets_;  // per index of text_ and its end
  DirectionCuts direction_cuts_;       // of text_
  // A piece in a run after a letter drew differently from the script the line gives it: this text
  // is cut by the other rules alone until it is laid out whole again.
  bool refuse_run_cuts_ = false;
  bool run_cut_failed_ = false;  // set by Make
  // The same for number runs: a piece of one did not come out as the line lays it out.
  bool refuse_number_runs_ = false;
  bool number_run_failed_ = false;      // set by Split and Make
  std::vector<NumberRun> number_runs_;  // the long ones of text_, cut into pieces of their own
  size_t number_candidates_ = 0;        // code points of text_ for which MayBeArabicNumber holds
  std::vector<Piece> pieces_;
  std::vector<size_t> by_x_;         // pieces_'s indices from the line's left end
  std::vector<PangoLogAttr> attrs_;  // empty until asked for after a change
  int align_ = kDtLeft;
  int box_width_ = -1;
  bool dirty_ = true;
  int width_ = 0;  // Pango units
  int width_px_ = 0;
  int height_ = 1;
  int baseline_ = 0;
  int left_ = 0;
};

}  // namespace

size_t PieceCount(ITextLayout& layout) {
  auto* pieces = dynamic_cast<TextLayout_PangoPieces*>(&layout);
  return pieces ? std::max<size_t>(pieces->piece_count(), 1) : 1;
}

std::unique_ptr<ITextLayout> CreatePiecewisePangoTextLayout(IRenderResources* resources,
                                                            size_t piece_length) {
  return std::make_unique<TextLayout_PangoPieces>(resources, piece_length);
}

}  // namespace ui
