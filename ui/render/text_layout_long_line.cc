#include "ui/render/text_layout_long_line.h"

#include <fribidi.h>
#include <glib.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace ui {

namespace {

// Deeper nesting than this the bidi rules stop pairing brackets (and script runs differ).
constexpr size_t kMaxBracketNesting = 63;

// Quotes and angle brackets that script runs pair beside the bidi brackets.
constexpr std::pair<char32_t, char32_t> kPairedQuotes[] = {
    {0x003C, 0x003E}, {0x00AB, 0x00BB}, {0x2018, 0x2019}, {0x201C, 0x201D},
    {0x2039, 0x203A}, {0x300C, 0x300D}, {0x300E, 0x300F}, {0xFF62, 0xFF63},
};

bool IsRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

FriBidiCharType TypeOf(wchar_t c) { return fribidi_get_bidi_type(static_cast<FriBidiChar>(c)); }

bool IsDirectionLetter(FriBidiCharType type, bool rtl) {
  return rtl ? type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL : type == FRIBIDI_TYPE_LTR;
}

// 0: no bracket; else the pair's id (its opening character), negative for a closing one. Kept
// inline: it is asked of every character of the line at each keystroke.
[[gnu::always_inline]] inline int64_t BracketOf(char32_t c) {
  // Most text is letters and digits: the ASCII brackets are the only ones below 0x80.
  if (c < 0x80 && c != '(' && c != ')' && c != '[' && c != ']' && c != '{' && c != '}' &&
      c != '<' && c != '>') {
    return 0;
  }
  for (const auto& [open, close] : kPairedQuotes) {
    if (c == open) return open;
    if (c == close) return -static_cast<int64_t>(open);
  }
  const FriBidiBracketType bracket = fribidi_get_bracket(static_cast<FriBidiChar>(c));
  if (bracket == FRIBIDI_NO_BRACKET) return 0;
  const auto id = static_cast<int64_t>(FRIBIDI_BRACKET_ID(bracket));
  return FRIBIDI_IS_BRACKET_OPEN(bracket) ? id : -id;
}

}  // namespace

bool FitsPiecewiseLayout(const std::wstring& text) {
  for (const wchar_t c : text) {
    const auto code = static_cast<char32_t>(c);
    if (code == U'\t' || code == U'\n' || code == U'\r' || code == 0x0B || code == 0x0C ||
        code == 0x85 || code == 0x2028 || code == 0x2029) {
      return false;  // tabs stop by position on the line; breaks start new lines
    }
    if (code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
        (code >= 0x2066 && code <= 0x2069)) {
      return false;  // direction marks, embeddings and isolates reach over any distance
    }
  }
  return true;
}

bool StartsRightToLeft(const std::wstring& text) {
  for (const wchar_t c : text) {
    const FriBidiCharType type = TypeOf(c);
    if (type == FRIBIDI_TYPE_LTR) return false;
    if (type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL) return true;
  }
  return false;
}

std::vector<bool> InsidePairedBrackets(const std::wstring& text) {
  // +1 where a pair's inside begins (after its opening bracket), -1 after its closing one.
  std::vector<int> delta(text.size() + 2, 0);
  std::vector<std::pair<int64_t, size_t>> open;  // id, index
  size_t overflow = text.size() + 1;
  for (size_t i = 0; i < text.size(); ++i) {
    const int64_t bracket = BracketOf(static_cast<char32_t>(text[i]));
    if (bracket > 0) {
      if (open.size() == kMaxBracketNesting) {
        overflow = i + 1;
        break;
      }
      open.emplace_back(bracket, i);
    } else if (bracket < 0) {
      // The nearest opening one of the same pair closes; those above it stay unpaired.
      for (size_t k = open.size(); k-- > 0;) {
        if (open[k].first != -bracket) continue;
        ++delta[open[k].second + 1];
        --delta[i + 1];
        open.resize(k);
        break;
      }
    }
  }
  std::vector<bool> inside(text.size() + 1, false);
  int depth = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    depth += delta[i];
    inside[i] = depth > 0 || i >= overflow;
  }
  return inside;
}

namespace {

// A cut between two characters that sit at the paragraph's level by themselves: a letter of its
// direction after such a letter or a neutral.
bool LettersAllowCutBefore(const std::wstring& text, size_t index, bool rtl) {
  if (!IsDirectionLetter(TypeOf(text[index]), rtl)) return false;
  size_t before = index - 1;
  while (before > 0 && TypeOf(text[before]) == FRIBIDI_TYPE_NSM) --before;
  const FriBidiCharType type = TypeOf(text[before]);
  // Separators and other neutrals between a letter and the paragraph's direction take the
  // paragraph's level; signs that go with digits (%, °) take the digits' and are left out.
  return type == FRIBIDI_TYPE_WS || type == FRIBIDI_TYPE_ON || type == FRIBIDI_TYPE_CS ||
         type == FRIBIDI_TYPE_ES || IsDirectionLetter(type, rtl);
}

bool IsJoinerOrFlag(wchar_t c) {
  return IsRegionalIndicator(static_cast<char32_t>(c)) || TypeOf(c) == FRIBIDI_TYPE_BN;
}

// Whether a character has a script of its own (letters, and digits of a script) as opposed to
// the common and inherited ones (digits, signs, spaces, emoji, marks), which script runs give the
// script of a letter before them, or, at the line's start, after them, however far away.
bool HasScriptOfItsOwn(wchar_t c) {
  const auto code = static_cast<char32_t>(c);
  if (code < 0x80) return (code | 0x20U) >= U'a' && (code | 0x20U) <= U'z';
  const GUnicodeScript script = g_unichar_get_script(static_cast<gunichar>(code));
  return script != G_UNICODE_SCRIPT_COMMON && script != G_UNICODE_SCRIPT_INHERITED &&
         script != G_UNICODE_SCRIPT_UNKNOWN;
}

// A character a run after a letter holds: no script of its own, and nothing that resolves right
// to left or as an Arabic number (which would turn the digits and neutrals around it).
bool IsRunCharacter(wchar_t c) {
  if (HasScriptOfItsOwn(c)) return false;
  const FriBidiCharType type = TypeOf(c);
  return type != FRIBIDI_TYPE_RTL && type != FRIBIDI_TYPE_AL && type != FRIBIDI_TYPE_AN;
}

}  // namespace

DirectionCuts::DirectionCuts(const std::wstring& text, bool rtl, bool runs)
    : rtl_(rtl), runs_(runs), first_script_(text.size()) {
  // Most lines have a letter at once; only a line without one is read to its end.
  bool other_direction = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (HasScriptOfItsOwn(text[i])) {
      first_script_ = i;
      // What stands before a left-to-right first letter takes its script and, digits turned
      // left to right, the line's level.
      if (!rtl && runs && !other_direction && TypeOf(text[i]) == FRIBIDI_TYPE_LTR) {
        lead_letter_ = i;
      }
      return;
    }
    const FriBidiCharType type = TypeOf(text[i]);
    other_direction = other_direction || type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL ||
                      type == FRIBIDI_TYPE_AN;
  }
  anywhere_ = !rtl && !other_direction;
}

size_t DirectionCuts::RunLetterOf(const std::wstring& text, size_t index) const {
  if (index < first_script_ && lead_letter_ != kNoLetter) return lead_letter_;
  // A run follows a letter: none before the first but the run that leads to it.
  if (rtl_ || !runs_ || anywhere_ || index <= first_script_ || index >= text.size() ||
      !IsRunCharacter(text[index])) {
    return kNoLetter;
  }
  if (index >= run_from_ && index < run_to_) return run_letter_;
  // Back to the character before the run; through the run last found when it reaches it.
  const size_t known = run_to_ > run_from_ && index >= run_to_ ? run_to_ : 0;
  size_t from = index;
  while (from > known && IsRunCharacter(text[from - 1])) --from;
  if (known > 0 && from == known) from = run_from_;
  run_from_ = from;
  run_to_ = index + 1;
  run_letter_ = kNoLetter;
  if (from > 0 && HasScriptOfItsOwn(text[from - 1]) && TypeOf(text[from - 1]) == FRIBIDI_TYPE_LTR) {
    run_letter_ = from - 1;
  }
  return run_letter_;
}

bool DirectionCuts::AllowsCutBefore(const std::wstring& text, size_t index) const {
  if (index == 0 || index >= text.size()) return false;
  if (IsJoinerOrFlag(text[index]) || TypeOf(text[index]) == FRIBIDI_TYPE_NSM ||
      IsJoinerOrFlag(text[index - 1])) {
    return false;
  }
  size_t base = index - 1;
  while (base > 0 && TypeOf(text[base]) == FRIBIDI_TYPE_NSM) --base;
  if (IsJoinerOrFlag(text[base])) return false;
  if (anywhere_ || RunLetterOf(text, index) != kNoLetter) return true;
  return first_script_ < index && HasScriptOfItsOwn(text[index]) &&
         LettersAllowCutBefore(text, index, rtl_);
}

bool IsRunNumber(const std::wstring& text, size_t index) {
  const FriBidiCharType type = TypeOf(text[index]);
  if (type == FRIBIDI_TYPE_AN) return true;
  // A lone separator between two Arabic numbers becomes one of them.
  return type == FRIBIDI_TYPE_CS && index > 0 && index + 1 < text.size() &&
         TypeOf(text[index - 1]) == FRIBIDI_TYPE_AN && TypeOf(text[index + 1]) == FRIBIDI_TYPE_AN;
}

bool MayBeArabicNumber(wchar_t c) {
  // Every character of bidi type AN lies in these blocks (Arabic, Arabic Extended-B and -A,
  // Hanifi Rohingya, Rumi numerals).
  const auto code = static_cast<char32_t>(c);
  return (code >= 0x0600 && code <= 0x08FF) || (code >= 0x10D30 && code <= 0x10E7F);
}

std::vector<NumberRun> LongNumberRuns(const std::wstring& text, size_t min_length) {
  // What could give a neutral or a number another level than its neighbours give it: letters of
  // the other direction, brackets, and marks and joiners (which take the level of what they
  // follow). A line with any of them offers no runs.
  for (const wchar_t c : text) {
    const FriBidiCharType type = TypeOf(c);
    if (type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL || type == FRIBIDI_TYPE_NSM ||
        type == FRIBIDI_TYPE_BN || BracketOf(static_cast<char32_t>(c)) != 0) {
      return {};
    }
  }
  std::vector<NumberRun> runs;
  const auto is_neutral = [](FriBidiCharType type) {
    return type == FRIBIDI_TYPE_WS || type == FRIBIDI_TYPE_ON || type == FRIBIDI_TYPE_ES ||
           type == FRIBIDI_TYPE_ET || type == FRIBIDI_TYPE_CS;
  };
  for (size_t i = 0; i < text.size();) {
    if (!IsRunNumber(text, i)) {
      ++i;
      continue;
    }
    // Neutrals between two numbers take their direction; those after the last one do not.
    size_t last = i;
    size_t j = i + 1;
    for (; j < text.size(); ++j) {
      if (IsRunNumber(text, j)) {
        last = j;
      } else if (!is_neutral(TypeOf(text[j]))) {
        break;
      }
    }
    if (last + 1 - i >= min_length) runs.push_back({i, last + 1});
    i = j;
  }
  return runs;
}

bool AllowsCutInRun(const std::wstring& text, const NumberRun& run, size_t index) {
  return index > run.start && index < run.end && TypeOf(text[index - 1]) == FRIBIDI_TYPE_WS &&
         TypeOf(text[index]) == FRIBIDI_TYPE_AN;
}

namespace {

class LongLineLayout : public ITextLayout {
 public:
  LongLineLayout(std::unique_ptr<ITextLayout> whole, std::unique_ptr<ITextLayout> pieces,
                 const LongLineOptions& options)
      : whole_(std::move(whole)), pieces_(std::move(pieces)), options_(options) {}

  void SetText(const std::wstring& text) override {
    if (text == text_ && active_) return;
    text_ = text;
    Choose();
  }
  void SetFont(const std::wstring& font_id) override {
    whole_->SetFont(font_id);
    pieces_->SetFont(font_id);
  }
  void SetAlignment(int align) override {
    whole_->SetAlignment(align);
    pieces_->SetAlignment(align);
  }
  void SetBoxWidth(int width, bool wrap) override {
    whole_->SetBoxWidth(width, wrap);
    pieces_->SetBoxWidth(width, wrap);
    if (wrap != wrap_) {
      wrap_ = wrap;
      Choose();
    }
  }
  void SetLineHeight(int pixels) override {
    whole_->SetLineHeight(pixels);
    pieces_->SetLineHeight(pixels);
  }

  UiSize GetNaturalSize() override { return Active()->GetNaturalSize(); }
  int GetLineCount() override { return Active()->GetLineCount(); }
  TextLineMetrics GetLine(int line) override { return Active()->GetLine(line); }
  int GetLineOfIndex(size_t index) override { return Active()->GetLineOfIndex(index); }
  UiRect GetCursorRect(size_t index) override { return Active()->GetCursorRect(index); }
  size_t HitTest(const UiPoint& point) override { return Active()->HitTest(point); }
  size_t NextCursorPosition(size_t index) override { return Active()->NextCursorPosition(index); }
  size_t PreviousCursorPosition(size_t index) override {
    return Active()->PreviousCursorPosition(index);
  }
  size_t MoveVisually(size_t index, bool right) override {
    return Active()->MoveVisually(index, right);
  }
  size_t NextWordStart(size_t index) override { return Active()->NextWordStart(index); }
  size_t PreviousWordStart(size_t index) override { return Active()->PreviousWordStart(index); }
  size_t WordEnd(size_t index) override { return Active()->WordEnd(index); }
  bool IsWordStart(size_t index) override { return Active()->IsWordStart(index); }
  void Draw(IRenderContext* rc, const UiPoint& origin, UiColor color, size_t selection_start,
            size_t selection_end, UiColor selection_back, UiColor selection_text) override {
    Active()->Draw(rc, origin, color, selection_start, selection_end, selection_back,
                   selection_text);
  }

 private:
  ITextLayout* Active() {
    if (!active_) Choose();
    return active_;
  }

  void Choose() {
    const bool piecewise =
        !wrap_ && text_.size() >= options_.min_length && FitsPiecewiseLayout(text_);
    ITextLayout* chosen = piecewise ? pieces_.get() : whole_.get();
    ITextLayout* other = piecewise ? whole_.get() : pieces_.get();
    if (active_ != chosen) other->SetText(std::wstring());
    chosen->SetText(text_);
    active_ = chosen;
  }

  std::unique_ptr<ITextLayout> whole_;
  std::unique_ptr<ITextLayout> pieces_;
  const LongLineOptions options_;
  std::wstring text_;
  bool wrap_ = false;
  ITextLayout* active_ = nullptr;
};

}  // namespace

std::unique_ptr<ITextLayout> CreateLongLineLayout(std::unique_ptr<ITextLayout> whole,
                                                  std::unique_ptr<ITextLayout> pieces,
                                                  const LongLineOptions& options) {
  return std::make_unique<LongLineLayout>(std::move(whole), std::move(pieces), options);
}

}  // namespace ui
