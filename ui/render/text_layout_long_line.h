#pragma once

// A text layout that lays out a long single line in pieces, so typing in it costs what a piece
// costs, and everything else as a whole. Used on the UI thread only, like any layout.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ui/render/text_layout.h"

namespace ui {

struct LongLineOptions {
  // Texts from this many code points on are laid out in pieces when they can be.
  size_t min_length = 2048;
  // About this many code points a piece.
  size_t piece_length = 256;
};

// Whether `text` can be laid out in pieces: one line (no line breaks, no tabs, which stop by
// their position on the line) without direction marks, embeddings or isolates, which reach over
// any distance. Any script, either direction: where a piece may end is for the layout to find.
bool FitsPiecewiseLayout(const std::wstring& text);

// The direction of a paragraph of `text`: that of its first strong letter, left to right when it
// has none (as an automatic paragraph direction gives it).
bool StartsRightToLeft(const std::wstring& text);

// For each index of `text` and its end: whether a cut before it would fall between two brackets
// or quotes that pair up. Both the bidi rules and script runs pair them over any distance (a
// closing bracket takes its level and its font's script from the opening one). Past a nesting
// deeper than the bidi rules follow, every later index counts as inside.
std::vector<bool> InsidePairedBrackets(const std::wstring& text);

// Where a piece of `text` may start without changing how
// the bidi rules order the line or which script its characters take, whatever lies further away.
// Either a letter of the paragraph's direction after such a letter, a space, a separator or a
// neutral sign (marks count as their base), with a letter before it: both sides then sit at the
// paragraph's own level, and the signs and digits before the cut take the script of a letter in
// their own piece as in the line. Or, in a line without any letter or other character of a
// script of its own (digits, signs, spaces, emoji), left to right, any place: digits turn left to
// right and neutrals take level 0 in the piece as in the line, so such a line cuts like any
// other. Or, left to right, any place in a run of such characters that follows a left-to-right
// letter, with no right-to-left character or Arabic digit between: digits after that letter
// turn left to right and neutrals take level 0 in the piece as in the line. Their script is the
// one thing the piece cannot see (the line gives them the letter's, the piece the next letter's
// or none): the piece's layout checks it against one given the letter's (RunLetterOf). Or, left
// to right, any place before the line's first letter when that is a left-to-right one with no
// right-to-left character or Arabic digit before it: digits and neutrals there take level 0 and
// the letter's script, the one the piece is checked against.
// Reads the text up to its first letter, and around the places asked about (a run once): it
// remembers the run last found, so one object serves one thread at a time.
// The pieces keep the line's order on screen and each resolves its levels as the whole
// line does. Flags (regional indicator pairs) and joiners never take a cut.
class DirectionCuts {
 public:
  static constexpr size_t kNoLetter = static_cast<size_t>(-1);

  DirectionCuts() = default;
  // `runs`: whether cuts in the runs after a letter are offered (a layout that found their script
  // mattered asks without them).
  DirectionCuts(const std::wstring& text, bool rtl, bool runs = true);
  // Whether a piece of `text`, the text this was made for, may start at `index`.
  bool AllowsCutBefore(const std::wstring& text, size_t index) const;
  // For a cut before `index` of `text` (the text this was made for) inside a run after a
  // letter, or before the line's first letter as above (0 included): that letter, whose script
  // the line gives the run's characters; kNoLetter for any other place. Asked in increasing
  // order, a long run is read once.
  size_t RunLetterOf(const std::wstring& text, size_t index) const;

 private:
  bool rtl_ = false;
  bool runs_ = true;
  // No character with a script of its own nor of the other direction: any place will do.
  bool anywhere_ = false;
  size_t first_script_ = 0;  // the first character with a script of its own; the size if none
  // That character when what stands before it takes its script and the line's level.
  size_t lead_letter_ = kNoLetter;
  // The run last found: [run_from_, run_to_) lie in one run, after run_letter_ (kNoLetter when
  // what stands before it gives no cut).
  mutable size_t run_from_ = 0;
  mutable size_t run_to_ = 0;
  mutable size_t run_letter_ = kNoLetter;
};

// A stretch of a left-to-right line that the bidi rules set right to left as a whole: Arabic
// numbers (Arabic-Indic digits) and the neutrals between them. The neutrals take level 1, the
// numbers level 2, so the stretch's groups of digits stand in the reverse of their text order.
// Found only in a line that makes this certain from the characters alone: left to right, without
// right-to-left letters and without brackets (which the bidi rules pair over any distance); an
// Arabic number or a separator between two of them at each end.
struct NumberRun {
  size_t start = 0;
  size_t end = 0;  // one past the last number
};

// Whether `c` lies in a block that holds Arabic numbers: a line without any has no number run,
// which this tells without a bidi type for each character.
bool MayBeArabicNumber(wchar_t c);

// The runs of `text` at least `min_length` code points long, in text order; none for a line the
// above does not hold for.
std::vector<NumberRun> LongNumberRuns(const std::wstring& text, size_t min_length);

// Whether text[index] sits at the numbers' level (2) in its run, as opposed to the neutrals' (1).
bool IsRunNumber(const std::wstring& text, size_t index);

// Whether a piece may start at `index` inside `run` (not at its ends): between a space and a
// number, where the run's levels change, so no group of digits is split.
bool AllowsCutInRun(const std::wstring& text, const NumberRun& run, size_t index);

// Chooses on every SetText and SetBoxWidth: `pieces` for a text of at least
// `options.min_length` code points that FitsPiecewiseLayout and does not wrap, `whole` otherwise.
// Both get every setting; the one not in use holds an empty text.
std::unique_ptr<ITextLayout> CreateLongLineLayout(std::unique_ptr<ITextLayout> whole,
                                                  std::unique_ptr<ITextLayout> pieces,
                                                  const LongLineOptions& options);

}  // namespace ui
