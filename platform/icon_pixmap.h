#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// One size of an icon: width x height pixels, each 0xAARRGGBB (not premultiplied), row by row.
struct IconPixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

}  // namespace platform
