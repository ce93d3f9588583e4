/*
 * Builds rectangular and rounded clips on a Cairo context and undoes them through its state stack.
 * Each create call pushes one state that ClearClip pops, so calls must pair up, and the pop also
 * rolls back other state changed in between, such as source or matrix.
 */
#include "ui/render/cairo_clip.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace ui {

void AddRoundRectPath(cairo_t* cr, double left, double top, double right, double bottom,
                      double ellipse_width, double ellipse_height) {
  // Radii stop at half the side: a 40 × 20 box with a 60 × 10 ellipse gets rx 20 and ry 5.
  double rx = std::min(ellipse_width / 2.0, (right - left) / 2.0);
  double ry = std::min(ellipse_height / 2.0, (bottom - top) / 2.0);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    return;
  }
  // Without a new sub-path, the first arc would be joined by a line to the current point.
  cairo_new_sub_path(cr);
  auto corner = [&](double cx, double cy, double a0, double a1) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a1);
    // Restoring drops the scale but keeps the arc, because the path is not part of the saved
    // state.
    cairo_restore(cr);
  };
  corner(right - rx, top + ry, -M_PI / 2, 0);
  corner(right - rx, bottom - ry, 0, M_PI / 2);
  corner(left + rx, bottom - ry, M_PI / 2, M_PI);
  corner(left + rx, top + ry, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void CairoClip::CreateClip(cairo_t* cr, const UiRect& rect) {
  if (!cr) return;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, rect.left, rect.top, rect.Width(), rect.Height());
  cairo_antialias_t old = cairo_get_antialias(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);  // exact to the pixel
  cairo_clip(cr);
  cairo_set_antialias(cr, old);
}

void CairoClip::CreateRoundClip(cairo_t* cr, const UiRect& rect, int width, int height) {
  if (!cr) return;
  cairo_save(cr);
  cairo_new_path(cr);
  AddRoundRectPath(cr, rect.left, rect.top, rect.right + 1, rect.bottom + 1, width, height);
  cairo_clip(cr);
}

void CairoClip::ClearClip(cairo_t* cr) {
  if (cr) cairo_restore(cr);
}

}  // namespace ui
