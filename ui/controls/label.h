/*
 * Measures and draws a piece of text over either of two bases, a plain control or a box. Setters
 * and attributes store text, colour names, padding and style bits; MeasureText and PaintText read
 * them later, both through GetText, so own text and language-table text take the same path. The
 * single-line bit is settled from singleLine_ before each measure and paint. Outline, gradient and
 * character spacing live in an effect object made on first use, which stays null while there is no
 * render factory.
 */
#pragma once

// A control with a text: its own or a language-table id, a font, text colours by state,
// alignment and wrapping, padding and optional text effects; it measures the text for its auto
// size. Over Control ("Label") and over Box ("LabelBox", which measures like a box). UI thread.

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

#include "base/logging.h"
#include "base/strings/dpi_manager.h"
#include "base/strings/string_util.h"
#include "ui/controls/text_measurer.h"
#include "ui/core/box.h"
#include "ui/core/control.h"
#include "ui/core/global_manager.h"
#include "ui/core/layout.h"
#include "ui/core/window.h"
#include "ui/render/render_factory.h"
#include "ui/render/text_effect.h"
#include "ui/resource/language_table.h"

namespace ui {

// Left, top, one line, ellipsis at the end.
inline constexpr int kLabelDefaultStyle = kDtSingleLine | kDtNoClip | kDtEndEllipsis;

template <typename Base>
class LabelTemplate : public Base {
 public:
  // A plain control sizes itself to its text; over a Box the sizes stay as the base set them,
  // hence the compile-time test.
  LabelTemplate() {
    if constexpr (!std::is_base_of_v<Box, Base>) {
      this->fixedWidth_ = kSizeAuto;
      this->fixedHeight_ = kSizeAuto;
    }
    textColors_[kControlStateNormal] = GlobalManager::textColorName;
    textColors_[kControlStateDisabled] = GlobalManager::disabledTextColorName;
  }

  // Own text wins: the language table is asked only while text_ is empty and an id is set, and
  // afresh on each call, so no translated string is kept here.
  virtual std::wstring GetText() const {
    if (text_.empty() && !textId_.empty()) return LanguageTable::Instance().GetString(textId_);
    return text_;
  }
  std::string GetUtf8Text() const { return WideToUtf8(GetText()); }
  virtual void SetText(const std::wstring& text) {
    if (text == text_) return;
    text_ = text;
    this->ArrangeOrInvalidate();
  }
  void SetUtf8Text(const std::string& text) { SetText(Utf8ToWide(text)); }
  virtual void SetTextId(const std::wstring& id, bool force = false) {
    if (id == textId_ && !force) return;
    textId_ = id;
    // A forced id drops the own text, which would otherwise keep hiding the table's string in
    // GetText. Unforced, the id is stored but shows only while text_ is empty.
    if (force) text_.clear();
    this->ArrangeOrInvalidate();
  }
  const std::wstring& GetTextId() const { return textId_; }
  void SetUtf8TextId(const std::string& id, bool force = false) {
    SetTextId(Utf8ToWide(id), force);
  }
  void SetStateTextColor(ControlState state, const std::wstring& name) {
    // A call for the hot state turns the hot fade on even with an empty name; PaintText therefore
    // tests for an empty hot colour before it blends.
    if (state == kControlStateHot) this->animations_.SetFadeHot(true);
    textColors_[state] = name;
    this->Invalidate();
  }
  std::wstring GetStateTextColor(ControlState state) const {
    auto it = textColors_.find(state);
    return it == textColors_.end() ? std::wstring() : it->second;
  }
  void SetTextOutline(const std::wstring& color1, const std::wstring& color2, int width,
                      bool gradient) {
    if (ITextEffect* effect = TextEffect()) {
      effect->AddOutline(GlobalManager::GetTextColor(color1), GlobalManager::GetTextColor(color2),
                         width, gradient);
    }
  }
  void SetTextGradient(const std::wstring& color1, const std::wstring& color2, float ratioX,
                       float ratioY) {
    if (ITextEffect* effect = TextEffect()) {
      effect->SetGradient(GlobalManager::GetTextColor(color1), GlobalManager::GetTextColor(color2),
                          ratioX, ratioY);
    }
  }
  void SetCharSpacing(int spacing) {
    // Spacing is kept by the effect object alone and does not create one, so a call before any
    // outline or gradient has no effect.
    if (textEffect_) textEffect_->SetCharSpacing(spacing);
  }
  int GetTextStyle() const { return textStyle_; }
  const std::wstring& GetFontId() const { return fontId_; }
  UiRect GetTextPadding() const { return textPadding_; }
  bool HasTextEffect() const { return textEffect_ != nullptr; }

  bool HasHotAppearance() override {
    if (!GetStateTextColor(kControlStateHot).empty()) return true;
    return Base::HasHotAppearance();
  }

  void SetAttribute(const std::wstring& name, const std::wstring& value) override {
    if (name == L"align") {
      ApplyAlign(value);
    } else if (name == L"endellipsis") {
      if (value == L"true") {
        textStyle_ |= kDtEndEllipsis;
      } else {
        textStyle_ &= ~kDtEndEllipsis;
      }
    } else if (name == L"linelimit") {
      const bool limit = value == L"true";
      if (limit != lineLimit_) {
        lineLimit_ = limit;
        this->Invalidate();
      }
    } else if (name == L"singleline") {
      const bool single = value == L"true";
      if (single != singleLine_) {
        singleLine_ = single;
        this->Invalidate();
      }
    } else if (name == L"text") {
      SetText(value);
    } else if (name == L"textid") {
      SetTextId(value, false);
    } else if (name == L"font") {
      fontId_ = value;
      this->Invalidate();
    } else if (name == L"normaltextcolor") {
      SetStateTextColor(kControlStateNormal, value);
    } else if (name == L"hottextcolor") {
      SetStateTextColor(kControlStateHot, value);
    } else if (name == L"pushedtextcolor") {
      SetStateTextColor(kControlStatePushed, value);
    } else if (name == L"disabledtextcolor") {
      SetStateTextColor(kControlStateDisabled, value);
    } else if (name == L"textpadding") {
      const std::vector<int> n = ReadNumberList(value, 4);
      // Scaled once here: textPadding_ holds scaled pixels, and measuring and painting must not
      // scale it again.
      UiRect padding{n[0], n[1], n[2], n[3]};
      DpiManager::Instance().ScaleRect(padding);
      textPadding_ = padding;
      this->ArrangeOrInvalidate();
    } else if (name == L"gradient_text") {
      const std::vector<std::wstring> parts = SplitWide(value, L",");
      // Never read parts that are not there.
      if (parts.size() < 4) {
        QM_LOG(kWarning, "label %s: gradient_text needs 4 parts, has %zu",
               WideToUtf8(this->name_).c_str(), parts.size());
        return;
      }
      SetTextGradient(parts[0], parts[1], std::wcstof(parts[2].c_str(), nullptr),
                      std::wcstof(parts[3].c_str(), nullptr));
      // Must follow SetTextGradient, which creates the effect that holds the spacing. The spacing
      // is read only when there are exactly five parts.
      if (parts.size() == 5) SetCharSpacing(ReadNumberList(parts[4], 1)[0]);
    } else if (name == L"gradient_outline") {
      const std::vector<std::wstring> parts = SplitWide(value, L",");
      if (parts.size() < 3) {
        QM_LOG(kWarning, "label %s: gradient_outline needs 3 parts, has %zu",
               WideToUtf8(this->name_).c_str(), parts.size());
        return;
      }
      // The fourth part is optional and the gradient is on by default: three parts give true, and
      // only "false" or "0" as the fourth turns it off.
      const bool gradient = parts.size() < 4 || (parts[3] != L"false" && parts[3] != L"0");
      SetTextOutline(parts[0], parts[1], ReadNumberList(parts[2], 1)[0], gradient);
    } else {
      Base::SetAttribute(name, value);
    }
  }

  // Empty text gives {0, 0}, without even the padding. With an automatic height the width is
  // filled in as well, since both come from the same measurement.
  UiSize MeasureText(const UiSize& available, bool* needsMeasure) override {
    ApplySingleLine();
    const std::wstring text = GetText();
    if (text.empty()) return {0, 0};
    const int fixedWidth = this->fixedWidth_;
    const int limit = fixedWidth < 0 ? 0 : fixedWidth;
    UiRect measured = MeasureLabelText(this->window_, text, fontId_, textStyle_, limit);
    int tw = measured.Width();
    int th = measured.Height();
    const UiRect& p = textPadding_;
    UiSize size{0, 0};
    if (fixedWidth == kSizeAuto) size.cx = p.left + p.right + tw;
    if (this->fixedHeight_ == kSizeAuto) {
      if (!singleLine_ && fixedWidth == kSizeAuto && this->maxWidth_ == kSizeStretch) {
        // The height depends on the width the parent gives: measured again next time.
        if (needsMeasure) *needsMeasure = true;
        // Example: 200 available with 5 left and 5 right padding gives wrap 190. Text 300 wide is
        // measured again at 190 and reports width 200 with the height of that second measurement;
        // text 120 wide keeps the first one and reports 130.
        const int wrap = available.cx - p.left - p.right;
        if (wrap < tw) {
          measured = MeasureLabelText(this->window_, text, fontId_, textStyle_, wrap);
          tw = wrap;
          th = measured.Height();
        }
      }
      size.cx = p.left + p.right + tw;
      size.cy = p.top + p.bottom + th;
    }
    if (textEffect_) {
      // Spacing widens the text by its longest line, as lines lie below each other: lines of 2 and
      // 4 characters with spacing 2 add 8. In single-line mode the whole string counts.
      size_t characters = 0;
      if (singleLine_) {
        characters = text.size();
      } else {
        for (const std::wstring& line : SplitWide(text, L"\n")) {
          characters = std::max(characters, line.size());
        }
      }
      size.cx += textEffect_->GetCharSpacing() * static_cast<int>(characters);
    }
    return size;
  }

 protected:
  void PaintText(IRenderContext* rc) override {
    const std::wstring text = GetText();
    if (text.empty()) return;
    const UiRect pos = this->pos_;
    const UiRect rect{pos.left + textPadding_.left, pos.top + textPadding_.top,
                      pos.right - textPadding_.right, pos.bottom - textPadding_.bottom};
    const ControlState state = this->state_;
    const std::wstring normal = GetStateTextColor(kControlStateNormal);
    const std::wstring hot = GetStateTextColor(kControlStateHot);
    std::wstring chosen = normal;
    if (state == kControlStatePushed) {
      chosen = GetStateTextColor(kControlStatePushed);
      if (chosen.empty()) chosen = hot;
      if (chosen.empty()) chosen = normal;
    } else if (state == kControlStateHot) {
      chosen = hot.empty() ? normal : hot;
    } else if (state == kControlStateDisabled) {
      chosen = GetStateTextColor(kControlStateDisabled);
      if (chosen.empty()) chosen = normal;
    }
    ApplySingleLine();
    if (this->HasFadeHot() && (state == kControlStateNormal || state == kControlStateHot) &&
        !hot.empty()) {
      // Normal goes down at full strength first and hot is laid over it at hotAlpha_, so at 0 only
      // normal shows. An empty normal colour leaves just the hot pass.
      if (!normal.empty()) DrawOnce(rc, rect, text, normal, 255);
      if (this->hotAlpha_ > 0) DrawOnce(rc, rect, text, hot, this->hotAlpha_);
      return;
    }
    DrawOnce(rc, rect, text, chosen, 255);
  }

  // Runs before each measure and paint because ApplyAlign also sets and clears kDtSingleLine;
  // singleLine_ has the last word.
  void ApplySingleLine() {
    if (singleLine_) {
      textStyle_ |= kDtSingleLine;
    } else {
      textStyle_ &= ~kDtSingleLine;
    }
  }

  void DrawOnce(IRenderContext* rc, const UiRect& rect, const std::wstring& text,
                const std::wstring& color, int fade) {
    const UiColor value = GlobalManager::GetTextColor(color);
    if (textEffect_) {
      rc->DrawTextWithEffect(rect, text, value, fontId_, textStyle_, textEffect_.get(), lineLimit_);
    } else {
      rc->DrawText(rect, text, value, fontId_, textStyle_, static_cast<uint8_t>(fade), lineLimit_);
    }
  }

  // Words are found as substrings and applied in the fixed order below, whatever their order in
  // |value|, so later branches override earlier ones. "vcenter" contains "center" and runs both
  // branches. Example: "bottom,right" first clears the centring bits and sets kDtRight, then adds
  // kDtBottom and kDtSingleLine.
  void ApplyAlign(const std::wstring& value) {
    auto has = [&value](const wchar_t* word) { return value.find(word) != std::wstring::npos; };
    if (has(L"left")) textStyle_ &= ~(kDtCenter | kDtRight | kDtVCenter | kDtSingleLine);
    if (has(L"center")) {
      textStyle_ &= ~kDtRight;
      textStyle_ |= kDtCenter;
    }
    if (has(L"right")) {
      textStyle_ &= ~(kDtCenter | kDtVCenter | kDtSingleLine);
      textStyle_ |= kDtRight;
    }
    if (has(L"top")) {
      textStyle_ &= ~(kDtVCenter | kDtBottom);
      textStyle_ |= kDtSingleLine;
    }
    if (has(L"vcenter")) {
      textStyle_ &= ~kDtBottom;
      textStyle_ |= kDtCenter | kDtVCenter | kDtSingleLine;
    }
    if (has(L"bottom")) {
      textStyle_ &= ~kDtVCenter;
      textStyle_ |= kDtBottom | kDtSingleLine;
    }
  }

  // Creates the effect on the first call that needs it. Without a factory it returns null and
  // tries again next time, so callers test the result. Once set, textEffect_ also switches
  // DrawOnce and the width calculation to the effect path.
  ITextEffect* TextEffect() {
    if (!textEffect_) {
      if (IRenderFactory* factory = GlobalManager::GetRenderFactory()) {
        textEffect_ = factory->CreateTextEffect();
      }
    }
    return textEffect_.get();
  }

  std::wstring fontId_;
  int textStyle_ = kLabelDefaultStyle;
  bool singleLine_ = true;
  bool lineLimit_ = false;
  UiRect textPadding_;
  std::wstring text_;
  std::wstring textId_;
  // Colour names, resolved through GlobalManager when drawing; a missing state reads as an empty
  // name, which is what triggers the fallbacks in PaintText.
  std::map<ControlState, std::wstring> textColors_;
  std::unique_ptr<ITextEffect> textEffect_;
};

using Label = LabelTemplate<Control>;
using LabelBox = LabelTemplate<Box>;

}  // namespace ui
