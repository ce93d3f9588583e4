#pragma once

#include "ui/controls/list_container_element.h"

namespace MainComponents {

// One dot of the carousel's "dot_list", filled from "main/scroll_dot.xml"; its "btn_dot" shows
// the current poster (disabled) and the others (enabled). UI thread only.
class ScrollDot : public ui::ListContainerElement {
 public:
  ui::Control* dotButton = nullptr;
};

}  // namespace MainComponents
