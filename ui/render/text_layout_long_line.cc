#include "ui/render/text_layout_long_line.h"

#include <utility>

namespace ui {

bool FitsPiecewiseLayout(const std::wstring& text) {
  for (const wchar_t c : text) {
    const auto code = static_cast<char32_t>(c);
    if (code == U'\t' || code == U'\n' || code == U'\r' || code == 0x0B || code == 0x0C ||
        code == 0x85 || code == 0x2028 || code == 0x2029) {
      return false;  // tabs stop by position on the line; breaks start new lines
    }
    if ((code >= 0x0590 && code <= 0x08FF) ||  // Hebrew, Arabic, Syriac, Thaana, N'Ko ...
        (code >= 0xFB1D && code <= 0xFDFF) ||  // presentation forms
        (code >= 0xFE70 && code <= 0xFEFF) ||  // Arabic forms, byte-order mark
        (code >= 0x10800 && code <= 0x10FFF) || (code >= 0x1E800 && code <= 0x1EFFF) ||
        code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
        (code >= 0x2066 && code <= 0x2069)) {
      return false;  // right-to-left letters and direction controls reorder the whole line
    }
  }
  return true;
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
