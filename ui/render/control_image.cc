/*
 * Draws a control's image record through the render context, loading the image on first use and
 * letting per-call text and fade override the stored description.
 */
#include "ui/render/control_image.h"

namespace ui {

bool DrawControlImage(IRenderContext* rc, ImageCache& cache, ControlImage& image,
                      const UiRect& control_rect, const UiRect& paint_rect,
                      const std::wstring& extra, int fade_override) {
  if (!rc || image.spec.file.empty()) return false;
  if (!image.image) {
    image.image = cache.GetImage(image.spec.file);
    if (!image.image) {
      // This also empties spec.file, so later calls stop at the first test instead of reading the
      // file again.
      image.spec.Reset();
      return false;
    }
  }
  ImageSpec spec = image.spec;
  if (!extra.empty()) spec.Parse(extra);
  UiRect dest = control_rect;
  const UiRect& d = spec.dest;
  if (d.left != -1 && d.top != -1 && d.right != -1 && d.bottom != -1) {
    // Right and bottom shift by the control's left and top too: dest 1,2,5,6 in a control at 10,20
    // gives 11,22,15,26.
    dest = {control_rect.left + d.left, control_rect.top + d.top, control_rect.left + d.right,
            control_rect.top + d.bottom};
  }
  const ImageInfo& info = *image.image;
  UiRect source = spec.source;
  if (source.left == -1 || source.top == -1 || source.right == -1 || source.bottom == -1)
    source = {0, 0, info.width, info.height};
  cairo_surface_t* frame = info.Frame(image.frame);
  // An out-of-range frame index falls back to the first frame.
  if (!frame) frame = info.Frame(0);
  uint8_t fade = fade_override < 0
                     ? spec.fade
                     : static_cast<uint8_t>(fade_override > 255 ? 255 : fade_override);
  rc->DrawImage(paint_rect, frame, dest, source, spec.corner, fade, spec.xtiled, spec.ytiled);
  return true;
}

}  // namespace ui
