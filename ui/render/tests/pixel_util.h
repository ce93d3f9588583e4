#pragma once

// Helpers for pixel tests on image surfaces: read a pixel as 0xAARRGGBB (premultiplied, as
// stored) and build small source images.

#include <cairo.h>

#include <cstdint>
#include <cstring>

#include "ui/render/render_context.h"

namespace ui::test {

inline uint32_t PixelAt(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const uint8_t* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  uint32_t v;
  std::memcpy(&v, data + y * stride + x * 4, 4);
  return v;
}

inline uint32_t PixelAt(IRenderContext& rc, int x, int y) { return PixelAt(rc.GetSurface(), x, y); }

inline uint8_t AlphaOf(uint32_t pixel) { return pixel >> 24; }
inline uint8_t RedOf(uint32_t pixel) { return (pixel >> 16) & 0xFF; }
inline uint8_t GreenOf(uint32_t pixel) { return (pixel >> 8) & 0xFF; }
inline uint8_t BlueOf(uint32_t pixel) { return pixel & 0xFF; }

// An opaque image surface filled by `color_at(x, y)` (0xAARRGGBB, opaque expected).
template <typename F>
cairo_surface_t* MakeImage(int w, int h, F color_at) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_flush(s);
  uint8_t* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t v = color_at(x, y);
      std::memcpy(data + y * stride + x * 4, &v, 4);
    }
  cairo_surface_mark_dirty(s);
  return s;
}

inline void FillSurface(IRenderContext& rc, uint32_t value) {
  uint8_t* bits = rc.GetBits();
  for (int i = 0; i < rc.GetWidth() * rc.GetHeight(); ++i) std::memcpy(bits + i * 4, &value, 4);
  cairo_surface_mark_dirty(rc.GetSurface());
}

}  // namespace ui::test
