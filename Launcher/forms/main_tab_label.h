#pragma once

#include "ui/controls/list_container_element.h"

namespace MainComponents {

// One label of the news tabs' "tab_labels", filled from "main/tab_label.xml": "tab_name" lights
// up under the pointer, "tab_line" marks the selected tab. UI thread only.
class TabLabel : public ui::ListContainerElement {
 public:
  void InitLabel();
  ui::Control* name() const { return name_; }
  ui::Control* line() const { return line_; }

 private:
  bool OnEnter(ui::EventArgs* args);
  bool OnLeave(ui::EventArgs* args);

  ui::Control* name_ = nullptr;
  ui::Control* line_ = nullptr;
};

}  // namespace MainComponents
