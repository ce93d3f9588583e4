#pragma once

// Geometry of nine-grid image drawing: which part of the image goes where. Pieces without a
// positive size in destination and source are left out, so degenerate geometry never mirrors.

#include <vector>

#include "ui/render/render_types.h"

namespace ui {

struct ImagePiece {
  UiRect dest;
  UiRect source;
  // Only the middle piece may tile: its source keeps its size along a tiled axis.
  bool tile_x = false;
  bool tile_y = false;
};

// `corner` are the insets in image pixels, `scaled_corner` the same insets at the current DPI
// (the destination side). The middle comes first, then the eight border pieces.
std::vector<ImagePiece> LayoutNineGrid(const UiRect& dest, const UiRect& source,
                                       const UiRect& corner, const UiRect& scaled_corner,
                                       bool xtiled, bool ytiled);

}  // namespace ui
