/*
 * Holds one Cairo ARGB32 image surface and gives direct access to its pixels. Init replaces any
 * earlier surface, and the pointer and both sizes change together, so a null surface_ goes with 0
 * × 0. Methods that write pixels get them through GetBits, which flushes Cairo first, and mark the
 * surface dirty afterwards so that Cairo sees the new bytes.
 */
#include "ui/render/cairo_bitmap.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

namespace ui {

CairoBitmap::~CairoBitmap() { Reset(); }

void CairoBitmap::Reset() {
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = nullptr;
  width_ = height_ = 0;
}

bool CairoBitmap::Init(int width, int height, bool /*flip*/) {
  Reset();
  // Reset has already run, so a refused size leaves an empty bitmap and not the previous one.
  if (width <= 0 || height <= 0) return false;
  // Rows of exactly width × 4 bytes are what every caller indexes with.
  if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) != width * 4) return false;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // Cairo reports failure through an error surface, not null, and that object still has to be
  // destroyed.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  surface_ = s;
  width_ = width;
  height_ = height;
  return true;
}

uint8_t* CairoBitmap::GetBits() {
  if (!surface_) return nullptr;
  cairo_surface_flush(surface_);
  return cairo_image_surface_get_data(surface_);
}

void CairoBitmap::Clear() {
  uint8_t* bits = GetBits();
  if (!bits) return;
  std::memset(bits, 0, size_t(width_) * height_ * 4);
  cairo_surface_mark_dirty(surface_);
}

cairo_surface_t* CairoBitmap::DetachBitmap() {
  cairo_surface_t* s = surface_;
  // The caller now owns the reference; clearing the pointer keeps the destructor from releasing it
  // too.
  surface_ = nullptr;
  width_ = height_ = 0;
  return s;
}

bool CairoBitmap::Clamp(const UiRect& rect, UiRect* out) const {
  out->left = std::max(rect.left, 0);
  out->top = std::max(rect.top, 0);
  out->right = std::min(rect.right, width_);
  out->bottom = std::min(rect.bottom, height_);
  return out->left < out->right && out->top < out->bottom;
}

// The value goes into all four bytes of a pixel, so the colours in the rect are overwritten along
// with alpha.
void CairoBitmap::ClearAlpha(const UiRect& rect, uint8_t value) {
  UiRect r;
  uint8_t* bits = GetBits();
  if (!bits || !Clamp(rect, &r)) return;
  for (int y = r.top; y < r.bottom; ++y)
    std::memset(bits + (size_t(y) * width_ + r.left) * 4, value, size_t(r.Width()) * 4);
  cairo_surface_mark_dirty(surface_);
}

void CairoBitmap::RestoreAlpha(const UiRect& rect, const UiRect& insets, uint8_t key) {
  UiRect r;
  uint8_t* bits = GetBits();
  if (!bits || !Clamp(rect, &r)) return;
  for (int y = r.top; y < r.bottom; ++y) {
    // With insets of 10 on a 100 × 100 bitmap, rows 10 to 89 are handled in full and other rows
    // only in columns 10 to 89, so just the four 10 × 10 corners stay untouched.
    bool in_row_band = y >= insets.top && y < height_ - insets.bottom;
    uint8_t* p = bits + (size_t(y) * width_ + r.left) * 4;
    for (int x = r.left; x < r.right; ++x, p += 4) {
      if (!in_row_band && !(x >= insets.left && x < width_ - insets.right)) continue;
      // A key of 0 switches matching off, and each visited pixel becomes opaque.
      if (key != 0 && p[3] == key) {
        // Transparent must be transparent black in premultiplied form, or a compositor shows
        // the leftover colour.
        std::memset(p, 0, 4);
      } else {
        p[3] = 255;
      }
    }
  }
  cairo_surface_mark_dirty(surface_);
}

}  // namespace ui
