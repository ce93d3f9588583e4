// The attributes every control understands, classes, attribute strings, channels and the
// control's images (path resolution, drawing, animated playback).

#include <cwchar>
#include <filesystem>

#include "base/logging.h"
#include "base/strings/dpi_manager.h"
#include "base/strings/string_util.h"
#include "ui/core/box.h"
#include "ui/core/control.h"
#include "ui/core/global_manager.h"
#include "ui/core/layout.h"
#include "ui/core/window.h"
#include "ui/render/timer_manager.h"

namespace ui {

namespace {

// Turns attribute text into control state and runs the control's images. Pairs from a class, an
// attribute string or an event reach SetAttribute through ApplyAttributeString; it parses the
// value, scales pixel sizes for the display and stores the result, with a repaint or a new layout
// where the change needs one. Images load lazily: a setter records the description, and DrawImage
// resolves and loads the file at paint time. A background image with several frames is then
// advanced by PlayGif, which shares gifAutoPlay_, gifTimerFlag_ and the image's playing flag with
// the functions that stop or replace it.
constexpr int kGifLastFrame = 0xFFFF;
constexpr int kGifCurrentFrame = -1;
constexpr int kFastestFrameMs = 30;
constexpr int kSlowFrameMs = 100;
constexpr int kQuickFrameMs = 50;
constexpr int kQuickFrameLimitMs = 50;

// Exact and case-sensitive: "True", "1" and an empty value count as false.
bool IsTrue(const std::wstring& value) { return value == L"true"; }

// A decimal integer: leading blanks, a sign, digits up to the first other character; 0 when
// there are none (and when the digits overflow an int).
int ReadInt(const std::wstring& value) {
  const wchar_t* p = value.c_str();
  while (*p == L' ' || *p == L'\t') ++p;
  wchar_t* end = nullptr;
  const long long n = std::wcstoll(p, &end, 10);
  // wcstoll saturates at the long long limits, so the range test also catches longer digit runs.
  // "12px" gives 12, while "3000000000" exceeds INT32_MAX and gives 0.
  if (end == p || n > INT32_MAX || n < INT32_MIN) return 0;
  return static_cast<int>(n);
}

// The order is left, top, right, bottom. All four entries are indexed unchecked, so this relies on
// ReadNumberList returning as many numbers as it was asked for.
UiRect ReadRect(const std::wstring& value) {
  const std::vector<int> n = ReadNumberList(value, 4);
  return {n[0], n[1], n[2], n[3]};
}

int Scale(int value) { return DpiManager::Instance().ScaleValue(value); }

// "stretch", "auto" or a number.
int ReadSize(const std::wstring& value) {
  // The two words map to sentinel sizes, not pixels; callers must keep these out of Scale, which
  // is why they scale positive results alone.
  if (value == L"stretch") return kSizeStretch;
  if (value == L"auto") return kSizeAuto;
  return ReadInt(value);
}

}  // namespace

// Matching is case-sensitive, and a name that matches no branch is ignored. Enumerated values such
// as halign or state likewise leave the old setting in place when the word is unknown. Since each
// pair takes effect at once, a later pair overrides an earlier one.
void Control::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"class") {
    // The class's own string comes back through this method, so a class can name further classes.
    ApplyClasses(value);
  } else if (name == L"halign") {
    if (value == L"left") halign_ = HAlign::Left;
    if (value == L"center") halign_ = HAlign::Center;
    if (value == L"right") halign_ = HAlign::Right;
  } else if (name == L"valign") {
    if (value == L"top") valign_ = VAlign::Top;
    if (value == L"center") valign_ = VAlign::Center;
    if (value == L"bottom") valign_ = VAlign::Bottom;
  } else if (name == L"margin") {
    SetMargin(ReadRect(value), true);
  } else if (name == L"bkcolor" || name == L"bkcolor1") {
    SetBkColor(value);
  } else if (name == L"bordersize") {
    // One number sets a uniform border and clears the per-side widths, because PaintBorder prefers
    // the sides as soon as one is positive. With a comma, as in "1,0,1,0", the sides are set and
    // the uniform width stays stored but is not drawn while a side is positive.
    if (value.find(L',') == std::wstring::npos) {
      SetBorderSize(Scale(ReadInt(value)));
      SetBorderSizes({});
    } else {
      UiRect sides = ReadRect(value);
      DpiManager::Instance().ScaleRect(sides);
      SetBorderSizes(sides);
    }
  } else if (name == L"borderround") {
    const std::vector<int> n = ReadNumberList(value, 2);
    // Passed on unscaled because SetBorderRound does the scaling; SetBorderSize, in contrast,
    // expects pixels that are already scaled.
    SetBorderRound({n[0], n[1]});
  } else if (name == L"width" || name == L"height") {
    int size = ReadSize(value);
    // Numbers below the auto sentinel are rejected. Zero and the sentinels pass through unscaled.
    if (size < kSizeAuto) return;
    if (size > 0) size = Scale(size);
    int& field = name == L"width" ? fixedWidth_ : fixedHeight_;
    if (size == field) return;
    field = size;
    // An ancestor sized to its content may change with this control, so layout restarts from
    // there. The equality test above spares that work when nothing changed.
    ArrangeFromAutoSizedAncestor();
  } else if (name == L"maxwidth" || name == L"maxheight") {
    const int size = ReadSize(value);
    const int scaled = size > 0 ? Scale(size) : size;
    int& field = name == L"maxwidth" ? maxWidth_ : maxHeight_;
    if (scaled == field) return;
    field = scaled;
    Rearrange();
  } else if (name == L"state") {
    if (value == L"normal") SetState(kControlStateNormal);
    if (value == L"hot") SetState(kControlStateHot);
    if (value == L"pushed") SetState(kControlStatePushed);
    if (value == L"disabled") SetState(kControlStateDisabled);
  } else if (name == L"cursortype") {
    if (value == L"arrow") cursorType_ = CursorType::Arrow;
    if (value == L"hand") cursorType_ = CursorType::Hand;
    if (value == L"ibeam") cursorType_ = CursorType::IBeam;
  } else if (name == L"renderoffset") {
    const std::vector<int> n = ReadNumberList(value, 2);
    renderOffset_ = {Scale(n[0]), Scale(n[1])};
    Invalidate();
  } else if (name == L"normalcolor") {
    SetStateColor(kControlStateNormal, value);
  } else if (name == L"hotcolor") {
    SetStateColor(kControlStateHot, value);
  } else if (name == L"pushedcolor") {
    SetStateColor(kControlStatePushed, value);
  } else if (name == L"disabledcolor") {
    SetStateColor(kControlStateDisabled, value);
  } else if (name == L"bordercolor") {
    SetBorderColor(value);
  } else if (name == L"leftbordersize") {
    // Changes one side and keeps the other three. Once a side is positive, PaintBorder draws the
    // sides and ignores the uniform border size.
    borderSides_.left = Scale(ReadInt(value));
    Invalidate();
  } else if (name == L"topbordersize") {
    borderSides_.top = Scale(ReadInt(value));
    Invalidate();
  } else if (name == L"rightbordersize") {
    borderSides_.right = Scale(ReadInt(value));
    Invalidate();
  } else if (name == L"bottombordersize") {
    borderSides_.bottom = Scale(ReadInt(value));
    Invalidate();
  } else if (name == L"bkimage") {
    SetBackgroundImage(value);
  } else if (name == L"bkimageadaptlanguage") {
    imageAdaptsLanguage_ = IsTrue(value);
  } else if (name == L"minwidth" || name == L"minheight") {
    // Read with ReadInt, not ReadSize: a minimum has no "auto" or "stretch", and either word would
    // read as 0. Negative values are ignored.
    const int size = ReadInt(value);
    if (size < 0) return;
    const int scaled = Scale(size);
    int& field = name == L"minwidth" ? minWidth_ : minHeight_;
    if (scaled == field) return;
    field = scaled;
    Rearrange();
  } else if (name == L"name") {
    name_ = value;
  } else if (name == L"tooltiptext") {
    SetTooltipText(value);
  } else if (name == L"tooltiptextid") {
    SetTooltipTextId(value);
  } else if (name == L"dataid") {
    SetDataId(value);
  } else if (name == L"enabled") {
    SetEnabled(IsTrue(value));
  } else if (name == L"mouse") {
    SetMouseEnabled(IsTrue(value));
  } else if (name == L"keyboard") {
    SetKeyboardEnabled(IsTrue(value));
  } else if (name == L"visible") {
    SetVisible(IsTrue(value));
  } else if (name == L"fadevisible") {
    SetFadeVisible(IsTrue(value));
  } else if (name == L"float") {
    if (IsTrue(value) == float_) return;
    float_ = IsTrue(value);
    ArrangeFromAutoSizedAncestor();
  } else if (name == L"menu") {
    SetContextMenuEnabled(IsTrue(value));
  } else if (name == L"cache") {
    cache_ = IsTrue(value);
  } else if (name == L"nofocus") {
    noFocus_ = true;
  } else if (name == L"alpha") {
    // Clamped: a value outside 0-255 would wrap when it reaches the blend.
    SetAlpha(ReadInt(value));
  } else if (name == L"normalimage" || name == L"hotimage" || name == L"pushedimage" ||
             name == L"disabledimage") {
    const ControlState state = name == L"normalimage"   ? kControlStateNormal
                               : name == L"hotimage"    ? kControlStateHot
                               : name == L"pushedimage" ? kControlStatePushed
                                                        : kControlStateDisabled;
    // Supplying a hot image also switches the hot fade on. To have the image without the fade,
    // fadehot="false" must come after it in the string.
    if (state == kControlStateHot) animations_.SetFadeHot(true);
    images_.SetImageString(kStateImageBackground, state, value);
    // Background state images can determine the control's size through GetSizingImage, so a new
    // layout may be needed. Foreground images play no part there, which is why their branch just
    // repaints.
    ArrangeOrInvalidate();
  } else if (name == L"forenormalimage" || name == L"forehotimage" || name == L"forepushedimage" ||
             name == L"foredisabledimage") {
    const ControlState state = name == L"forenormalimage"   ? kControlStateNormal
                               : name == L"forehotimage"    ? kControlStateHot
                               : name == L"forepushedimage" ? kControlStatePushed
                                                            : kControlStateDisabled;
    if (state == kControlStateHot) animations_.SetFadeHot(true);
    images_.SetImageString(kStateImageForeground, state, value);
    Invalidate();
  } else if (name == L"fadealpha") {
    animations_.SetFadeAlpha(IsTrue(value));
  } else if (name == L"fadehot") {
    animations_.SetFadeHot(IsTrue(value));
  } else if (name == L"fadewidth") {
    animations_.SetFadeWidth(IsTrue(value));
  } else if (name == L"fadeheight") {
    animations_.SetFadeHeight(IsTrue(value));
  } else if (name == L"fadeinoutxfromleft") {
    animations_.SetFadeInOutX(IsTrue(value), false);
  } else if (name == L"fadeinoutxfromright") {
    animations_.SetFadeInOutX(IsTrue(value), true);
  } else if (name == L"fadeinoutyfromtop") {
    animations_.SetFadeInOutY(IsTrue(value), false);
  } else if (name == L"fadeinoutyfrombottom") {
    animations_.SetFadeInOutY(IsTrue(value), true);
  } else if (name == L"receivepointer") {
    receivePointer_ = IsTrue(value);
  } else if (name == L"channel") {
    SetChannel(value);
  }
}

void Control::SetBkColor(const std::wstring& name) {
  // Leading blanks and control characters (1 to 0x20) are dropped before the comparison, so " red"
  // equals a stored "red" and causes no repaint.
  size_t start = 0;
  while (start < name.size() && name[start] >= 1 && name[start] <= 0x20) ++start;
  std::wstring rest = name.substr(start);
  if (rest == bkColor_) return;
  bkColor_ = std::move(rest);
  Invalidate();
}

void Control::SetStateColor(ControlState state, const std::wstring& name) {
  if (colors_[state] == name) return;
  // A hot colour enables the hot fade, as a hot image does. The equality test comes first, so
  // setting the same colour again leaves the fade setting alone.
  if (state == kControlStateHot) animations_.SetFadeHot(true);
  colors_[state] = name;
  Invalidate();
}

void Control::SetBorderColor(const std::wstring& name) {
  if (name == borderColor_) return;
  borderColor_ = name;
  Invalidate();
}

void Control::SetBorderSize(int size) {
  if (size == borderSize_) return;
  borderSize_ = size;
  Invalidate();
}

void Control::SetBorderSizes(const UiRect& sides) {
  borderSides_ = sides;
  Invalidate();
}

// Takes unscaled units and scales both radii itself, so callers must not scale them beforehand.
void Control::SetBorderRound(const UiSize& round) {
  borderRound_ = {DpiManager::Instance().ScaleValue(round.cx),
                  DpiManager::Instance().ScaleValue(round.cy)};
  Invalidate();
}

void Control::SetStateImage(StateImageType type, ControlState state,
                            const std::wstring& description) {
  images_.SetImageString(type, state, description);
  ArrangeOrInvalidate();
}

std::wstring Control::GetStateImage(StateImageType type, ControlState state) {
  return images_[type][state].spec.text;
}

// Applies the classes from left to right, so a later class overrides attributes set by an earlier
// one.
void Control::ApplyClasses(const std::wstring& classList) {
  for (const std::wstring& className : SplitWide(classList, L" ")) {
    if (className.empty()) continue;
    auto global = GlobalManager::classes.find(className);
    // A non-empty global class wins over the window's class of the same name; an empty one falls
    // through to the window.
    if (global != GlobalManager::classes.end() && !global->second.empty()) {
      ApplyAttributeString(global->second);
      continue;
    }
    // Without a window just the global classes can be resolved; other names are skipped.
    if (!window_) continue;
    auto own = window_->classMap().find(className);
    if (own != window_->classMap().end()) ApplyAttributeString(own->second);
  }
}

// Parses name="value" pairs, with single or double quotes. In width="10" height='20' the equals
// sign is at 5 and the quotes at 6 and 9, so the value is the 2 characters from 7 and the next
// pair starts at 11. Malformed text ends the parse, but the pairs before it stay applied.
void Control::ApplyAttributeString(const std::wstring& text) {
  size_t pos = 0;
  const size_t end = text.size();
  while (pos < end) {
    const size_t equals = text.find(L'=', pos);
    if (equals == std::wstring::npos) return;
    std::wstring name = text.substr(pos, equals - pos);
    if (equals + 1 >= end) return;
    const wchar_t quote = text[equals + 1];
    if (quote != L'"' && quote != L'\'') return;
    // The search is for the same quote that opened the value, so a value may hold the other kind,
    // as well as equals signs and blanks.
    const size_t close = text.find(quote, equals + 2);
    if (close == std::wstring::npos) return;
    SetAttribute(name, text.substr(equals + 2, close - equals - 2));
    // Exactly one blank separates pairs.
    if (close + 2 >= end || text[close + 1] != L' ') return;
    pos = close + 2;
  }
}

// Returns true on every path, even when no receiver is found, because a false result from an event
// handler would stop the handlers after it.
bool Control::ApplyAttributesOnEvent(Control* holder, const std::wstring& receiver,
                                     const std::wstring& attributes) {
  if (!holder) return true;
  Control* target = nullptr;
  // A receiver starting with "./" or ".\" is looked up from the holder, with the two-character
  // prefix removed; any other name is searched for in the holder's whole window.
  if (receiver.rfind(L"./", 0) == 0 || receiver.rfind(L".\\", 0) == 0) {
    std::wstring rest = receiver.substr(2);
    target = holder->FindControl(&Window::FindSubControl, &rest, 0);
  } else if (Window* window = holder->GetWindow()) {
    target = window->FindControlByName(receiver);
  }
  if (target) target->ApplyAttributeString(attributes);
  return true;
}

void Control::SetChannel(const std::wstring& channels) {
  channel_ = channels;
  bool mine = false;
  for (const std::wstring& part : SplitWide(channels, L" ")) {
    if (part == GlobalManager::channel) mine = true;
  }
  // Hides the control when no listed channel equals the running one. A match does not show it; the
  // visibility set elsewhere stands.
  if (!mine) SetFadeVisible(false);
  Invalidate();
}

void Control::SetBackgroundImage(const std::wstring& description) {
  // Playback has to end while the old image is still attached, since its frame count decides
  // whether there is any. A timer left running would step frames of the new image.
  if (bkImage_.image && bkImage_.image->FrameCount() > 1) {
    bkImage_.playing = false;
    gifTimerFlag_.Cancel();
    Invalidate();
  }
  bkImage_.ClearCache();
  bkImage_.spec.Reset();
  bkImage_.spec.text = description;
  bkImage_.spec.file = description;
  bkImage_.spec.Parse(description);
  // A play count of 0 means the animation does not start by itself; a negative count repeats
  // without end.
  gifAutoPlay_ = bkImage_.spec.playcount != 0;
  ArrangeOrInvalidate();
}

// The background image takes precedence over the state images as soon as it has a file name,
// whether or not it is loaded yet.
ControlImage* Control::GetSizingImage() {
  if (!bkImage_.spec.file.empty()) return &bkImage_;
  return images_.FirstAvailableImage(kStateImageBackground);
}

std::wstring Control::ResolveImagePath(const std::wstring& file) const {
  std::wstring path = file;
  // A leading slash or backslash marks an absolute path. Other paths are placed under the resource
  // root and, if there is a window, its resource folder.
  const bool absolute = !path.empty() && (path[0] == L'/' || path[0] == L'\\');
  if (!absolute) {
    path = GlobalManager::resourceRoot + (window_ ? window_->GetResourcePath() : L"") + path;
  }
  path = NormalizeSlashes(path);
  if (!imageAdaptsLanguage_) return path;
  std::wstring language = GlobalManager::imageLanguage;
  if (language.empty()) language = GlobalManager::GetLanguage();
  if (language.empty()) return path;
  const size_t dot = path.rfind(L'.');
  const size_t slash = path.rfind(L'\\');
  // The dot must belong to the file name. In "res.v2\logo" it lies at 3, before the backslash at
  // 6, so there is no extension to insert the language before.
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return path;
  // With language "en", "logo.png" becomes "logo_en.png". The variant is returned if it exists;
  // otherwise the plain path is used.
  std::wstring candidate = path.substr(0, dot) + L"_" + language + path.substr(dot);
  // When a resource archive is open, it alone decides whether the variant exists; the disk is not
  // consulted.
  if (ZipArchive* zip = GlobalManager::resourceZip()) {
    int index = -1;
    if (FindResourceZipEntry(zip, GlobalManager::ToZipEntryPath(candidate), &index, nullptr) ==
        kZipOk) {
      return candidate;
    }
    return path;
  }
  // The error_code overload reports failure without throwing, so a path that cannot be examined
  // counts as missing.
  std::error_code error;
  if (std::filesystem::exists(ToFsPath(candidate), error)) return candidate;
  return path;
}

// Does nothing once an image is attached, so DrawImage can call it at every paint. A failed load
// leaves the pointer null, which the caller must test.
void Control::LoadImage(ControlImage& image) {
  if (image.image || image.spec.file.empty()) return;
  image.image = GlobalManager::GetImage(ResolveImagePath(image.spec.file));
}

bool Control::DrawImage(IRenderContext* rc, ControlImage& image, const std::wstring& modifier,
                        int fade) {
  if (image.spec.file.empty()) return false;
  LoadImage(image);
  if (!image.image) {
    // Not tried again on every paint.
    image.spec.Reset();
    return false;
  }
  // Restricted to bkImage_ because PlayGif works on that member alone. This paint draws no frame;
  // starting playback requests another, which passes this test because playing is then set.
  if (&image == &bkImage_ && image.image->FrameCount() > 1 && gifAutoPlay_ && !image.playing) {
    PlayGif();
    return true;
  }
  return DrawControlImage(rc, GlobalManager::imageCache(), image, pos_, paintRect_, modifier, fade);
}

// Converts hundredths of a second to a timer interval: 2 is 20 ms and becomes 100, 4 is 40 ms and
// becomes 50, and 10 stays at 100 ms.
int Control::GifFrameIntervalMs(int delayHundredths) {
  const int ms = delayHundredths * 10;
  // Delays this short were meant as "as fast as possible"; they play at a moderate pace.
  if (ms < kFastestFrameMs) return kSlowFrameMs;
  if (ms < kQuickFrameLimitMs) return kQuickFrameMs;
  return ms;
}

// Both the starter and the timer callback: the first call shows frame 0 and adds the timer, and
// later calls advance by one frame.
void Control::PlayGif() {
  ControlImage& image = bkImage_;
  const int frames = image.image ? image.image->FrameCount() : 0;
  const int count = image.spec.playcount;
  // A negative count plays on, a positive one until that many cycles are complete, and 0 just
  // continues playback that is already under way.
  const bool mayPlay = frames >= 2 && (count < 0 || (count > 0 && image.cycles < count) ||
                                       (count == 0 && image.playing));
  if (!mayPlay) {
    image.playing = false;
    gifTimerFlag_.Cancel();
    return;
  }
  const std::vector<int>& delays = image.image->frame_delays;
  auto tick = [this] { PlayGif(); };
  if (!image.playing) {
    image.frame = 0;
    gifTimerFlag_.Cancel();
    if (delays.empty()) return;
    image.playing = true;
    // The callback holds a bare this, so the timer is tied to gifTimerFlag_; cancelling that flag
    // is how the other methods here end playback.
    TimerManager::Instance().AddTimer(gifTimerFlag_.GetWeakFlag(), tick,
                                      GifFrameIntervalMs(delays[0]), -1);
    Invalidate();
    return;
  }
  const int previous = image.frame;
  image.frame = (image.frame + 1) % frames;
  // A cycle is complete when the frame wraps: with 3 frames the order is 0, 1, 2, 0, and the step
  // back to 0 counts one. On the last permitted cycle StopGif replaces that 0 with the final frame
  // before a repaint.
  if (image.frame == 0) ++image.cycles;
  if (count > 0 && image.cycles >= count) {
    StopGif();
    Invalidate();
    return;
  }
  // The repeating timer is replaced just when the interval changes. Delays of 1 and 2 both give
  // 100 ms and keep it, while 10 followed by 12 needs a new one at 120 ms. The old timer is
  // cancelled first so that two never run together.
  if (static_cast<size_t>(image.frame) < delays.size() &&
      static_cast<size_t>(previous) < delays.size() &&
      GifFrameIntervalMs(delays[image.frame]) != GifFrameIntervalMs(delays[previous])) {
    gifTimerFlag_.Cancel();
    TimerManager::Instance().AddTimer(gifTimerFlag_.GetWeakFlag(), tick,
                                      GifFrameIntervalMs(delays[image.frame]), -1);
  }
  Invalidate();
}

void Control::SetGifFrame(int frame) {
  ControlImage& image = bkImage_;
  if (!image.image || image.image->FrameCount() < 2) return;
  image.playing = false;
  gifTimerFlag_.Cancel();
  // The last-frame marker resolves to FrameCount() - 1, and the current-frame marker stops
  // playback where it is.
  if (frame == kGifLastFrame) {
    image.frame = image.image->FrameCount() - 1;
  } else if (frame != kGifCurrentFrame) {
    image.frame = frame;
  }
  Invalidate();
}

void Control::StopGif() {
  // Cleared before the frame is set: SetGifFrame turns playing off, and with autoplay still on the
  // next paint would start the animation again.
  gifAutoPlay_ = false;
  SetGifFrame(kGifLastFrame);
  EventArgs args;
  args.type = EventType::None;
  args.sender = this;
  const std::weak_ptr<base::WeakFlag> alive = GetWeakFlag();
  bool ran = false;
  bool destroyed = false;
  RunHandlerList(animationEndHandlers_, EventType::InternalMenu, &args, alive, &ran, &destroyed);
}

}  // namespace ui
