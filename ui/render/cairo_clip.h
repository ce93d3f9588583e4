#pragma once

#include "ui/render/render_objects.h"

namespace ui {

// Clips as saved Cairo states: each clip saves the state and intersects, ClearClip restores.
// The rectangle is in the context's current user space (the render context has its window
// origin applied), so the clip is fixed in device pixels like a region.
class CairoClip : public IClip {
 public:
  void CreateClip(cairo_t* cr, const UiRect& rect) override;
  // The rounded clip reaches one pixel further right and down, as rounded regions always did.
  void CreateRoundClip(cairo_t* cr, const UiRect& rect, int width, int height) override;
  void ClearClip(cairo_t* cr) override;
};

// Adds a rounded rectangle (corner ellipse width × height) to the current path of `cr`.
void AddRoundRectPath(cairo_t* cr, double left, double top, double right, double bottom,
                      double ellipse_width, double ellipse_height);

}  // namespace ui
