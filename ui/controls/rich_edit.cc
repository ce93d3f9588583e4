/*
 * Runs a text edit by joining a control to a text engine owned by host_. Until OnInit succeeds
 * there is no host: setters only store their values, which OnInit then hands over, and methods
 * that need the engine do nothing or return something empty. Afterwards input events are turned
 * from window into engine coordinates and passed on, while layout gives the engine its text area
 * and shares the remaining space with the scroll bars. Caret blinking and the engine's timers run
 * on weak flags, so cancelling a flag is what stops its callback.
 */
#include "ui/controls/rich_edit.h"

#include <algorithm>
#include <utility>

#include "base/strings/dpi_manager.h"
#include "base/strings/string_util.h"
#include "platform/clipboard.h"
#include "platform/input_method.h"
#include "platform/window_constants.h"
#include "platform/window_system.h"
#include "ui/controls/on_screen_keyboard_manager.h"
#include "ui/controls/scroll_bar.h"
#include "ui/core/global_manager.h"
#include "ui/core/layout.h"
#include "ui/core/window.h"
#include "ui/render/timer_manager.h"
#include "ui/resource/language_table.h"

namespace ui {

namespace {

constexpr int kTwipsPerInch = 1440;
constexpr int kBaseDpi = 96;
constexpr int kVAlignTop = 0;
constexpr int kVAlignCenter = 1;
constexpr int kVAlignBottom = 2;

// Empty unless a test sets it; IsKeyDown then asks the platform. Being a function-local static, it
// is built at its first use.
std::function<bool(int)>& KeyStateOverride() {
  static std::function<bool(int)> query;
  return query;
}

// When set, it takes precedence over the render factory in OnInit.
std::function<std::unique_ptr<ITextLayout>()>& LayoutFactoryOverride() {
  static std::function<std::unique_ptr<ITextLayout>()> factory;
  return factory;
}

// A colour name: leading blanks and control characters are skipped.
std::wstring ReadColorName(const std::wstring& value) {
  size_t i = 0;
  while (i < value.size() && value[i] <= L' ') ++i;
  return value.substr(i);
}

// The Part's colour conversion keeps red, green and blue only: text is opaque, and a name that
// is not known (0) is black.
UiColor OpaqueColor(const std::wstring& name) {
  return GlobalManager::GetTextColor(name) | 0xFF000000u;
}

}  // namespace

RichEdit::RichEdit()
    : textColor_(GlobalManager::textColorName),
      normalTextColor_(GlobalManager::textColorName),
      disabledTextColor_(GlobalManager::textColorName) {}

RichEdit::~RichEdit() {
  // The timer callbacks hold a bare this pointer, so they are cancelled first. The host, which was
  // given this edit, is then destroyed while the edit's members still exist.
  caretBlinkFlag_.Cancel();
  for (auto& entry : textServicesTimers_) entry.second->Cancel();
  host_.reset();
}

void RichEdit::SetKeyStateForTesting(std::function<bool(int)> query) {
  KeyStateOverride() = std::move(query);
}

void RichEdit::SetTextLayoutFactoryForTesting(
    std::function<std::unique_ptr<ITextLayout>()> factory) {
  LayoutFactoryOverride() = std::move(factory);
}

bool RichEdit::IsKeyDown(int virtualKey) {
  if (KeyStateOverride()) return KeyStateOverride()(virtualKey);
  // GetKeyState sets the top bit of its 16-bit result while the key is down, which makes the value
  // negative.
  return platform::GetKeyState(virtualKey) < 0;
}

TimerManager& RichEdit::Timers() { return timers_ ? *timers_ : TimerManager::Instance(); }

// Builds the engine once. initialised_ is set only at the end, so a call after a failed Init tries
// again. The read-only, password and number flags are copied into style_ before Init receives it.
// With neither a test factory nor a render factory, Init is given a null layout.
void RichEdit::OnInit() {
  if (initialised_) return;
  IRenderFactory* factory = GlobalManager::GetRenderFactory();
  auto host = std::make_unique<CTxtWinHost>(this);
  style_.readonly = readOnly_;
  style_.password = password_;
  style_.number = number_;
  std::unique_ptr<ITextLayout> layout;
  if (LayoutFactoryOverride())
    layout = LayoutFactoryOverride()();
  else if (factory)
    layout = factory->CreateTextLayout();
  if (!host->Init(style_, text_, std::move(layout))) {
    // Without an engine the edit stays an empty box.
    return;
  }
  // Assigned only after Init has succeeded, so a non-null host_ elsewhere means the engine can be
  // used.
  host_ = std::move(host);
  host_->SetFont(fontId_);
  host_->engine()->SetTextColor(OpaqueColor(textColor_));
  HideBar(GetVScrollBar());
  HideBar(GetHScrollBar());
  if (lineSpacing_ >= 0) {
    // Twips become pixels at the current scale: 300 twips at 100 percent is 300 * 96 / 1440 = 20
    // px, and at 150 percent (144 dpi) 30 px. A negative spacing means none was set and leaves the
    // engine's own.
    const int dpi = kBaseDpi * DpiManager::Instance().GetScale() / 100;
    host_->SetLineHeight(lineSpacing_ * dpi / kTwipsPerInch);
  }
  initialised_ = true;
  // A layout that ran before the host existed could not give it a text area, so it is repeated.
  if (!pos_.IsEmpty()) SetPos(pos_);
}

// A scroll range of 0 is the mark of a bar that takes no room: SetPos tests the range, not the
// visibility, when it divides the space. A bar already at 0 is left as it is.
void RichEdit::HideBar(ScrollBar* bar) {
  if (!bar || bar->GetScrollRange() == 0) return;
  bar->SetScrollRange(0);
  bar->SetScrollPos(0);
  bar->SetVisible(false);
  bar->SetPos(bar->GetPos());
}

int RichEdit::NaturalHeight(int width) {
  return host_ ? host_->engine()->GetNaturalSize(width).cy : 0;
}

// Fills in only the sizes set to auto; without a host they are returned still auto. An auto width
// measures the text with -1, no limiting width, and an auto height then comes from the same
// measurement. Otherwise the height follows from the fixed width, or from the available width when
// the fixed one is negative. Example: a text 40 px high at width 200, with padding 5 above and
// below, measures 50.
UiSize RichEdit::MeasureSize(const UiSize& available) {
  UiSize size{fixedWidth_, fixedHeight_};
  if ((size.cx != kSizeAuto && size.cy != kSizeAuto) || !host_) return size;
  const UiRect& padding = layout_->GetPadding();
  if (size.cx == kSizeAuto) {
    const UiSize natural = host_->engine()->GetNaturalSize(-1);
    size.cx = natural.cx + padding.left + padding.right;
    if (size.cy == kSizeAuto) size.cy = natural.cy + padding.top + padding.bottom;
  } else {
    const int width = size.cx >= 0 ? size.cx : available.cx;
    size.cy = NaturalHeight(width) + padding.top + padding.bottom;
  }
  return size;
}

// Takes the layout padding off the control's rectangle, then the room of each bar that has a
// range, then the text padding. Example: an edit from x 0 to 200 with padding 5 and a 10 px
// vertical bar has content from 5 to 185; a text padding of 3 leaves the text 8 to 182. Bars and
// children are placed last, from the content rectangle.
void RichEdit::SetPos(const UiRect& rect) {
  const std::weak_ptr<base::WeakFlag> alive = GetWeakFlag();
  // NOLINTNEXTLINE(bugprone-parent-virtual-call): the edit lays out its own text, not a box's
  Control::SetPos(rect);
  if (alive.expired()) return;
  const UiRect& padding = layout_->GetPadding();
  UiRect content{pos_.left + padding.left, pos_.top + padding.top, pos_.right - padding.right,
                 pos_.bottom - padding.bottom};
  ScrollBar* vBar = GetVScrollBar();
  ScrollBar* hBar = GetHScrollBar();
  // Remembered now because SetClientRect may bring the bar's range to 0, while the width given to
  // the text still had the bar taken off.
  const bool vReserved = vBar && vBar->GetScrollRange() != 0;
  if (vReserved) content.right -= vBar->GetFixedWidth();
  if (hBar && hBar->GetScrollRange() != 0) content.bottom -= hBar->GetFixedHeight();
  if (host_) {
    UiRect client{content.left + textPadding_.left, content.top + textPadding_.top,
                  content.right - textPadding_.right, content.bottom - textPadding_.bottom};
    // Padding wider than the edit leaves an empty text area, never an inverted one.
    client.right = std::max(client.left, client.right);
    client.bottom = std::max(client.top, client.bottom);
    host_->SetClientRect(client);
    if (alive.expired()) return;
    // Reached when the bar has just lost its range, or when an earlier pass already set the hold.
    if (vReserved && vBar && (vBar->GetScrollRange() == 0 || overflowHold_)) {
      // Text that seemed to fit once the bar went may not fit in the full width: the bar stays
      // until a paint finds the text fits.
      const int width = client.Width() + vBar->GetFixedWidth();
      // The bar's width is added back to see how the text would fit without it: 174 + 10 = 184 in
      // the example above. If it is too tall even at 184, removing the bar would bring the
      // overflow back, and the layout would keep switching between the two widths.
      if (NaturalHeight(width) > client.Height()) {
        if (vBar->GetScrollPos() != 0) {
          vBar->SetScrollPos(0);
          vBar->SetPos(vBar->GetPos());
        }
        overflowHold_ = true;
      } else if (overflowHold_) {
        HideBar(vBar);
        overflowHold_ = false;
      }
    }
  }
  // Read again, and the ranges tested again, since the steps above can hide a bar; one without a
  // range is not placed.
  vBar = GetVScrollBar();
  hBar = GetHScrollBar();
  if (vBar && vBar->GetScrollRange() != 0) {
    vBar->SetPos(
        {content.right, content.top, content.right + vBar->GetFixedWidth(), content.bottom});
  }
  if (hBar && hBar->GetScrollRange() != 0) {
    hBar->SetPos(
        {content.left, content.bottom, content.right, content.bottom + hBar->GetFixedHeight()});
  }
  // Every visible child that does not float gets the whole content rectangle, so such children
  // overlap rather than being stacked.
  for (Control* child : children_) {
    if (!child->IsVisible()) continue;
    if (child->IsFloat())
      layout_->PlaceFloatingChild(child, pos_);
    else
      child->SetPos(content);
  }
}

void RichEdit::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled) {
    SetState(kControlStateNormal);
    // SetTextColor returns early when the name is unchanged, so the state change needs the
    // Invalidate of its own below.
    SetTextColor(normalTextColor_);
  } else {
    SetState(kControlStateDisabled);
    SetTextColor(disabledTextColor_);
  }
  Invalidate();
}

void RichEdit::SetTextColor(const std::wstring& name) {
  if (name == textColor_) return;
  // Kept even without an engine; OnInit applies it later.
  textColor_ = name;
  if (host_) host_->engine()->SetTextColor(OpaqueColor(name));
  Invalidate();
}

// Two readings of a boolean are in use. Those guarded by isBool ignore anything but "true" and
// "false" and keep the old setting; the others, such as "vscrollbar" or "wanttab", take every
// value but "true" as false. Names not handled here go to Box.
void RichEdit::SetAttribute(const std::wstring& name, const std::wstring& value) {
  const bool isTrue = value == L"true";
  const bool isBool = isTrue || value == L"false";
  if (name == L"vscrollbar") {
    // Its own flag: a bar kept while nothing scrolls has nothing to do with digits.
    style_.vscroll = isTrue;
    // Shared by both bars: with "hscrollbar" on, switching "vscrollbar" off leaves it true.
    style_.disableNoScroll = isTrue || style_.hscroll;
    // EnableScrollBar sets both bars at once, so the other one is passed as it stands now.
    EnableScrollBar(isTrue, GetHScrollBar() != nullptr);
  } else if (name == L"autovscroll") {
    if (isBool) style_.autovscroll = isTrue;
  } else if (name == L"hscrollbar") {
    style_.hscroll = isTrue;
    style_.disableNoScroll = isTrue || style_.vscroll;
    EnableScrollBar(GetVScrollBar() != nullptr, isTrue);
  } else if (name == L"autohscroll") {
    if (isBool) style_.autohscroll = isTrue;
  } else if (name == L"multiline") {
    if (isBool) style_.multiline = isTrue;
  } else if (name == L"linespace") {
    const std::vector<int> n = ReadNumberList(value, 1);
    // All negative values become -1, the mark for "not set", which OnInit skips; large ones are
    // capped.
    lineSpacing_ = n[0] < 0 ? -1 : std::min(n[0], kMaxLineSpaceTwips);
  } else if (name == L"textpadding") {
    const std::vector<int> n = ReadNumberList(value, 4);
    // Negative sides are raised to 0 before scaling: "-4,2,4,2" becomes 0, 2, 4, 2.
    UiRect padding{std::max(0, n[0]), std::max(0, n[1]), std::max(0, n[2]), std::max(0, n[3])};
    DpiManager::Instance().ScaleRect(padding);
    textPadding_ = padding;
    if (fixedWidth_ == kSizeAuto || fixedHeight_ == kSizeAuto)
      ArrangeFromAutoSizedAncestor();
    else
      Invalidate();
  } else if (name == L"readonly") {
    if (isBool) readOnly_ = isTrue;
  } else if (name == L"password") {
    if (isBool) password_ = isTrue;
  } else if (name == L"number") {
    if (isBool) number_ = isTrue;
  } else if (name == L"align") {
    // Words are searched for anywhere in the value, so "hcenter,vcenter" sets both axes and an
    // axis not named keeps its setting. The last match wins: "left,right" gives right.
    if (value.find(L"left") != std::wstring::npos) style_.halign = kDtLeft;
    if (value.find(L"hcenter") != std::wstring::npos) style_.halign = kDtCenter;
    if (value.find(L"right") != std::wstring::npos) style_.halign = kDtRight;
    if (value.find(L"top") != std::wstring::npos) valign_ = kVAlignTop;
    if (value.find(L"vcenter") != std::wstring::npos) valign_ = kVAlignCenter;
    if (value.find(L"bottom") != std::wstring::npos) valign_ = kVAlignBottom;
  } else if (name == L"normaltextcolor") {
    normalTextColor_ = ReadColorName(value);
    // The name is always stored, but is shown at once only if the edit is in the matching state;
    // SetEnabled picks it up otherwise.
    if (IsEnabled()) SetTextColor(normalTextColor_);
  } else if (name == L"disabledtextcolor") {
    disabledTextColor_ = ReadColorName(value);
    if (!IsEnabled()) SetTextColor(disabledTextColor_);
  } else if (name == L"caretcolor") {
    caretColor_ = ReadColorName(value);
  } else if (name == L"promptmode") {
    if (isTrue) promptMode_ = true;
  } else if (name == L"promptcolor") {
    promptColor_ = ReadColorName(value);
  } else if (name == L"prompttext") {
    SetPromptText(value);
  } else if (name == L"prompttextid") {
    SetPromptTextId(value);
  } else if (name == L"focusedimage") {
    // The cached image belongs to the old description and goes first. The whole value is preset as
    // the file, so that a bare file name works too.
    focusedImage_.ClearCache();
    focusedImage_.spec.Reset();
    focusedImage_.spec.text = value;
    focusedImage_.spec.file = value;
    focusedImage_.spec.Parse(value);
    Invalidate();
  } else if (name == L"font") {
    fontId_ = value;
    if (host_) host_->SetFont(value);
  } else if (name == L"text") {
    SetText(value);
  } else if (name == L"textid") {
    // Looked up once: the edit keeps the string and not the id, unlike the prompt, whose id is
    // resolved on each read.
    SetText(LanguageTable::Instance().GetString(value));
  } else if (name == L"wanttab") {
    wantTab_ = isTrue;
  } else if (name == L"wantreturnmsg") {
    wantReturnMsg_ = isTrue;
  } else if (name == L"returnmsgwantctrl") {
    returnMsgWantCtrl_ = isTrue;
  } else if (name == L"rich") {
    // The engine holds plain text either way; the flag is kept for whoever asks.
    rich_ = isTrue;
  } else {
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): the scrollable box's attributes do not apply
    Box::SetAttribute(name, value);
  }
}

void RichEdit::SetText(const std::wstring& text) {
  // Kept to fill an engine that OnInit creates later. GetText reads the engine instead, because
  // typed text is not written back here.
  text_ = text;
  if (host_) host_->engine()->SetText(text);
}

std::wstring RichEdit::GetText() const { return host_ ? host_->engine()->GetText() : L""; }

std::wstring RichEdit::GetSelectedText() const {
  return host_ ? host_->engine()->GetSelectedText() : L"";
}

std::string RichEdit::GetUtf8Text() const { return WideToUtf8(GetText()); }

void RichEdit::SetUtf8Text(const std::string& text) { SetText(Utf8ToWide(text)); }

bool RichEdit::OnTextChanged() {
  // Raised only while the edit belongs to a window; the result is true either way.
  if (window_) RaiseEvent(EventType::TextChange, 0, 0, 0, LastMousePos());
  return true;
}

std::wstring RichEdit::GetPromptText() const {
  // A literal prompt wins over an id. The id is looked up on every call, so the prompt follows a
  // change of the language table.
  if (!promptText_.empty()) return promptText_;
  return promptTextId_.empty() ? L"" : LanguageTable::Instance().GetString(promptTextId_);
}

void RichEdit::SetPromptText(const std::wstring& text) {
  if (text == promptText_) return;
  promptText_ = text;
  Invalidate();
}

void RichEdit::SetPromptTextId(const std::wstring& id) {
  if (id == promptTextId_) return;
  promptTextId_ = id;
  Invalidate();
}

// Cancelling first keeps a single blink timer however often this is called, and the caret starts a
// full interval in the shown state. The count of -1 repeats the timer until the flag is cancelled.
void RichEdit::ShowCaret(bool show) {
  caretBlinkFlag_.Cancel();
  caretOn_ = show;
  if (show) {
    Timers().AddTimer(
        caretBlinkFlag_.GetWeakFlag(),
        [this] {
          caretOn_ = !caretOn_;
          InvalidateCaret();
        },
        kCaretBlinkMs, -1);
  }
  InvalidateCaret();
}

void RichEdit::InvalidateCaret() {
  if (!window_) return;
  // A blink repaints the caret's column and nothing else.
  const UiPoint offset = GetAncestorScrollOffset();
  // Engine coordinates become window coordinates by subtracting the ancestors' scroll offset, with
  // one pixel added on each side. Caret x 50, offset 10 and width 1 give 39 to 42; a width of 0 is
  // treated as 1.
  const UiRect caret{caretPos_.x - offset.x - 1, caretPos_.y - offset.y,
                     caretPos_.x - offset.x + std::max(1, caretSize_.cx) + 1,
                     caretPos_.y - offset.y + caretSize_.cy};
  window_->InvalidateRect(caret.Intersection(pos_));
}

void RichEdit::SetTextServicesTimer(unsigned id, unsigned elapseMs) {
  // One flag per timer id. Arming an id again cancels its earlier callback, so an id never fires
  // at two rates.
  auto& flag = textServicesTimers_[id];
  if (flag)
    flag->Cancel();
  else
    flag = std::make_unique<base::WeakCallbackFlag>();
  Timers().AddTimer(
      flag->GetWeakFlag(),
      [this, id] {
        if (host_) host_->engine()->OnTimer(id);
      },
      elapseMs, -1);
}

void RichEdit::KillTextServicesTimer(unsigned id) {
  auto it = textServicesTimers_.find(id);
  // An id that was never armed, or was already killed, is ignored.
  if (it == textServicesTimers_.end()) return;
  it->second->Cancel();
  textServicesTimers_.erase(it);
}

// Moves the bars first, then hands the engine the position the bar holds. Requests are clamped to
// the bar's range: y 500 with a range of 300 scrolls to 300. An axis whose bar is missing or has
// no range is ignored, and the bars move even when there is no engine.
void RichEdit::SetScrollPos(UiPoint position) {
  ScrollBar* vBar = GetVScrollBar();
  ScrollBar* hBar = GetHScrollBar();
  bool vChanged = false;
  bool hChanged = false;
  if (vBar && vBar->GetScrollRange() != 0 && vBar->GetScrollPos() != position.y) {
    vBar->SetScrollPos(std::clamp<int64_t>(position.y, 0, vBar->GetScrollRange()));
    vBar->SetPos(vBar->GetPos());
    vChanged = true;
  }
  if (hBar && hBar->GetScrollRange() != 0 && hBar->GetScrollPos() != position.x) {
    hBar->SetScrollPos(std::clamp<int64_t>(position.x, 0, hBar->GetScrollRange()));
    hBar->SetPos(hBar->GetPos());
    hChanged = true;
  }
  if (!host_) return;
  // The whole position reaches the engine: a text scrolled past 65,535 px stays where it is.
  if (vChanged) host_->engine()->SetScrollY(vBar->GetScrollPos());
  if (hChanged) host_->engine()->SetScrollX(static_cast<int>(hBar->GetScrollPos()));
}

// In these calls the first argument selects the vertical axis (true) or the horizontal one
// (false), and the sign gives the direction.
void RichEdit::PageUp() {
  if (host_) host_->engine()->ScrollPage(true, -1);
}
void RichEdit::PageDown() {
  if (host_) host_->engine()->ScrollPage(true, 1);
}
// For ScrollToEnd the second argument selects the start (false) or the far end (true) of the axis.
void RichEdit::ScrollToTop() {
  if (host_) host_->engine()->ScrollToEnd(true, false);
}
void RichEdit::PageLeft() {
  if (host_) host_->engine()->ScrollPage(false, -1);
}
void RichEdit::PageRight() {
  if (host_) host_->engine()->ScrollPage(false, 1);
}
void RichEdit::ScrollToLeft() {
  if (host_) host_->engine()->ScrollToEnd(false, false);
}
void RichEdit::ScrollToRight() {
  if (host_) host_->engine()->ScrollToEnd(false, true);
}

void RichEdit::ClearImages() {
  ScrollableBox::ClearImages();
  focusedImage_.ClearCache();
}

void RichEdit::Paint(IRenderContext* rc, const UiRect& paintRect) {
  if (!paintRect.Intersects(pos_)) return;
  // Called on Control so that the background and state image come first and the engine's text is
  // drawn over them; the caret follows in PaintChildren.
  Control::Paint(rc, paintRect);
  if (!host_) return;
  host_->engine()->Paint(rc, paintRect);
  ScrollBar* vBar = GetVScrollBar();
  // While the hold is on, each paint checks whether the text now fits at the width it would have
  // without the bar. If it does, a new layout is requested; the hold itself is dropped in SetPos.
  if (overflowHold_ && vBar) {
    const UiRect bounds = host_->GetControlRect();
    if (bounds.Height() >= NaturalHeight(bounds.Width() + vBar->GetFixedWidth())) Arrange();
  }
}

void RichEdit::PaintStateImage(IRenderContext* rc) {
  // A read-only edit shows no focus image, state image or prompt.
  if (readOnly_) return;
  if (IsFocused())
    DrawImage(rc, focusedImage_, L"", -1);
  else
    ScrollableBox::PaintStateImage(rc);
  PaintPromptText(rc);
}

void RichEdit::PaintPromptText(IRenderContext* rc) {
  // The engine's text decides, not text_, so the prompt goes as soon as something is typed.
  if (!host_ || !host_->engine()->GetText().empty()) return;
  const std::wstring prompt = GetPromptText();
  if (prompt.empty() || promptColor_.empty()) return;
  // The prompt takes the text's place: same area, font and alignment.
  int style = kDtNoClip | kDtSingleLine | style_.halign;
  if (valign_ == kVAlignCenter) style |= kDtVCenter;
  if (valign_ == kVAlignBottom) style |= kDtBottom;
  rc->DrawText(host_->GetClientRect(), prompt, GlobalManager::GetTextColor(promptColor_), fontId_,
               style, 255);
}

void RichEdit::PaintChildren(IRenderContext* rc, const UiRect& paintRect) {
  if (!paintRect.Intersects(pos_)) return;
  // Hidden during an input method composition. Drawn before the children, so a child on the same
  // spot covers it.
  if (caretOn_ && !composing_ && host_) {
    const UiColor color =
        caretColor_.empty() ? kDefaultCaretColor : GlobalManager::GetTextColor(caretColor_);
    // The line runs through the middle of the caret's width: x 50 with width 4 gives 52.
    const int x = caretPos_.x + caretSize_.cx / 2;
    rc->DrawLine({x, caretPos_.y, x, caretPos_.y + caretSize_.cy}, caretSize_.cx, color);
  }
  ScrollableBox::PaintChildren(rc, paintRect);
}

void RichEdit::UpdateImeSpot() {
  // Another control may own the input method's position while this edit has no focus, so nothing
  // is sent then.
  if (!window_ || !IsFocused()) return;
  const UiPoint offset = GetAncestorScrollOffset();
  // Window coordinates, held to at least 1: caret x 5 under a scroll offset of 20 would be -15 and
  // becomes 1.
  imeSpot_ = {std::max(1, caretPos_.x - offset.x), std::max(1, caretPos_.y - offset.y)};
  if (const platform::WindowHandle hwnd = window_->GetHWND()) {
    platform::SetImeSpot(hwnd, {imeSpot_.x, imeSpot_.y});
  }
}

// The inverse of the subtraction made for the caret: a mouse at y 30 inside a list scrolled by 100
// is at 130 for the engine.
UiPoint RichEdit::EnginePoint(const UiPoint& point) const {
  const UiPoint offset = GetAncestorScrollOffset();
  return {point.x + offset.x, point.y + offset.y};
}

// A case that returns uses the event up; one that breaks passes it on to ScrollableBox. A disabled
// edit sends every event to its parent, while one with only the mouse disabled does so for mouse
// events and still takes keys.
void RichEdit::HandleEvent(EventArgs* args) {
  const EventType type = args->type;
  if (!IsEnabled() || (IsMouseEvent(type) && !IsMouseEnabled())) {
    if (parent_) {
      parent_->DispatchEvent(args);
    } else {
      // NOLINTNEXTLINE(bugprone-parent-virtual-call): a disabled edit has no box behaviour
      Control::HandleEvent(args);
    }
    return;
  }
  TextEngine* engine = host_ ? host_->engine() : nullptr;
  switch (type) {
    case EventType::InternalSetFocus:
      // Set before UpdateImeSpot, which does nothing for an edit without focus.
      focused_ = true;
      if (engine) engine->OnSetFocus();
      UpdateImeSpot();
      Invalidate();
      return;
    case EventType::InternalKillFocus:
      focused_ = false;
      if (engine) {
        engine->OnKillFocus();
        // Also cancels the blink timer, which would otherwise go on repainting an edit that has
        // lost the focus.
        ShowCaret(false);
        // A read-only edit keeps no selection once the focus has gone.
        if (readOnly_) engine->SetSelection(-1, 0);
      }
      Invalidate();
      OnScreenKeyboardManager::GetInstance().ShowKeyboard(false);
      return;
    case EventType::InternalDoubleClick:
      if (!engine) return;
      // A read-only edit selects its whole text, from 0 to the end (-1); an editable one leaves
      // the choice to the engine.
      if (readOnly_)
        engine->SetSelection(0, -1);
      else
        engine->OnDoubleClick(EnginePoint(args->mousePoint));
      return;
    case EventType::KeyDown:
      HandleKeyDown(args);
      return;
    case EventType::Char: {
      // With wantTab_ off, a character that arrives while Tab is held becomes a Tab event and is
      // not inserted.
      if (IsKeyDown(platform::VK_TAB) && !wantTab_) {
        RaiseEvent(EventType::Tab, 0, 0, 0, LastMousePos());
        return;
      }
      // wParam carries the whole code point; the engine's one insertion path filters it.
      if (engine) engine->OnChar(static_cast<char32_t>(args->wParam));
      return;
    }
    case EventType::MouseMove:
      if (engine) engine->OnMouseMove(EnginePoint(args->mousePoint));
      return;
    case EventType::PointerDown:
      // A touch asks for the on-screen keyboard, then is handled as a button press.
      OnScreenKeyboardManager::GetInstance().ShowKeyboard(true);
      [[fallthrough]];
    case EventType::ButtonDown:
      if (engine) {
        engine->OnButtonDown(EnginePoint(args->mousePoint), IsKeyDown(platform::VK_SHIFT));
      }
      return;
    case EventType::ButtonUp:
    case EventType::PointerUp:
      if (engine) engine->OnButtonUp(EnginePoint(args->mousePoint));
      return;
    case EventType::RButtonDown:
      if (engine) engine->OnRButtonDown(EnginePoint(args->mousePoint));
      return;
    case EventType::RButtonUp:
      // The engine has no menu of its own to open on the release: it is used up here, so it does
      // not reach the boxes around the edit either.
      return;
    case EventType::ScrollWheel:
      // With Ctrl held the wheel is used up here, so neither the edit nor an enclosing list
      // scrolls.
      if (IsKeyDown(platform::VK_CONTROL)) return;
      break;
    case EventType::SetCursor: {
      const UiPoint point = EnginePoint(args->mousePoint);
      const UiRect client = host_ ? host_->GetClientRect() : UiRect{};
      // The right and bottom edges are outside the text. Without a host the rectangle is empty, so
      // no point is inside and the arrow is chosen.
      const bool inText = point.x >= client.left && point.x < client.right &&
                          point.y >= client.top && point.y < client.bottom;
      SetCursorType(inText ? CursorType::IBeam : CursorType::Arrow);
      ScrollableBox::HandleEvent(args);
      return;
    }
    case EventType::ImeStartComposition:
      // PaintChildren leaves the caret out until the composition ends.
      composing_ = true;
      return;
    case EventType::ImeEndComposition:
      composing_ = false;
      return;
    default:
      break;
  }
  ScrollableBox::HandleEvent(args);
}

void RichEdit::HandleKeyDown(EventArgs* args) {
  const int key = static_cast<int>(args->wParam);
  const bool ctrl = IsKeyDown(platform::VK_CONTROL);
  const bool shift = IsKeyDown(platform::VK_SHIFT);
  // Ctrl must match returnMsgWantCtrl_ exactly. With it false, Enter raises Return and Ctrl+Enter
  // goes to the engine; with it true, the two change places. Shift+Enter goes to the engine in
  // both cases.
  if (key == platform::VK_RETURN && !shift && wantReturnMsg_ && ctrl == returnMsgWantCtrl_) {
    RaiseEvent(EventType::Return, 0, 0, 0, LastMousePos());
    return;
  }
  // Pastes, Ctrl+V and Shift+Insert alike, go through the engine's insertion path, which keeps
  // only digits in a number edit; the clipboard itself is never written by a paste.
  if (host_) host_->engine()->OnKeyDown(key, ctrl, shift);
}

void SetClipboardText(const std::wstring& text) {
  // Does nothing when the platform offers no clipboard.
  if (platform::Clipboard* clipboard = platform::GetClipboard()) clipboard->SetText(text);
}

std::wstring GetClipboardText() {
  platform::Clipboard* clipboard = platform::GetClipboard();
  // An empty result can mean a missing clipboard as well as one without text.
  return clipboard ? clipboard->GetText() : L"";
}

}  // namespace ui
