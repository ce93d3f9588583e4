#pragma once

// The framework's text input (skin element "RichEdit"): a scrollable box whose text is edited,
// drawn and scrolled by the launcher's text engine through its host. The edit forwards mouse, key
// and focus events to the engine, draws its own caret blinking every 500 ms, shows a prompt while
// empty, keeps its scroll bars in step with the engine, runs the engine's timers on the UI timer
// service and raises TextChange, Return and Tab.
//
// Keys: Enter raises Return when "wantreturnmsg" asks for it (with Ctrl exactly when
// "returnmsgwantctrl" says so, never with Shift), else it goes to the engine; a Tab character
// with "wanttab" off raises Tab and types nothing; every other key goes to the engine. Modifier
// and Tab states are the window layer's, as of the event being handled.
//
// Characters arrive as Char events whose wParam carries the whole code point (keyChar holds only
// its low 16 bits), so characters beyond the basic plane reach the text uncut.
//
// UI thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/weak_callback.h"
#include "ui/controls/scrollable_box.h"
#include "ui/controls/txt_win_host.h"
#include "ui/render/control_image.h"

namespace ui {

class TimerManager;

class RichEdit : public ScrollableBox {
 public:
  static constexpr unsigned kCaretBlinkMs = 500;
  static constexpr int kMaxLength = TextEngine::kDefaultMaxLength;
  static constexpr UiColor kDefaultCaretColor = 0xFF000000;
  // Largest "linespace" taken, in twips (ten inches of line pitch).
  static constexpr int kMaxLineSpaceTwips = 14400;

  RichEdit();
  ~RichEdit() override;

  // --- control overrides ---
  void OnInit() override;
  UiSize MeasureSize(const UiSize& available) override;
  void SetPos(const UiRect& rect) override;
  void SetEnabled(bool enabled) override;
  int GetTabStopFlags() const override { return IsEnabled() ? 1 : 0; }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void Paint(IRenderContext* rc, const UiRect& paintRect) override;
  void PaintChildren(IRenderContext* rc, const UiRect& paintRect) override;
  void ClearImages() override;
  void HandleEvent(EventArgs* args) override;
  void SetScrollPos(UiPoint position) override;
  void PageUp() override;
  void PageDown() override;
  void ScrollToTop() override;
  void PageLeft() override;
  void PageRight() override;
  void ScrollToLeft() override;
  void ScrollToRight() override;

  // --- the edit's own operations ---
  virtual void SetTextColor(const std::wstring& name);
  virtual std::string GetUtf8Text() const;
  virtual void SetUtf8Text(const std::string& text);
  virtual bool OnTextChanged();

  // Before the edit joins a window: the initial text. After: replaces everything, caret at the
  // end (not undoable).
  void SetText(const std::wstring& text);
  std::wstring GetText() const;
  std::wstring GetSelectedText() const;
  void ShowCaret(bool show);
  void SetTextServicesTimer(unsigned id, unsigned elapseMs);
  void KillTextServicesTimer(unsigned id);
  std::wstring GetPromptText() const;
  void SetPromptText(const std::wstring& text);
  void SetPromptTextId(const std::wstring& id);

  // Called by the host.
  void SetCaretPos(const UiPoint& point) { caretPos_ = point; }
  void SetCaretSize(const UiSize& size) { caretSize_ = size; }
  void OnTextServicesChange() { OnTextChanged(); }
  // Hands the caret's place to the input method while the edit has the focus, so a composition
  // shows at the caret.
  void UpdateImeSpot();
  // The spot last handed over, in window client coordinates.
  UiPoint GetImeSpot() const { return imeSpot_; }
  // The host's view of the style and text settings.
  const RichEditStyle& style() const { return style_; }
  int verticalAlignment() const { return valign_; }
  bool IsInitialised() const { return initialised_; }
  bool IsCaretOn() const { return caretOn_; }
  UiPoint GetCaretPos() const { return caretPos_; }
  UiSize GetCaretSize() const { return caretSize_; }
  CTxtWinHost* host() const { return host_.get(); }
  bool IsReadOnly() const { return readOnly_; }
  bool IsNumberOnly() const { return number_; }
  bool WantsTab() const override { return wantTab_; }
  // A press on an edit inside a window's caption band edits; it does not drag the window.
  bool KeepsCaptionMouse() const override { return true; }

  // Timers (caret blink, the engine's, scroll animation) run on this service; set before the edit
  // joins a window.
  void SetTimerManagerForTesting(TimerManager* timers) {
    timers_ = timers;
    ScrollableBox::SetTimerManagerForTesting(timers);
  }
  // Replaces the window layer's key-state query (true: the virtual key is down). Null restores.
  static void SetKeyStateForTesting(std::function<bool(int)> query);
  // Edits initialised from now on lay their text out with layouts from `factory` instead of the
  // render factory's (a fixed-advance fake keeps editing tests free of fonts). Null restores.
  static void SetTextLayoutFactoryForTesting(std::function<std::unique_ptr<ITextLayout>()> factory);

 protected:
  void PaintStateImage(IRenderContext* rc) override;
  void PaintPromptText(IRenderContext* rc);

 private:
  void HandleKeyDown(EventArgs* args);
  void InvalidateCaret();
  // The point, in window coordinates, plus the ancestors' scroll offset.
  UiPoint EnginePoint(const UiPoint& point) const;
  TimerManager& Timers();
  static bool IsKeyDown(int virtualKey);
  // The text's natural height when laid out `width` wide.
  int NaturalHeight(int width);
  void HideBar(ScrollBar* bar);

  std::unique_ptr<CTxtWinHost> host_;
  bool overflowHold_ = false;
  bool wantTab_ = true;
  bool wantReturnMsg_ = false;
  bool returnMsgWantCtrl_ = false;
  bool rich_ = false;
  bool readOnly_ = false;
  bool password_ = false;
  bool number_ = false;
  bool initialised_ = false;
  bool promptMode_ = false;
  bool caretOn_ = false;
  bool caretWanted_ = false;
  bool composing_ = false;
  UiPoint caretPos_;
  UiSize caretSize_;
  UiPoint imeSpot_{-1, -1};
  std::wstring fontId_;
  int maxLength_ = kMaxLength;
  RichEditStyle style_;
  int valign_ = 0;
  std::wstring textColor_;
  std::wstring normalTextColor_;
  std::wstring disabledTextColor_;
  std::wstring promptColor_;
  std::wstring caretColor_;
  std::wstring text_;
  std::wstring promptText_;
  std::wstring promptTextId_;
  base::WeakCallbackFlag caretBlinkFlag_;
  int lineSpacing_ = -1;  // twips; -1 = not set
  UiRect textPadding_;
  std::map<unsigned, std::unique_ptr<base::WeakCallbackFlag>> textServicesTimers_;
  ControlImage focusedImage_;
  TimerManager* timers_ = nullptr;
};

// Puts `text` on the desktop clipboard; nothing happens when it cannot be taken.
void SetClipboardText(const std::wstring& text);
// The clipboard's text; empty when there is none.
std::wstring GetClipboardText();

}  // namespace ui
