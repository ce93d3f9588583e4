#pragma once

#include "ui/render/render_objects.h"

namespace ui {

// The surface bitmap: a Cairo ARGB32 image surface, whose bytes are blue, green, red, alpha per
// pixel in rows of width × 4 bytes. The bitmap owns the surface until DetachBitmap.
class CairoBitmap : public IBitmap {
 public:
  CairoBitmap() = default;
  ~CairoBitmap() override;
  CairoBitmap(const CairoBitmap&) = delete;
  CairoBitmap& operator=(const CairoBitmap&) = delete;

  bool Init(int width, int height, bool flip) override;
  void Clear() override;
  cairo_surface_t* DetachBitmap() override;
  cairo_surface_t* GetBitmap() const override { return surface_; }
  uint8_t* GetBits() override;
  int GetWidth() const override { return width_; }
  int GetHeight() const override { return height_; }
  void ClearAlpha(const UiRect& rect, uint8_t value) override;
  void RestoreAlpha(const UiRect& rect, const UiRect& insets, uint8_t key) override;

 private:
  void Reset();
  // The rect clamped to the bitmap; false when nothing is left.
  bool Clamp(const UiRect& rect, UiRect* out) const;

  cairo_surface_t* surface_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace ui
