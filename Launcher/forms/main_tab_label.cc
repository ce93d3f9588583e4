/*
 * Lights a tab's name while the pointer is over it. InitLabel has to run after the skin has filled
 * the element, since it looks the two parts up by name and then attaches the hover handlers.
 */
#include "Launcher/forms/main_tab_label.h"

#include "ui/controls/label.h"
#include "ui/core/window.h"

namespace MainComponents {

namespace {

constexpr int kHotAlphaFull = 255;

}  // namespace

void TabLabel::InitLabel() {
  for (auto [name, slot] : {std::pair{L"tab_name", &name_}, std::pair{L"tab_line", &line_}}) {
    std::wstring wanted = name;
    *slot = FindControl(&ui::Window::FindSubControl, &wanted, 0);
  }
  // A part that is no label counts as missing, and the handlers then do nothing.
  if (!dynamic_cast<ui::Label*>(name_)) name_ = nullptr;
  AttachEventHandler(ui::EventType::MouseEnter,
                     BindWeak([this](ui::EventArgs* args) { return OnEnter(args); }));
  AttachEventHandler(ui::EventType::MouseLeave,
                     BindWeak([this](ui::EventArgs* args) { return OnLeave(args); }));
}

bool TabLabel::OnEnter(ui::EventArgs*) {
  if (name_) {
    name_->SetHotAlpha(kHotAlphaFull);
    name_->SetState(ui::kControlStateHot);
    name_->Invalidate();
  }
  return false;
}

bool TabLabel::OnLeave(ui::EventArgs*) {
  // A selected tab stays lit when the pointer leaves.
  if (name_ && !IsSelected()) {
    name_->SetHotAlpha(0);
    name_->SetState(ui::kControlStateNormal);
    name_->Invalidate();
  }
  return false;
}

}  // namespace MainComponents
