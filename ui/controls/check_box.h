/*
 * Keeps one flag, selected_, that steers both activation and painting. Activation and the skin's
 * "selected" attribute both end in SetSelected, which stores the flag before it raises the event,
 * so a handler already sees the new state. While the flag is clear, the paint overrides hand over
 * to the base classes. While it is set, they draw from a second set of colours and images, indexed
 * by the same control state and filled through SetAttribute.
 */
#pragma once

// A button with a selected flag: activating it toggles the flag and raises Select or Unselect
// (no Click); while selected it paints with its selected looks. Over Control ("CheckBox") and
// over Box ("CheckBoxBox"). UI thread only.

#include "ui/controls/button.h"

namespace ui {

template <typename Base>
class CheckBoxTemplate : public ButtonTemplate<Base> {
 public:
  bool IsSelected() const { return selected_; }

  // Setting the current value again does nothing, so handlers hear of real changes only. Without a
  // window the flag still changes, but no event is raised even if raiseEvent is true.
  virtual void SetSelected(bool selected, bool raiseEvent) {
    if (selected == selected_) return;
    selected_ = selected;
    if (raiseEvent && this->window_) {
      // A handler may destroy this control. The weak flag is taken before the event, so the code
      // can tell afterwards whether the members may still be touched.
      const std::weak_ptr<base::WeakFlag> alive = this->GetWeakFlag();
      this->RaiseEvent(selected ? EventType::Select : EventType::Unselect, 0, 0, 0,
                       this->LastMousePos());
      if (alive.expired()) return;
    }
    this->Invalidate();
  }

  // Replaces the button's activation instead of extending it, which is why no Click follows.
  void Activate() override {
    if (this->CanActivate()) SetSelected(!selected_, true);
  }

  void SetSelectedStateColor(ControlState state, const std::wstring& name) {
    selectedColors_[state] = name;
    this->Invalidate();
  }

  // The normal images decide the size. The selected background is the fallback, so a control that
  // has images for its selected look alone still gets a size from them.
  ControlImage* GetSizingImage() override {
    if (ControlImage* image = Base::GetSizingImage()) return image;
    return this->images_.FirstAvailableImage(kStateImageSelectedBackground);
  }

  // The answer does not depend on selected_: a hot selected colour counts even while the control
  // is not selected.
  bool HasHotAppearance() override {
    if (!selectedColors_[kControlStateHot].empty()) return true;
    if (!this->GetStateTextColor(kControlStateHot).empty()) return true;
    return ButtonTemplate<Base>::HasHotAppearance();
  }

  void SetAttribute(const std::wstring& name, const std::wstring& value) override {
    static const std::pair<const wchar_t*, ControlState> kStates[] = {
        {L"normal", kControlStateNormal},
        {L"hot", kControlStateHot},
        {L"pushed", kControlStatePushed},
        {L"disabled", kControlStateDisabled}};
    if (name == L"selected") {
      // Any value other than "true" unselects. The event is requested here too, so applying this
      // attribute to a control already in a window can run handlers.
      SetSelected(value == L"true", true);
      return;
    }
    if (name == L"selectedtextcolor") {
      selectedTextColor_ = value;
      this->Invalidate();
      return;
    }
    // The attribute names are composed from the state word: with "hot" the loop matches
    // "selectedhotimage", "selectedhotcolor" and "selectedforehotimage". Names that match nothing
    // go on to the button.
    for (const auto& [word, state] : kStates) {
      const std::wstring w = word;
      if (name == L"selected" + w + L"image") {
        this->images_.SetImageString(kStateImageSelectedBackground, state, value);
        this->ArrangeOrInvalidate();
        return;
      }
      if (name == L"selected" + w + L"color") {
        SetSelectedStateColor(state, value);
        return;
      }
      if (name == L"selectedfore" + w + L"image") {
        this->images_.SetImageString(kStateImageSelectedForeground, state, value);
        this->ArrangeOrInvalidate();
        return;
      }
    }
    ButtonTemplate<Base>::SetAttribute(name, value);
  }

 protected:
  void PaintStateColor(IRenderContext* rc) override {
    if (!selected_) {
      Base::PaintStateColor(rc);
      return;
    }
    selectedColors_.Paint(rc, this->paintRect_, this->state_);
  }

  void PaintStateImage(IRenderContext* rc) override {
    if (!selected_) {
      Base::PaintStateImage(rc);
      return;
    }
    // The background goes first so that the foreground image lies on top of it.
    this->images_[kStateImageSelectedBackground].Paint(rc, this->state_);
    this->images_[kStateImageSelectedForeground].Paint(rc, this->state_);
  }

  void PaintText(IRenderContext* rc) override {
    if (!selected_) {
      LabelTemplate<Base>::PaintText(rc);
      return;
    }
    const std::wstring text = this->GetText();
    if (text.empty()) return;
    const UiRect pos = this->pos_;
    const UiRect& p = this->textPadding_;
    // The padding shrinks the rectangle from each side: a control at 10,10,110,40 with a bottom
    // padding of 5 draws its text in 10,10,110,35, which lifts centred text.
    const UiRect rect{pos.left + p.left, pos.top + p.top, pos.right - p.right,
                      pos.bottom - p.bottom};
    std::wstring color;
    // Hot and pushed states use the same colour as normal here. A disabled control ignores
    // selectedTextColor_ and takes the disabled text colour.
    if (this->IsEnabled()) {
      color = selectedTextColor_.empty() ? this->GetStateTextColor(kControlStateNormal)
                                         : selectedTextColor_;
    } else {
      color = this->GetStateTextColor(kControlStateDisabled);
    }
    this->ApplySingleLine();
    rc->DrawText(rect, text, GlobalManager::GetTextColor(color), this->fontId_, this->textStyle_,
                 255, false);
  }

  bool selected_ = false;
  std::wstring selectedTextColor_;
  StateColorSet selectedColors_ = MakeColorSet(this);

 private:
  static StateColorSet MakeColorSet(IStateImageOwner* owner) {
    StateColorSet set;
    set.SetOwner(owner);
    return set;
  }
};

using CheckBox = CheckBoxTemplate<Control>;
using CheckBoxBox = CheckBoxTemplate<Box>;

}  // namespace ui
