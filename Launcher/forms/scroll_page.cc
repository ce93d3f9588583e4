/*
 * Ties a poster's image control to a link: Init finds the control, hooks its button press and
 * stores the link name, which the press handler passes to the model.
 */
#include "Launcher/forms/scroll_page.h"

#include "Launcher/model/launcher_model.h"
#include "base/strings/string_util.h"
#include "ui/core/window.h"

namespace MainComponents {

void ScrollPage::Init(const std::string& image, const std::string& link_name) {
  const std::wstring name = L"bk_image";
  image_ = FindControl(&ui::Window::FindSubControl, const_cast<std::wstring*>(&name), 0);
  if (image_) {
    image_->AttachEventHandler(ui::EventType::ButtonDown, BindWeak([this](ui::EventArgs* args) {
                                 return OnImageButtonDown(args);
                               }));
    image_->SetBackgroundImage(Utf8ToWide(image));
  }
  linkName_ = link_name;
}

void ScrollPage::Forget() {
  // With the pointer null, a late press on the control no longer matches the sender test, so it
  // opens nothing.
  image_ = nullptr;
  linkName_.clear();
}

bool ScrollPage::OnImageButtonDown(ui::EventArgs* args) {
  if (args->sender == image_) LauncherModel::Instance().OpenLink(linkName_, true);
  return false;
}

}  // namespace MainComponents
