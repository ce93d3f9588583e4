#pragma once

#include <string>

#include "ui/controls/list_container_element.h"

class SettingForm;

namespace SettingComponents {

// One page of the settings window's scrolling page list ("setting_pages"), filled from
// "setting/tab_page<n>.xml". The pages edit the window's copy of the settings, except the
// buttons that act at once. UI thread only.
class TabPage : public ui::ListContainerElement {
 public:
  // Names the page and remembers its window; the subclasses find their controls after this.
  virtual void InitPage(const std::wstring& pageName, SettingForm* form);
  // Drops the window and control pointers.
  virtual void ForgetControls() { form_ = nullptr; }
  // Button states (and texts) from the update machine's state.
  virtual void Refresh() {}
  // The page list scrolled.
  virtual void OnPageScrolled() {}

 protected:
  ui::Control* Find(const wchar_t* name);
  SettingForm* form() const { return form_; }

 private:
  SettingForm* form_ = nullptr;
};

}  // namespace SettingComponents
