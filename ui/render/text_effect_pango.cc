/*
 * Turns laid-out text into a cairo path, strokes it once per outline colour, then fills it with a
 * gradient or a plain colour. The setters only store what DrawText reads later, so they must be
 * called before it, and a second call replaces the earlier settings. One path serves all strokes
 * and is consumed by the final fill.
 */
#include "ui/render/text_effect_pango.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>

#include "ui/render/cairo_pen.h"
#include "ui/render/pango_text.h"
#include "ui/render/text_spacing.h"

namespace ui {

namespace {

// With t from 0 to 1 the result stays between a and b, so the cast cannot overflow: 200 to 100 at
// 0.25 gives 175.
uint8_t Mix(uint8_t a, uint8_t b, double t) {
  return static_cast<uint8_t>(std::lround(a + (b - a) * t));
}

void AddColorStop(cairo_pattern_t* p, double offset, UiColor c) {
  cairo_pattern_add_color_stop_rgba(p, offset, ColorRed(c) / 255.0, ColorGreen(c) / 255.0,
                                    ColorBlue(c) / 255.0, ColorAlpha(c) / 255.0);
}

}  // namespace

std::vector<UiColor> TextEffect_Pango::BuildOutlineColors(UiColor first, UiColor second, int width,
                                                          bool gradient) {
  std::vector<UiColor> colors;
  if (width <= 0) return colors;
  if (!gradient) {
    // An odd width gives the extra stroke to `second`: 5 becomes 2 and 3, and 1 uses `second`
    // alone.
    colors.assign(width / 2, first);
    colors.insert(colors.end(), width - width / 2, second);
    return colors;
  }
  for (int i = 0; i < width; ++i) {
    double t = (i + 0.5) / width;  // sampled at pixel centres across a width × 1 strip
    colors.push_back(MakeColor(255, Mix(ColorRed(first), ColorRed(second), t),
                               Mix(ColorGreen(first), ColorGreen(second), t),
                               Mix(ColorBlue(first), ColorBlue(second), t)));
  }
  return colors;
}

void TextEffect_Pango::SetGradient(UiColor start, UiColor end, float ratio_x, float ratio_y) {
  gradient_ = true;
  gradient_start_ = start;
  gradient_end_ = end;
  ratio_x_ = ratio_x;
  ratio_y_ = ratio_y;
}

void TextEffect_Pango::AddOutline(UiColor first, UiColor second, int width, bool gradient) {
  outline_ = true;
  outline_colors_ = BuildOutlineColors(first, second, width, gradient);
}

void TextEffect_Pango::DrawText(cairo_t* cr, PangoLayout* layout, const UiRect& rect, UiColor color,
                                int style, bool line_limit) {
  if (!cr || !layout) return;
  MakeLayoutBold(layout);
  ApplyCharSpacing(layout, spacing_);
  // A path left over in the context would otherwise be stroked and filled with the text.
  cairo_new_path(cr);
  PlaceLayout(cr, layout, rect, style, line_limit, true);

  if (outline_) {
    // Widest stroke (last colour) first, so each narrower one shows as a ring inside it.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (int k = static_cast<int>(outline_colors_.size()); k >= 1; --k) {
      SetSourceColor(cr, outline_colors_[k - 1]);
      cairo_set_line_width(cr, k);
      // A plain stroke would clear the path that the narrower strokes and the fill still need.
      cairo_stroke_preserve(cr);
    }
  }

  if (gradient_) {
    double x = rect.left, y = rect.top;
    double w = rect.Width() * double(ratio_x_), h = rect.Height() * double(ratio_y_);
    // Forward diagonal: lines of equal colour run along the anti-diagonal of the w × h box, so
    // the gradient vector is perpendicular to it and reaches the far corner's line.
    double ex = w, ey = 0;
    if (w > 0 && h > 0) {
      // For w = 30, h = 40 the scale is 0.96 and the vector (38.4, 28.8): the corner (30, 0) falls
      // at offset 0.5 and (30, 40) at 1.
      double scale = 2 * w * h / (w * w + h * h);
      ex = h * scale;
      ey = w * scale;
    } else if (w <= 0) {
      // Without a width the gradient runs straight down, at least 1 long so that the vector is
      // never zero.
      ex = 0, ey = h > 0 ? h : 1;
    }
    cairo_pattern_t* p = cairo_pattern_create_linear(x, y, x + ex, y + ey);
    AddColorStop(p, 0, gradient_start_);
    AddColorStop(p, 1, gradient_end_);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_set_source(cr, p);
    // The context holds its own reference to the pattern, so ours is released here.
    cairo_pattern_destroy(p);
  } else {
    SetSourceColor(cr, color);
  }
  cairo_fill(cr);
}

}  // namespace ui
