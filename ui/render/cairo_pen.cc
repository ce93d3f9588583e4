/*
 * Turns a stored pen description into Cairo stroke settings. Apply overwrites source, width, cap,
 * join and dashes together, so nothing of an earlier pen's settings for these remains on the
 * context.
 */
#include "ui/render/cairo_pen.h"

#include <cairo.h>

namespace ui {

void SetSourceColor(cairo_t* cr, UiColor color) {
  cairo_set_source_rgba(cr, ColorRed(color) / 255.0, ColorGreen(color) / 255.0,
                        ColorBlue(color) / 255.0, ColorAlpha(color) / 255.0);
}

namespace {

cairo_line_cap_t ToCairoCap(int cap) {
  switch (cap) {
    case kCapSquare:
      return CAIRO_LINE_CAP_SQUARE;
    case kCapRound:
      return CAIRO_LINE_CAP_ROUND;
    default:  // flat, and triangle (Cairo has none)
      return CAIRO_LINE_CAP_BUTT;
  }
}

cairo_line_join_t ToCairoJoin(int join) {
  switch (join) {
    case kJoinBevel:
      return CAIRO_LINE_JOIN_BEVEL;
    case kJoinRound:
      return CAIRO_LINE_JOIN_ROUND;
    // Unknown join values end up here as well.
    default:
      return CAIRO_LINE_JOIN_MITER;
  }
}

}  // namespace

void Pen_Cairo::Apply(cairo_t* cr) const {
  SetSourceColor(cr, color_);
  // A width of zero or less is drawn as 1, and the dashes scale with that corrected width.
  double w = width_ > 0 ? width_ : 1.0;
  cairo_set_line_width(cr, w);
  cairo_set_line_cap(cr, ToCairoCap(start_cap_));
  cairo_set_line_join(cr, ToCairoJoin(join_));
  // Dash lengths are in units of the pen width.
  static const double kDashRuns[] = {3, 1};
  static const double kDotRuns[] = {1, 1};
  static const double kDashDotRuns[] = {3, 1, 1, 1};
  static const double kDashDotDotRuns[] = {3, 1, 1, 1, 1, 1};
  const double* pattern = nullptr;
  int count = 0;
  switch (dash_style_) {
    case kDashDash:
      pattern = kDashRuns, count = 2;
      break;
    case kDashDot:
      pattern = kDotRuns, count = 2;
      break;
    case kDashDashDot:
      pattern = kDashDotRuns, count = 4;
      break;
    case kDashDashDotDot:
      pattern = kDashDotDotRuns, count = 6;
      break;
    default:
      break;
  }
  // Six entries fit the longest pattern above; a longer one needs a larger array.
  double scaled[6];
  // At width 3 the runs 3, 1, 1, 1 become 9, 3, 3, 3.
  for (int i = 0; i < count; ++i) scaled[i] = pattern[i] * w;
  // A count of 0 turns dashing off, which clears dashes left by another pen.
  cairo_set_dash(cr, count ? scaled : nullptr, count, 0);
}

}  // namespace ui
