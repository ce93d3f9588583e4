#pragma once

// A label that is clicked: activating it (released inside, or Space or Enter while focused)
// raises Click. Over Control ("Button") and over Box ("ButtonBox"). UI thread only.

#include <type_traits>

#include "ui/controls/label.h"

namespace ui {

inline constexpr char16_t kKeySpace = 32;
inline constexpr char16_t kKeyEnter = 13;
// Centred both ways, one line, ellipsis; the text sits this far above the centre.
inline constexpr int kButtonDefaultStyle = kLabelDefaultStyle | kDtCenter | kDtVCenter;
inline constexpr int kButtonTextLift = 5;

template <typename Base>
class ButtonTemplate : public LabelTemplate<Base> {
 public:
  ButtonTemplate() {
    this->textStyle_ = kButtonDefaultStyle;
    UiRect padding{0, 0, 0, kButtonTextLift};
    DpiManager::Instance().ScaleRect(padding);
    this->textPadding_ = padding;
  }

  bool KeepsCaptionMouse() const override { return true; }
  bool IsPlainButton() const override { return std::is_same_v<Base, Control>; }

  int GetTabStopFlags() const override {
    return this->IsKeyboardEnabled() && this->IsEnabled() ? 1 : 0;
  }

  void Activate() override {
    if (!this->CanActivate() || !this->window_) return;
    this->RaiseEvent(EventType::Click, 0, 0, 0, this->LastMousePos());
  }

  void HandleEvent(EventArgs* args) override {
    if (IsMouseEvent(args->type) && !this->IsMouseEnabled()) {
      if (this->parent_) {
        this->parent_->DispatchEvent(args);
      } else {
        Control::HandleEvent(args);
      }
      return;
    }
    if (args->type == EventType::KeyDown && this->IsKeyboardEnabled() &&
        (args->keyChar == kKeySpace || args->keyChar == kKeyEnter)) {
      Activate();
      return;
    }
    if (args->type == EventType::InternalMenu) {
      // A context request never bubbles from a button.
      if (this->IsContextMenuEnabled()) {
        this->RaiseEvent(EventType::Menu, args->wParam, args->lParam, 0, this->LastMousePos());
      }
      return;
    }
    Base::HandleEvent(args);
  }
};

using Button = ButtonTemplate<Control>;
using ButtonBox = ButtonTemplate<Box>;

}  // namespace ui
