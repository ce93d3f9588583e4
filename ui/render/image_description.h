#pragma once

// An image description: the key='value' pairs with which skins and controls say how an image is
// drawn, for example  file='btn.png' corner='4,4,4,4' fade='200'.

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/render/render_types.h"

namespace ui {

struct ImageSpec {
  std::wstring text;              // the description as set
  std::wstring file;              // "file" or "res"
  UiRect dest{-1, -1, -1, -1};    // inside the control; any -1 = the whole control
  UiRect source{-1, -1, -1, -1};  // part of the image; any -1 = the whole image
  UiRect corner{0, 0, 0, 0};      // nine-grid insets in image pixels
  uint8_t fade = 255;
  bool xtiled = false;
  bool ytiled = false;
  int playcount = -1;  // animated images: < 0 forever, n > 0 cycles

  void Reset() { *this = ImageSpec(); }

  // Applies the pairs of `description`; keys it does not name keep their values. Pairs are
  // separated by one blank; reading stops at the first pair that breaks the grammar. "dest" is
  // DPI-scaled unless an earlier destscale='false' says otherwise. Numbers are read with bounds:
  // fade is clamped to 0-255, a rectangle with fewer than four numbers changes only the ones
  // given, and a number that does not fit an int leaves the whole field unchanged.
  void Parse(std::wstring_view description);
};

}  // namespace ui
