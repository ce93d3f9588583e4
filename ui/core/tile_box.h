#pragma once

#include "ui/core/box.h"
#include "ui/core/tile_layout.h"

namespace ui {

// A box whose children sit in a grid of equal columns (skin class "TileBox").
class TileBox : public Box {
 public:
  TileBox() : Box(std::make_unique<TileLayout>()) {}
};

}  // namespace ui
