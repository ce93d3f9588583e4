#pragma once

// The host between a rich edit and its text engine: it makes the engine with the edit's style
// as it stands at initialisation, holds the text area (client rect) and answers the engine's
// requests by acting on the edit: the text area moved down for vertical alignment, the edit's
// scroll bars kept to the engine's extent, caret and timers handed to the edit, repaints moved
// back by the ancestors' scroll offset, clipboard, and the change notification. The edit owns the
// host, the host owns the engine. UI thread only.

#include <memory>
#include <string>

#include "ui/controls/text_engine.h"
#include "ui/render/render_types.h"

namespace ui {

class RichEdit;

// The edit's style bits as the host takes them: each its own flag (a number edit and a bar that
// stays when nothing scrolls are different things).
struct RichEditStyle {
  bool multiline = true;
  bool vscroll = false;
  bool hscroll = false;
  bool autovscroll = false;
  bool autohscroll = false;
  bool disableNoScroll = false;
  bool readonly = false;
  bool password = false;
  bool number = false;
  int halign = kDtLeft;  // kDtLeft, kDtCenter or kDtRight
};

class CTxtWinHost final : public ITextEngineHost {
 public:
  explicit CTxtWinHost(RichEdit* edit);
  CTxtWinHost(const CTxtWinHost&) = delete;
  CTxtWinHost& operator=(const CTxtWinHost&) = delete;
  ~CTxtWinHost();

  // Makes the engine for `style` with `text`; false when the render layer has no text layout.
  bool Init(const RichEditStyle& style, const std::wstring& text,
            std::unique_ptr<ITextLayout> layout);
  TextEngine* engine() const { return engine_.get(); }

  void SetFont(const std::wstring& fontId);
  void SetClientRect(const UiRect& rect);
  const UiRect& GetClientRect() const { return clientRect_; }
  // Line pitch in pixels, 0 for the font's own.
  void SetLineHeight(int pixels);

  // ITextEngineHost
  UiRect GetControlRect() override;
  void InvalidateText() override;
  void SetCaret(const UiRect& caret, bool show) override;
  void SetScrollRange(bool vertical, int64_t content, int64_t page) override;
  void SetScrollPos(bool vertical, int64_t position) override;
  void SetTimer(unsigned id, unsigned intervalMs) override;
  void KillTimer(unsigned id) override;
  void SetCapture(bool capture) override;
  void OnTextChanged() override;
  std::wstring ReadClipboard() override;
  void WriteClipboard(const std::wstring& text) override;

 private:
  RichEdit* edit_;
  std::unique_ptr<TextEngine> engine_;
  RichEditStyle style_;
  UiRect clientRect_;
  bool captured_ = false;
  bool notify_ = true;
};

}  // namespace ui
