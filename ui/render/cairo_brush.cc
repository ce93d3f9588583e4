/*
 * Supplies the source for fills: a plain colour, or a repeating texture when texture_ is set. A
 * texture brush owns a private pixel copy, so later drawing on the original surface does not
 * change it. A null or failed source leaves texture_ null, and Apply then uses color_, which is 0.
 */
#include "ui/render/cairo_brush.h"

#include <cairo.h>

#include "ui/render/cairo_pen.h"

namespace ui {

namespace {

cairo_surface_t* CopySurface(cairo_surface_t* source) {
  if (!source || cairo_surface_status(source) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(source);
  int w = cairo_image_surface_get_width(source);
  int h = cairo_image_surface_get_height(source);
  if (w <= 0 || h <= 0) return nullptr;
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(copy);
  // SOURCE replaces the target pixels, alpha included, instead of blending them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  return copy;
}

}  // namespace

Brush_Cairo::Brush_Cairo(UiColor color) : color_(color) {}

Brush_Cairo::Brush_Cairo(cairo_surface_t* texture) : texture_(CopySurface(texture)) {}

Brush_Cairo::~Brush_Cairo() {
  if (texture_) cairo_surface_destroy(texture_);
}

std::unique_ptr<IBrush> Brush_Cairo::Clone() const {
  // The constructor copies the pixels again, so the clone and this brush share no surface.
  if (texture_) return std::make_unique<Brush_Cairo>(texture_);
  return std::make_unique<Brush_Cairo>(color_);
}

void Brush_Cairo::Apply(cairo_t* cr) const {
  if (!texture_) {
    SetSourceColor(cr, color_);
    return;
  }
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(texture_);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  cairo_set_source(cr, pattern);
  // The context holds its own reference to the pattern, so only the local one is dropped.
  cairo_pattern_destroy(pattern);
}

}  // namespace ui
