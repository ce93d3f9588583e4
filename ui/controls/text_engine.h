#pragma once

// The launcher's own text editing engine: a plain text of code points with a caret and a
// selection, edited by keys, characters, mouse and clipboard, laid out and drawn through an
// ITextLayout of the render layer. It knows nothing of controls: what it needs of its surroundings
// (where its text area is, repainting, caret, scroll bars, timers, clipboard, the change
// notification) it asks of its host.
//
// Every insertion, typed, pasted or composed, passes one path (ReplaceSelection) that drops
// control characters, cuts a paste into a single-line text at its first line break, keeps only
// digits in a number text and holds the length limit. The change notification comes only when
// the text really changed, after the engine's state is complete, so its handler may set the text
// again from inside it.
//
// Selection and caret are code-point indices; the caret is the selection's active end. UI thread
// only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ui/render/render_types.h"
#include "ui/render/text_layout.h"

namespace ui {

class IRenderContext;

class ITextEngineHost {
 public:
  // The text area in window coordinates, moved for vertical alignment.
  virtual UiRect GetControlRect() = 0;
  virtual void InvalidateText() = 0;
  // The caret's place in window coordinates (right - left is its width); `show` is false while
  // text is selected.
  virtual void SetCaret(const UiRect& caret, bool show) = 0;
  // Content and page extent along one axis, and the engine's scroll position on it.
  virtual void SetScrollRange(bool vertical, int64_t content, int64_t page) = 0;
  virtual void SetScrollPos(bool vertical, int64_t position) = 0;
  // A repeating timer that calls TextEngine::OnTimer(id) until killed.
  virtual void SetTimer(unsigned id, unsigned interval_ms) = 0;
  virtual void KillTimer(unsigned id) = 0;
  virtual void SetCapture(bool capture) = 0;
  virtual void OnTextChanged() = 0;
  virtual std::wstring ReadClipboard() = 0;
  virtual void WriteClipboard(const std::wstring& text) = 0;

 protected:
  ~ITextEngineHost() = default;
};

class TextEngine {
 public:
  static constexpr int kDefaultMaxLength = 0x7FFF;
  // The timer that moves the view while a drag selection is held past the edge.
  static constexpr unsigned kDragScrollTimerId = 1;
  static constexpr unsigned kDragScrollIntervalMs = 50;
  static constexpr wchar_t kPasswordChar = 0x2022;
  // Fixed highlight colours in place of a desktop theme's.
  static constexpr UiColor kSelectionBack = 0xFF3399FF;
  static constexpr UiColor kSelectionText = 0xFFFFFFFF;

  // Virtual keys the engine acts on.
  enum Key : int {
    kBack = 0x08,
    kTab = 0x09,
    kReturn = 0x0D,
    kPrior = 0x21,
    kNext = 0x22,
    kEnd = 0x23,
    kHome = 0x24,
    kLeft = 0x25,
    kUp = 0x26,
    kRight = 0x27,
    kDown = 0x28,
    kInsert = 0x2D,
    kDelete = 0x2E,
  };

  TextEngine(ITextEngineHost* host, std::unique_ptr<ITextLayout> layout);
  ~TextEngine();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  // --- properties ---
  void SetMultiLine(bool multiline);
  void SetWordWrap(bool wrap);
  void SetReadOnly(bool readonly) { readonly_ = readonly; }
  void SetPassword(bool password);
  void SetNumber(bool number) { number_ = number; }
  void SetWantTab(bool want) { wantTab_ = want; }
  // Limit in code points; below 1 it is the default.
  void SetMaxLength(int length);
  void SetAlignment(int align);
  void SetFont(const std::wstring& fontId);
  void SetTextColor(UiColor color);
  void SetLineHeight(int pixels);
  bool IsMultiLine() const { return multiline_; }
  bool IsReadOnly() const { return readonly_; }
  bool IsPassword() const { return password_; }
  int GetMaxLength() const { return maxLength_; }

  // --- text and selection ---
  const std::wstring& GetText() const { return text_; }
  // Replaces everything (length limit and single-line cut applied, no filter: the caller's text
  // is taken as given); the caret goes to the end. Notifies when the text changed.
  void SetText(std::wstring_view text);
  // start 0, end -1: everything. start -1: no selection (the caret stays where it is).
  void SetSelection(long start, long end);
  size_t GetSelectionStart() const { return std::min(anchor_, caret_); }
  size_t GetSelectionEnd() const { return std::max(anchor_, caret_); }
  size_t GetCaret() const { return caret_; }
  bool HasSelection() const { return anchor_ != caret_; }
  std::wstring GetSelectedText() const;
  // The one insertion path (see above). False when nothing changed.
  bool ReplaceSelection(std::wstring_view text);

  // --- input; each returns whether the engine used it ---
  bool OnKeyDown(int key, bool ctrl, bool shift);
  bool OnChar(char32_t character);
  void OnButtonDown(const UiPoint& point, bool shift);
  void OnMouseMove(const UiPoint& point);
  void OnButtonUp(const UiPoint& point);
  // A right press outside the selection moves the caret there, dropping the selection; inside it
  // the selection stays. Nothing during a left drag.
  void OnRButtonDown(const UiPoint& point);
  void OnDoubleClick(const UiPoint& point);
  void OnTimer(unsigned id);
  void OnSetFocus();
  void OnKillFocus();
  bool Copy();
  bool Cut();
  bool Paste();

  // --- view ---
  // The host's text area changed size or place: lay out again, keep the caret in view.
  void OnClientRectChanged();
  // Draws the text (clipped to the text area and `paint`).
  void Paint(IRenderContext* rc, const UiRect& paint);
  // The size the text needs laid out in `width` (-1: unlimited).
  UiSize GetNaturalSize(int width);
  int64_t GetScrollY() const { return scrollY_; }
  int GetScrollX() const { return scrollX_; }
  // Positions from the host's bars; clamped to the content.
  void SetScrollY(int64_t y);
  void SetScrollX(int x);
  void ScrollPage(bool vertical, int direction);
  void ScrollToEnd(bool vertical, bool end);
  // The caret in window coordinates.
  UiRect GetCaretRect();
  // The code point under a window point.
  size_t HitTest(const UiPoint& point);

 private:
  // Rebuilds the layout's text (bullets for a password).
  void SyncLayoutText();
  // After any change of text, selection or geometry: view follows the caret, bars, caret, paint.
  void Update(bool followCaret);
  void FollowCaret();
  void ReportScrollRanges();
  UiPoint Origin();
  void MoveCaret(size_t index, bool extend);
  // Removes [start, end) and inserts `text` there; the caret ends after it. Notifies.
  void Replace(size_t start, size_t end, std::wstring_view text);
  void DeleteRange(size_t start, size_t end);
  size_t LineStart(size_t index);
  size_t LineEnd(size_t index);
  size_t VerticalMove(size_t index, int lines);
  int PageHeight();

  ITextEngineHost* host_;
  std::unique_ptr<ITextLayout> layout_;
  std::wstring text_;
  size_t anchor_ = 0;
  size_t caret_ = 0;
  // The x a caret moving up and down keeps to; -1 when it moved otherwise.
  int goalX_ = -1;
  int64_t scrollY_ = 0;
  int scrollX_ = 0;
  int maxLength_ = kDefaultMaxLength;
  int align_ = kDtLeft;
  UiColor color_ = 0xFF000000;
  bool multiline_ = false;
  bool wrap_ = false;
  bool readonly_ = false;
  bool password_ = false;
  bool number_ = false;
  bool wantTab_ = false;
  bool focused_ = false;
  bool dragging_ = false;
  UiPoint lastDragPoint_;
  UiRect layoutRect_;
};

}  // namespace ui
