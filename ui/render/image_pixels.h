#pragma once

#include <cstdint>
#include <vector>

#include "ui/render/image_info.h"

namespace ui {

// The first frame of `image` as straight (not premultiplied) 0xAARRGGBB pixels, row by row, for
// consumers outside drawing (window and tray icons); empty when the image has no frame.
std::vector<std::uint32_t> StraightArgbPixels(const ImageInfo& image);

}  // namespace ui
