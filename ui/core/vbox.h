#pragma once

#include "ui/core/box.h"
#include "ui/core/vlayout.h"

namespace ui {

// A box whose children run top to bottom (skin class "VBox").
class VBox : public Box {
 public:
  VBox() : Box(std::make_unique<VLayout>()) {}
};

}  // namespace ui
