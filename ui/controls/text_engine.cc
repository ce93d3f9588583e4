/*
 * Turns keys, characters, mouse and clipboard input into changes of one string and two indices,
 * the anchor and the caret. Edits end in Replace, which rewrites the string, collapses the
 * selection, refreshes the layout and notifies the host last; plain moves go through MoveCaret.
 * Both finish in Update, which settles the scroll offsets before it reports the caret and asks for
 * a repaint. The layout's text has the same length as the string even for a password, so indices
 * pass between them unchanged. The goal column outlives a single key so that repeated vertical
 * moves keep their x.
 */
#include "ui/controls/text_engine.h"

#include <algorithm>

#include "ui/render/render_context.h"

namespace ui {

namespace {

bool IsLineBreak(char32_t c) { return c == U'\n' || c == U'\r'; }

// What never enters the text: C0 and C1 controls, DEL, and what is no Unicode scalar value.
bool IsExcluded(char32_t c) {
  // Tab and line breaks are below 0x20 and so excluded too; callers that want them must test for
  // them first.
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return true;
  return c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF);
}

}  // namespace

TextEngine::TextEngine(ITextEngineHost* host, std::unique_ptr<ITextLayout> layout)
    : host_(host), layout_(std::move(layout)) {
  // Touches the layout only. The host gets no call during construction; its pointer is borrowed,
  // while the layout is owned.
  SyncLayoutText();
}

TextEngine::~TextEngine() = default;

void TextEngine::SetMultiLine(bool multiline) {
  if (multiline == multiline_) return;
  multiline_ = multiline;
  scrollX_ = 0;
  scrollY_ = 0;
  OnClientRectChanged();
}

void TextEngine::SetWordWrap(bool wrap) {
  if (wrap == wrap_) return;
  wrap_ = wrap;
  OnClientRectChanged();
}

void TextEngine::SetPassword(bool password) {
  if (password == password_) return;
  password_ = password;
  // One bullet replaces each element, so caret and selection stay valid; only the widths change.
  SyncLayoutText();
  Update(false);
}

// Text already longer than the new limit is kept; the limit acts on the next SetText or insertion.
void TextEngine::SetMaxLength(int length) { maxLength_ = length > 0 ? length : kDefaultMaxLength; }

void TextEngine::SetAlignment(int align) {
  align_ = align;
  layout_->SetAlignment(align);
  Update(false);
}

void TextEngine::SetFont(const std::wstring& fontId) {
  layout_->SetFont(fontId);
  Update(false);
}

void TextEngine::SetTextColor(UiColor color) {
  if (color == color_) return;
  color_ = color;
  host_->InvalidateText();
}

void TextEngine::SetLineHeight(int pixels) {
  layout_->SetLineHeight(pixels);
  Update(false);
}

void TextEngine::SyncLayoutText() {
  layout_->SetText(password_ ? std::wstring(text_.size(), kPasswordChar) : text_);
}

// Read-only does not stop this call, unlike ReplaceSelection. In a single line, "ab\r\ncd" is cut
// to "ab" before the length limit and the comparison.
void TextEngine::SetText(std::wstring_view text) {
  std::wstring_view kept = text;
  if (!multiline_) {
    const size_t cut = kept.find_first_of(L"\r\n");
    if (cut != std::wstring_view::npos) kept = kept.substr(0, cut);
  }
  if (kept.size() > static_cast<size_t>(maxLength_)) kept = kept.substr(0, maxLength_);
  // Compared after the cuts, so setting the same text again moves the caret to the end without
  // notifying the host.
  if (kept == text_) {
    MoveCaret(text_.size(), false);
    return;
  }
  Replace(0, text_.size(), kept);
}

void TextEngine::SetSelection(long start, long end) {
  const size_t length = text_.size();
  if (start < 0) {
    anchor_ = caret_;
  } else {
    // The ends may come in either order, as the getters sort them. With 5 characters, (2, -1)
    // selects 2 to 5, and (8, 1) puts the anchor at 5 and the caret at 1.
    anchor_ = std::min(static_cast<size_t>(start), length);
    caret_ = end < 0 ? length : std::min(static_cast<size_t>(end), length);
  }
  goalX_ = -1;
  Update(true);
}

std::wstring TextEngine::GetSelectedText() const {
  return text_.substr(GetSelectionStart(), GetSelectionEnd() - GetSelectionStart());
}

bool TextEngine::ReplaceSelection(std::wstring_view text) {
  if (readonly_ || text.empty()) return false;
  std::wstring kept;
  kept.reserve(std::min(text.size(), static_cast<size_t>(maxLength_)));
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = static_cast<char32_t>(text[i]);
    if (IsLineBreak(c)) {
      // A break ends what a single line takes; CR LF is one break.
      if (!multiline_) break;
      // Skipping the CR lets the LF that follows add the break; a lone CR becomes a newline
      // itself.
      if (c == U'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
      if (!number_) kept.push_back(L'\n');
      continue;
    }
    if (c == U'\t' && wantTab_ && !number_) {
      kept.push_back(L'\t');
      continue;
    }
    if (IsExcluded(c)) continue;
    if (number_ && (c < U'0' || c > U'9')) continue;
    kept.push_back(static_cast<wchar_t>(c));
  }
  // Input that filters down to nothing leaves the selection in place instead of deleting it.
  if (kept.empty()) return false;
  const size_t start = GetSelectionStart();
  const size_t end = GetSelectionEnd();
  // The selection's length counts as free, since it is about to go: limit 10, text 8 and selection
  // 3 give 10 - 5 = 5. The inner min keeps the unsigned subtraction from wrapping when the text
  // already exceeds a lowered limit.
  const size_t room = static_cast<size_t>(maxLength_) -
                      std::min(static_cast<size_t>(maxLength_), text_.size() - (end - start));
  if (room == 0) return false;
  if (kept.size() > room) kept.resize(room);
  Replace(start, end, kept);
  return true;
}

// Needs start <= end <= the text length. The indices and the layout's text must both be new before
// Update, which asks the layout for the caret's rectangle.
void TextEngine::Replace(size_t start, size_t end, std::wstring_view text) {
  const bool changed = end > start || !text.empty();
  text_.replace(start, end - start, text);
  // Replacing 2 to 5 with two characters puts both indices at 4.
  anchor_ = caret_ = start + text.size();
  goalX_ = -1;
  SyncLayoutText();
  Update(true);
  // Last: the handler may replace the text again, or end this engine's edit.
  if (changed) host_->OnTextChanged();
}

void TextEngine::DeleteRange(size_t start, size_t end) {
  if (readonly_ || start >= end) return;
  Replace(start, end, {});
}

// Leaves goalX_ alone, because vertical moves come through here and need it; other callers reset
// it themselves.
void TextEngine::MoveCaret(size_t index, bool extend) {
  caret_ = std::min(index, text_.size());
  if (!extend) anchor_ = caret_;
  Update(true);
}

size_t TextEngine::LineStart(size_t index) {
  if (!multiline_) return 0;
  return layout_->GetLine(layout_->GetLineOfIndex(index)).start;
}

size_t TextEngine::LineEnd(size_t index) {
  if (!multiline_) return text_.size();
  const int line = layout_->GetLineOfIndex(index);
  const TextLineMetrics metrics = layout_->GetLine(line);
  size_t end = metrics.end;
  // Before the line's break, not after it.
  if (line + 1 < layout_->GetLineCount() && end > metrics.start &&
      IsLineBreak(static_cast<char32_t>(text_[end - 1]))) {
    --end;
  }
  return end;
}

int TextEngine::PageHeight() { return std::max(1, host_->GetControlRect().Height()); }

// The first vertical move stores the caret's x, and later ones reuse it. The target line is
// clamped to the text, and the hit test aims at its middle height to stay clear of the
// neighbouring lines.
size_t TextEngine::VerticalMove(size_t index, int lines) {
  const UiRect cursor = layout_->GetCursorRect(index);
  if (goalX_ < 0) goalX_ = cursor.left;
  const int line = std::clamp(layout_->GetLineOfIndex(index) + lines, 0,
                              std::max(0, layout_->GetLineCount() - 1));
  const TextLineMetrics target = layout_->GetLine(line);
  return layout_->HitTest({goalX_, target.top + target.height / 2});
}

bool TextEngine::OnKeyDown(int key, bool ctrl, bool shift) {
  const size_t start = GetSelectionStart();
  const size_t end = GetSelectionEnd();
  const int keepGoal = goalX_;
  // Cleared up front so that horizontal moves and edits forget the column; vertical moves and
  // unused keys put it back.
  goalX_ = -1;
  switch (key) {
    case kLeft:
    case kRight: {
      const bool right = key == kRight;
      // Without Shift an arrow only collapses the selection to its edge: Left on 2 to 5 goes to 2,
      // not 1.
      if (HasSelection() && !shift) {
        MoveCaret(right ? end : start, false);
      } else if (ctrl) {
        MoveCaret(right ? layout_->NextWordStart(caret_) : layout_->PreviousWordStart(caret_),
                  shift);
      } else {
        MoveCaret(layout_->MoveVisually(caret_, right), shift);
      }
      return true;
    }
    case kHome:
      MoveCaret(ctrl ? 0 : LineStart(caret_), shift);
      return true;
    case kEnd:
      MoveCaret(ctrl ? text_.size() : LineEnd(caret_), shift);
      return true;
    case kUp:
    case kDown:
    case kPrior:
    case kNext: {
      if (!multiline_) return false;
      goalX_ = keepGoal;
      int lines = key == kUp ? -1 : 1;
      if (key == kPrior || key == kNext) {
        const int lineHeight = std::max(1, layout_->GetLine(0).height);
        // An area of 300 with lines of 20 moves 15 lines, and an area lower than one line still
        // moves one.
        lines = (key == kPrior ? -1 : 1) * std::max(1, PageHeight() / lineHeight);
      }
      // The goal column survives the move, so a caret passing a short line comes back.
      MoveCaret(VerticalMove(caret_, lines), shift);
      return true;
    }
    case kBack:
      // The key counts as used even though a read-only text does not change.
      if (readonly_) return true;
      if (HasSelection()) {
        DeleteRange(start, end);
      } else if (caret_ > 0) {
        DeleteRange(
            ctrl ? layout_->PreviousWordStart(caret_) : layout_->PreviousCursorPosition(caret_),
            caret_);
      }
      return true;
    case kDelete:
      if (shift && !ctrl) {
        Cut();
        return true;
      }
      if (readonly_) return true;
      if (HasSelection()) {
        DeleteRange(start, end);
      } else if (caret_ < text_.size()) {
        DeleteRange(caret_,
                    ctrl ? layout_->NextWordStart(caret_) : layout_->NextCursorPosition(caret_));
      }
      return true;
    case kInsert:
      if (ctrl && !shift) Copy();
      if (shift && !ctrl) Paste();
      return true;
    case kReturn:
      if (!multiline_) return false;
      // Takes the common insertion path, so read-only, number mode and the length limit apply to
      // Return as well.
      ReplaceSelection(L"\n");
      return true;
    default:
      break;
  }
  // A key that does nothing here (Shift pressed to start a selection, a function key) leaves the
  // caret where it was, and so its column for the next Up or Down.
  if (!ctrl || shift) {
    goalX_ = keepGoal;
    return false;
  }
  switch (key) {
    case 'A':
      SetSelection(0, -1);
      return true;
    case 'C':
      Copy();
      return true;
    case 'X':
      Cut();
      return true;
    case 'V':
      Paste();
      return true;
    default:
      goalX_ = keepGoal;
      return false;
  }
}

bool TextEngine::OnChar(char32_t character) {
  // Editing keys act on KeyDown; their characters (and every other control) type nothing.
  if (character == U'\t') {
    if (!wantTab_) return false;
  } else if (IsExcluded(character)) {
    return false;
  }
  // Our wide strings hold a code point per element, whatever plane it is in.
  const wchar_t one[] = {static_cast<wchar_t>(character), 0};
  return ReplaceSelection(std::wstring_view(one, 1));
}

bool TextEngine::Copy() {
  if (password_ || !HasSelection()) return false;
  host_->WriteClipboard(GetSelectedText());
  return true;
}

bool TextEngine::Cut() {
  if (password_ || readonly_ || !HasSelection()) return false;
  // Copied before the deletion, which collapses the selection.
  host_->WriteClipboard(GetSelectedText());
  DeleteRange(GetSelectionStart(), GetSelectionEnd());
  return true;
}

bool TextEngine::Paste() {
  // Checked here so that a read-only text does not even read the clipboard.
  if (readonly_) return false;
  return ReplaceSelection(host_->ReadClipboard());
}

UiPoint TextEngine::Origin() {
  const UiRect rect = host_->GetControlRect();
  // Where the layout's point (0, 0) falls in the window: an area starting at 10 and scrolled by 25
  // gives -15. Hit testing subtracts this origin; the caret and painting add it.
  return {rect.left - scrollX_, rect.top - static_cast<int>(scrollY_)};
}

size_t TextEngine::HitTest(const UiPoint& point) {
  const UiPoint origin = Origin();
  return layout_->HitTest({point.x - origin.x, point.y - origin.y});
}

void TextEngine::OnButtonDown(const UiPoint& point, bool shift) {
  dragging_ = true;
  lastDragPoint_ = point;
  host_->SetCapture(true);
  // Runs for the whole drag; OnTimer ignores ticks while the pointer is inside the area.
  host_->SetTimer(kDragScrollTimerId, kDragScrollIntervalMs);
  goalX_ = -1;
  MoveCaret(HitTest(point), shift);
}

void TextEngine::OnMouseMove(const UiPoint& point) {
  if (!dragging_) return;
  lastDragPoint_ = point;
  MoveCaret(HitTest(point), true);
}

void TextEngine::OnButtonUp(const UiPoint& point) {
  if (!dragging_) return;
  // The final point is applied while dragging_ is still set, as OnMouseMove does nothing without
  // it.
  OnMouseMove(point);
  dragging_ = false;
  host_->KillTimer(kDragScrollTimerId);
  host_->SetCapture(false);
}

void TextEngine::OnRButtonDown(const UiPoint& point) {
  if (dragging_) return;
  const size_t index = HitTest(point);
  // Both ends count as inside, so with 2 to 5 selected a press at index 5 keeps the selection.
  if (HasSelection() && index >= GetSelectionStart() && index <= GetSelectionEnd()) return;
  goalX_ = -1;
  MoveCaret(index, false);
}

void TextEngine::OnDoubleClick(const UiPoint& point) {
  const size_t index = HitTest(point);
  const size_t start = layout_->IsWordStart(index) ? index : layout_->PreviousWordStart(index);
  anchor_ = start;
  // The selection reaches at least the clicked index. If a word spans 0 to 2 and the click lands
  // at 3 in the gap after it, the caret goes to 3.
  caret_ = std::max(layout_->WordEnd(start), std::min(index, text_.size()));
  goalX_ = -1;
  Update(true);
}

void TextEngine::OnTimer(unsigned id) {
  if (id != kDragScrollTimerId || !dragging_) return;
  // Held past the edge: the hit test of the outside point pulls the caret, and the view with it,
  // one step further each tick.
  const UiRect rect = host_->GetControlRect();
  const UiPoint p = lastDragPoint_;
  if (p.x >= rect.left && p.x < rect.right && p.y >= rect.top && p.y < rect.bottom) return;
  MoveCaret(HitTest(p), true);
}

void TextEngine::OnSetFocus() {
  focused_ = true;
  Update(false);
}

void TextEngine::OnKillFocus() {
  focused_ = false;
  // Ends the drag here too, giving back timer and capture without waiting for a button release.
  // The selection's indices stay; Paint just stops highlighting them.
  if (dragging_) {
    dragging_ = false;
    host_->KillTimer(kDragScrollTimerId);
    host_->SetCapture(false);
  }
  host_->InvalidateText();
}

void TextEngine::OnClientRectChanged() { Update(true); }

UiSize TextEngine::GetNaturalSize(int width) {
  // Measures by laying out again at another width for a moment. A width of -1 turns wrapping off.
  layout_->SetBoxWidth(width, multiline_ && wrap_ && width > 0);
  const UiSize size = layout_->GetNaturalSize();
  // Back to the text area's own box.
  layout_->SetBoxWidth(layoutRect_.Width(), multiline_ && wrap_);
  return size;
}

void TextEngine::SetScrollY(int64_t y) {
  const int64_t content = layout_->GetNaturalSize().cy;
  // Content of 500 in a page of 300 scrolls to 200 at most.
  const int64_t limit = std::max<int64_t>(0, content - PageHeight());
  y = std::clamp<int64_t>(y, 0, limit);
  if (y == scrollY_) return;
  scrollY_ = y;
  // Does not follow the caret, which would pull the view straight back to it.
  Update(false);
}

void TextEngine::SetScrollX(int x) {
  // The extra pixel leaves room for the caret behind the last character: text of 300 in a width of
  // 300 may scroll by 1, the same offset FollowCaret computes.
  const int limit = std::max(0, layout_->GetNaturalSize().cx + 1 - host_->GetControlRect().Width());
  x = std::clamp(x, 0, limit);
  if (x == scrollX_) return;
  scrollX_ = x;
  Update(false);
}

void TextEngine::ScrollPage(bool vertical, int direction) {
  if (vertical)
    SetScrollY(scrollY_ + int64_t{direction} * PageHeight());
  else
    SetScrollX(scrollX_ + direction * std::max(1, host_->GetControlRect().Width()));
}

void TextEngine::ScrollToEnd(bool vertical, bool end) {
  if (vertical)
    SetScrollY(end ? INT64_MAX / 2 : 0);
  else
    SetScrollX(end ? INT32_MAX / 2 : 0);
}

UiRect TextEngine::GetCaretRect() {
  const UiRect cursor = layout_->GetCursorRect(caret_);
  const UiPoint origin = Origin();
  return {origin.x + cursor.left, origin.y + cursor.top, origin.x + cursor.right,
          origin.y + cursor.bottom};
}

void TextEngine::FollowCaret() {
  const UiRect rect = host_->GetControlRect();
  const UiRect cursor = layout_->GetCursorRect(caret_);
  const int width = rect.Width();
  // Wrapped text fits the width and needs no horizontal following.
  if (!multiline_ || !wrap_) {
    if (cursor.left - scrollX_ >= width) scrollX_ = cursor.left - width + 1;
    if (cursor.left < scrollX_) scrollX_ = cursor.left;
  }
  if (multiline_) {
    const int height = rect.Height();
    if (cursor.bottom - scrollY_ > height) scrollY_ = cursor.bottom - height;
    // Checked after the bottom edge, so the top wins when the caret is taller than the area:
    // height 10 and caret 40 to 60 give 50 first, then 40.
    if (cursor.top < scrollY_) scrollY_ = cursor.top;
  }
}

void TextEngine::ReportScrollRanges() {
  const UiRect rect = host_->GetControlRect();
  const UiSize size = layout_->GetNaturalSize();
  // Content that shrank leaves no view past its end.
  const int maxX = std::max(0, size.cx + 1 - rect.Width());
  // Clamped again after FollowCaret, so the offsets reported to the host and used for drawing lie
  // within the content.
  scrollX_ = std::clamp(scrollX_, 0, maxX);
  if (multiline_) {
    const int64_t maxY = std::max<int64_t>(0, int64_t{size.cy} - rect.Height());
    scrollY_ = std::clamp<int64_t>(scrollY_, 0, maxY);
    host_->SetScrollRange(true, size.cy, rect.Height());
    host_->SetScrollPos(true, scrollY_);
  } else {
    scrollY_ = 0;
  }
}

void TextEngine::Update(bool followCaret) {
  const UiRect rect = host_->GetControlRect();
  if (!(rect == layoutRect_)) {
    layoutRect_ = rect;
    layout_->SetBoxWidth(rect.Width(), multiline_ && wrap_);
  }
  layout_->SetAlignment(align_);
  // The order matters: following the caret sets the offsets, the range report clamps them, and
  // only then is the caret's window place computed from them.
  if (followCaret) FollowCaret();
  ReportScrollRanges();
  host_->SetCaret(GetCaretRect(), !HasSelection());
  host_->InvalidateText();
}

void TextEngine::Paint(IRenderContext* rc, const UiRect& paint) {
  const UiRect rect = host_->GetControlRect();
  const UiRect visible = rect.Intersection(paint);
  if (!rc || visible.IsEmpty()) return;
  rc->Save();
  rc->SetClip(visible);
  // The selection shows only while the edit has the focus.
  const size_t start = focused_ ? GetSelectionStart() : 0;
  const size_t end = focused_ ? GetSelectionEnd() : 0;
  layout_->Draw(rc, Origin(), color_, start, end, kSelectionBack, kSelectionText);
  rc->Restore();
}

}  // namespace ui
