#pragma once

#include "ui/core/box.h"
#include "ui/core/hlayout.h"

namespace ui {

// A box whose children run left to right (skin class "HBox").
class HBox : public Box {
 public:
  HBox() : Box(std::make_unique<HLayout>()) {}
};

}  // namespace ui
