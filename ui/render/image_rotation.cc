/*
 * Turns an image by painting it once onto a new surface through a moved and rotated coordinate
 * system.
 */
#include "ui/render/image_rotation.h"

#include <cairo.h>

#include <cmath>

namespace ui {

SurfacePtr RotateImage(cairo_surface_t* source, ImageRotation rotation) {
  if (!source || cairo_surface_get_type(source) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
  const int w = cairo_image_surface_get_width(source);
  const int h = cairo_image_surface_get_height(source);
  const bool swap = rotation == ImageRotation::kRotate90 || rotation == ImageRotation::kRotate270;
  SurfacePtr turned(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, swap ? h : w, swap ? w : h));
  // Cairo reports a failed creation through an error surface rather than null, so the status is
  // what tells.
  if (cairo_surface_status(turned.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_t* cr = cairo_create(turned.get());
  // Each case maps the source's top-left corner to where it lands after the turn.
  switch (rotation) {
    case ImageRotation::kNone:
      break;
    case ImageRotation::kRotate90:
      // A source point (x, y) lands at (h - y, x): for a 40 × 20 image the bottom-left corner (0,
      // 20) goes to (0, 0) of the 20 × 40 result.
      cairo_translate(cr, h, 0);
      cairo_rotate(cr, M_PI / 2);
      break;
    case ImageRotation::kRotate180:
      cairo_translate(cr, w, h);
      cairo_rotate(cr, M_PI);
      break;
    case ImageRotation::kRotate270:
      cairo_translate(cr, 0, w);
      cairo_rotate(cr, -M_PI / 2);
      break;
  }
  cairo_set_source_surface(cr, source, 0, 0);
  // Pixels map one to one, so nearest sampling copies them unblended even though the sine and
  // cosine of M_PI fractions are inexact.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(turned.get());
  return turned;
}

}  // namespace ui
