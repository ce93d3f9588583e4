/*
 * Stores a settings page's name and window, and looks up controls inside the page by name for the
 * subclasses.
 */
#include "Launcher/forms/setting_tab_page.h"

#include "ui/core/window.h"

namespace SettingComponents {

void TabPage::InitPage(const std::wstring& pageName, SettingForm* form) {
  SetName(pageName);
  form_ = form;
}

ui::Control* TabPage::Find(const wchar_t* name) {
  std::wstring wanted = name;
  return FindControl(&ui::Window::FindSubControl, &wanted, 0);
}

}  // namespace SettingComponents
