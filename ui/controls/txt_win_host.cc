#include "ui/controls/txt_win_host.h"

#include <algorithm>

#include "ui/controls/rich_edit.h"
#include "ui/controls/scroll_bar.h"
#include "ui/core/window.h"

namespace ui {

namespace {

constexpr int kVAlignCenter = 1;
constexpr int kVAlignBottom = 2;

}  // namespace

CTxtWinHost::CTxtWinHost(RichEdit* edit) : edit_(edit) {}

CTxtWinHost::~CTxtWinHost() = default;

bool CTxtWinHost::Init(const RichEditStyle& style, const std::wstring& text,
                       std::unique_ptr<ITextLayout> layout) {
  if (!layout) return false;
  style_ = style;
  engine_ = std::make_unique<TextEngine>(this, std::move(layout));
  engine_->SetMaxLength(edit_->kMaxLength);
  engine_->SetMultiLine(style.multiline);
  // Lines wrap unless the edit scrolls sideways.
  engine_->SetWordWrap(style.multiline && !style.autohscroll && !style.hscroll);
  engine_->SetReadOnly(style.readonly);
  engine_->SetPassword(style.password);
  engine_->SetNumber(style.number);
  engine_->SetWantTab(edit_->WantsTab());
  engine_->SetAlignment(style.halign);
  // The initial text is no change anybody hears of.
  notify_ = false;
  if (!text.empty()) engine_->SetText(text);
  notify_ = true;
  return true;
}

void CTxtWinHost::SetFont(const std::wstring& fontId) {
  if (engine_) engine_->SetFont(fontId);
}

void CTxtWinHost::SetLineHeight(int pixels) {
  if (engine_) engine_->SetLineHeight(pixels);
}

void CTxtWinHost::SetClientRect(const UiRect& rect) {
  clientRect_ = rect;
  if (engine_) engine_->OnClientRectChanged();
}

UiRect CTxtWinHost::GetControlRect() {
  UiRect rect = clientRect_;
  const int valign = edit_->verticalAlignment();
  if (!engine_ || (valign != kVAlignCenter && valign != kVAlignBottom)) return rect;
  const int natural = engine_->GetNaturalSize(rect.Width()).cy;
  // Text taller than the area starts at its top; moving it up would hide its first line.
  const int room = std::max(0, rect.Height() - natural);
  rect.top += valign == kVAlignCenter ? room / 2 : room;
  return rect;
}

void CTxtWinHost::InvalidateText() {
  Window* window = edit_->GetWindow();
  if (!window) return;
  UiRect rect = edit_->GetPos();
  const UiPoint offset = edit_->GetAncestorScrollOffset();
  rect.left -= offset.x;
  rect.right -= offset.x;
  rect.top -= offset.y;
  rect.bottom -= offset.y;
  window->InvalidateRect(rect);
}

void CTxtWinHost::SetCaret(const UiRect& caret, bool show) {
  edit_->SetCaretSize({std::max(1, caret.Width()), caret.Height()});
  edit_->SetCaretPos({caret.left, caret.top});
  edit_->ShowCaret(show && edit_->IsFocused());
  edit_->UpdateImeSpot();
}

void CTxtWinHost::SetScrollRange(bool vertical, int64_t content, int64_t page) {
  ScrollBar* bar = vertical ? edit_->GetVScrollBar() : edit_->GetHScrollBar();
  if (!bar) return;
  const int64_t range = content - page;
  if (range > 0) {
    const bool first = bar->GetScrollRange() == 0;
    bar->SetScrollRange(range);
    bar->SetVisible(true);
    // The text area makes room for a bar that has just appeared.
    if (first) edit_->SetPos(edit_->GetPos());
  } else if (bar->GetScrollRange() != 0) {
    bar->SetScrollRange(0);
    bar->SetScrollPos(0);
    bar->SetVisible(false);
    bar->SetPos(bar->GetPos());
  }
}

void CTxtWinHost::SetScrollPos(bool vertical, int64_t position) {
  ScrollBar* bar = vertical ? edit_->GetVScrollBar() : edit_->GetHScrollBar();
  if (!bar) return;
  position = std::clamp<int64_t>(position, 0, bar->GetScrollRange());
  if (bar->GetScrollPos() == position) return;
  bar->SetScrollPos(position);
  bar->SetPos(bar->GetPos());
}

void CTxtWinHost::SetTimer(unsigned id, unsigned intervalMs) {
  edit_->SetTextServicesTimer(id, intervalMs);
}

void CTxtWinHost::KillTimer(unsigned id) { edit_->KillTextServicesTimer(id); }

void CTxtWinHost::SetCapture(bool capture) {
  // The window already holds the mouse for the pressed control, which the edit is while a
  // button is down on it; only the record is kept here.
  captured_ = capture;
}

void CTxtWinHost::OnTextChanged() {
  if (notify_) edit_->OnTextServicesChange();
}

std::wstring CTxtWinHost::ReadClipboard() { return GetClipboardText(); }

void CTxtWinHost::WriteClipboard(const std::wstring& text) { SetClipboardText(text); }

}  // namespace ui
