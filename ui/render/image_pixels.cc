/*
 * Copies an image's first frame out of cairo's premultiplied, possibly padded rows into a tightly
 * packed array of straight colours.
 */
#include "ui/render/image_pixels.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

namespace ui {

std::vector<std::uint32_t> StraightArgbPixels(const ImageInfo& image) {
  cairo_surface_t* frame = image.Frame(0);
  if (!frame || cairo_image_surface_get_format(frame) != CAIRO_FORMAT_ARGB32) return {};
  // Drawing cairo still holds back must reach memory before the bytes are read directly.
  cairo_surface_flush(frame);
  const int width = cairo_image_surface_get_width(frame);
  const int height = cairo_image_surface_get_height(frame);
  const int stride = cairo_image_surface_get_stride(frame);
  const unsigned char* data = cairo_image_surface_get_data(frame);
  if (!data || width <= 0 || height <= 0) return {};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      std::uint32_t premultiplied;
      // An ARGB32 pixel is one 32-bit word in native byte order, so copying it whole leaves alpha
      // in the top byte on every platform.
      std::memcpy(&premultiplied, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
      const std::uint32_t alpha = premultiplied >> 24;
      // Stays 0 for a fully transparent pixel, which also avoids dividing by a zero alpha.
      std::uint32_t straight = 0;
      if (alpha == 255) {
        straight = premultiplied;
      } else if (alpha != 0) {
        // Undo the premultiplication, rounding to nearest.
        auto channel = [&](int shift) {
          // With alpha 128, a stored 64 gives (64 * 255 + 64) / 128 = 128. The cap stops a channel
          // larger than its alpha from spilling into its neighbour.
          const std::uint32_t value = (premultiplied >> shift) & 0xFF;
          return std::min<std::uint32_t>(255, (value * 255 + alpha / 2) / alpha) << shift;
        };
        straight = (alpha << 24) | channel(16) | channel(8) | channel(0);
      }
      pixels[static_cast<std::size_t>(y) * width + x] = straight;
    }
  }
  return pixels;
}

}  // namespace ui
