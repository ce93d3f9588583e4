#pragma once

#include "ui/controls/list_container_element.h"

namespace SettingComponents {

// One entry of the settings window's tab list ("setting_btns"), filled from
// "setting/tab_label.xml"; its "tab_name" shows the tab's name. UI thread only.
class TabLabel : public ui::ListContainerElement {
 public:
  ui::Control* tabName = nullptr;
};

}  // namespace SettingComponents
