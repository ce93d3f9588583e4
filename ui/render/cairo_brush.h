#pragma once

#include "ui/render/render_objects.h"

namespace ui {

// A solid colour, or a tiled texture taken from a surface.
class Brush_Cairo : public IBrush {
 public:
  explicit Brush_Cairo(UiColor color);
  // Keeps its own copy of the surface's pixels.
  explicit Brush_Cairo(cairo_surface_t* texture);
  ~Brush_Cairo() override;
  Brush_Cairo(const Brush_Cairo&) = delete;
  Brush_Cairo& operator=(const Brush_Cairo&) = delete;

  std::unique_ptr<IBrush> Clone() const override;
  UiColor GetColor() const override { return color_; }
  IBitmap* GetBitmap() const override { return nullptr; }
  bool IsTexture() const { return texture_ != nullptr; }

  // Sets the brush as the source of `cr` (textures repeat from the user-space origin).
  void Apply(cairo_t* cr) const;

 private:
  UiColor color_ = 0;
  cairo_surface_t* texture_ = nullptr;
};

}  // namespace ui
