#include "browser/runtime/paint_frame.h"

#include <png.h>

#include <cstring>

namespace cef_runtime {

bool DecodePngFrame(std::string_view png, bool premultiplied_source, PaintFrame& out) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
  if (image.width == 0 || image.height == 0 || image.width > kMaxFrameSide ||
      image.height > kMaxFrameSide) {
    png_image_free(&image);
    return false;
  }
  // 8-bit sRGB output: libpng hands the stored channel values through unchanged.
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    unsigned alpha = pixels[i + 3];
    for (int c = 0; c < 3; ++c) {
      unsigned v = pixels[i + c];
      if (!premultiplied_source) v = (v * alpha + 127) / 255;
      pixels[i + c] = static_cast<uint8_t>(v > alpha ? alpha : v);
    }
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels = std::move(pixels);
  return true;
}

}  // namespace cef_runtime
