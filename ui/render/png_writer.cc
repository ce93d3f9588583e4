/*
 * Flushes a render context's surface and saves it as a PNG, giving false when either step is
 * impossible.
 */
#include "ui/render/png_writer.h"

#include <cairo.h>

namespace ui {

bool WritePng(IRenderContext& rc, const std::string& path) {
  cairo_surface_t* surface = rc.GetSurface();
  if (!surface || path.empty()) return false;
  cairo_surface_flush(surface);
  return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace ui
