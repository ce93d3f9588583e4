/*
 * Records drawing steps in a list and replays them into a Cairo context for drawing, bounds and
 * hit tests. The Add methods reduce their shapes to moves, lines, Béziers and closes, and
 * figure_open_ decides whether the next piece is joined to the last one or begins a new figure.
 * Queries replay into a throwaway context, so they leave the path unchanged.
 */
#include "ui/render/cairo_path.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "ui/render/cairo_matrix.h"
#include "ui/render/cairo_pen.h"

namespace ui {

namespace {

// A scratch context for geometry queries; paths are replayed into it, nothing is drawn.
struct ScratchContext {
  ScratchContext() {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cr = cairo_create(surface);
  }
  ~ScratchContext() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

}  // namespace

void Path_Cairo::Reset() {
  steps_.clear();
  fill_mode_ = kFillAlternate;
  figure_open_ = false;
}

void Path_Cairo::CloseFigure() {
  // Without an open figure nothing is recorded, so closing twice adds a single close step.
  if (figure_open_) steps_.push_back({Op::kClose, {}});
  figure_open_ = false;
}

// Callers come through here before LineTo or CurveTo, which need a current point and do not check
// for one.
void Path_Cairo::JoinTo(double x, double y) {
  if (figure_open_) {
    LineTo(x, y);
  } else {
    steps_.push_back({Op::kMove, {x, y}});
    figure_open_ = true;
  }
}

void Path_Cairo::LineTo(double x, double y) { steps_.push_back({Op::kLine, {x, y}}); }

void Path_Cairo::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  steps_.push_back({Op::kCurve, {x1, y1, x2, y2, x3, y3}});
}

void Path_Cairo::AddLine(int x1, int y1, int x2, int y2) {
  JoinTo(x1, y1);
  LineTo(x2, y2);
}

void Path_Cairo::AddLines(const UiPoint* points, int count) {
  if (!points || count < 1) return;
  JoinTo(points[0].x, points[0].y);
  for (int i = 1; i < count; ++i) LineTo(points[i].x, points[i].y);
}

void Path_Cairo::AddBezier(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  JoinTo(x1, y1);
  CurveTo(x2, y2, x3, y3, x4, y4);
}

void Path_Cairo::AddCurve(const UiPoint* points, int count) {
  if (!points || count < 2) return;
  // Cardinal spline, tension 0.5: the tangent at P[i] is (P[i+1] - P[i-1]) / 2, so the Bézier
  // control points are P ± T (Pn - Pp) / 3 with T = 0.5 (end points reuse themselves).
  const double t = 0.5 / 3.0;
  JoinTo(points[0].x, points[0].y);
  // For (0, 0), (30, 0), (60, 30) the first segment has p0 = p1, so its control points are (5, 0)
  // and (20, -5), and it ends at (30, 0).
  for (int i = 0; i + 1 < count; ++i) {
    const UiPoint& p0 = points[i > 0 ? i - 1 : 0];
    const UiPoint& p1 = points[i];
    const UiPoint& p2 = points[i + 1];
    const UiPoint& p3 = points[i + 2 < count ? i + 2 : count - 1];
    CurveTo(p1.x + t * (p2.x - p0.x), p1.y + t * (p2.y - p0.y), p2.x - t * (p3.x - p1.x),
            p2.y - t * (p3.y - p1.y), p2.x, p2.y);
  }
}

void Path_Cairo::AddRect(const UiRect& r) { AddRectLTRB(r.left, r.top, r.right, r.bottom); }

void Path_Cairo::AddRectLTRB(int left, int top, int right, int bottom) {
  // Clearing the flag makes JoinTo record a move, so an unfinished figure before it stays open and
  // gets no line to the rectangle.
  figure_open_ = false;
  JoinTo(left, top);
  LineTo(right, top);
  LineTo(right, bottom);
  LineTo(left, bottom);
  CloseFigure();
}

void Path_Cairo::AddEllipse(const UiRect& r) { AddEllipseLTRB(r.left, r.top, r.right, r.bottom); }

void Path_Cairo::AddEllipseLTRB(int left, int top, int right, int bottom) {
  figure_open_ = false;
  double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
  ArcSegments(left + rx, top + ry, rx, ry, 0, 360);
  CloseFigure();
}

void Path_Cairo::ArcSegments(double cx, double cy, double rx, double ry, double start_deg,
                             double sweep_deg) {
  // Parametric ellipse angles (a scaled circle), at most 90 degrees per Bézier.
  if (sweep_deg > 360) sweep_deg = 360;
  // More than a full turn would only trace the same ellipse again.
  if (sweep_deg < -360) sweep_deg = -360;
  double a0 = start_deg * M_PI / 180.0;
  double total = sweep_deg * M_PI / 180.0;
  // The small subtraction keeps rounding noise from adding a segment when the sweep is a multiple
  // of 90 degrees. A sweep of 100 gives two segments of 50, and a sweep of 0 still gives one, so
  // step never divides by zero.
  int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(total) / (M_PI / 2) - 1e-9)));
  double step = total / segments;
  // Control points lie k times the radius along the tangent, about 0.5523 for a 90 degree step. A
  // negative sweep makes step and k negative, which turns the arc the other way with the same
  // formulas.
  double k = 4.0 / 3.0 * std::tan(step / 4.0);
  JoinTo(cx + rx * std::cos(a0), cy + ry * std::sin(a0));
  for (int i = 0; i < segments; ++i) {
    // Each start angle is computed from a0, so rounding errors do not add up along the arc.
    double s = a0 + i * step, e = s + step;
    double cs = std::cos(s), ss = std::sin(s), ce = std::cos(e), se = std::sin(e);
    CurveTo(cx + rx * (cs - k * ss), cy + ry * (ss + k * cs), cx + rx * (ce + k * se),
            cy + ry * (se - k * ce), cx + rx * ce, cy + ry * se);
  }
}

void Path_Cairo::AddArc(int x, int y, int width, int height, float start_deg, float sweep_deg) {
  double rx = width / 2.0, ry = height / 2.0;
  ArcSegments(x + rx, y + ry, rx, ry, start_deg, sweep_deg);
}

void Path_Cairo::AddPie(int x, int y, int width, int height, float start_deg, float sweep_deg) {
  figure_open_ = false;
  double rx = width / 2.0, ry = height / 2.0;
  // The figure starts at the centre, so the JoinTo in ArcSegments draws the first straight side
  // and CloseFigure the second.
  JoinTo(x + rx, y + ry);
  ArcSegments(x + rx, y + ry, rx, ry, start_deg, sweep_deg);
  CloseFigure();
}

void Path_Cairo::AddPolygon(const UiPoint* points, int count) {
  if (!points || count < 2) return;
  // This must precede AddLines, whose JoinTo would otherwise link the polygon to an open figure.
  figure_open_ = false;
  AddLines(points, count);
  CloseFigure();
}

void Path_Cairo::Replay(cairo_t* cr) const {
  cairo_new_path(cr);
  for (const Step& s : steps_) {
    switch (s.op) {
      case Op::kMove:
        cairo_move_to(cr, s.pts[0], s.pts[1]);
        break;
      case Op::kLine:
        cairo_line_to(cr, s.pts[0], s.pts[1]);
        break;
      case Op::kCurve:
        cairo_curve_to(cr, s.pts[0], s.pts[1], s.pts[2], s.pts[3], s.pts[4], s.pts[5]);
        break;
      case Op::kClose:
        cairo_close_path(cr);
        break;
    }
  }
  // The fill rule belongs to the context, not to its path, so it is set on each replay;
  // ContainsPoint depends on it too.
  cairo_set_fill_rule(
      cr, fill_mode_ == kFillWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
}

UiRect Path_Cairo::GetBounds(const IPen* pen) const {
  if (steps_.empty()) return {};
  ScratchContext scratch;
  Replay(scratch.cr);
  double x1, y1, x2, y2;
  if (pen) {
    // Stroke extents depend on the width, caps, joins and dashes set here. The cast is unchecked,
    // so the pen must be a Pen_Cairo.
    static_cast<const Pen_Cairo*>(pen)->Apply(scratch.cr);
    cairo_stroke_extents(scratch.cr, &x1, &y1, &x2, &y2);
  } else {
    cairo_path_extents(scratch.cr, &x1, &y1, &x2, &y2);
  }
  // Rounding outwards keeps the whole shape inside: 1.2 to 4.1 becomes 1 to 5.
  return {static_cast<int>(std::floor(x1)), static_cast<int>(std::floor(y1)),
          static_cast<int>(std::ceil(x2)), static_cast<int>(std::ceil(y2))};
}

bool Path_Cairo::ContainsPoint(int x, int y) const {
  ScratchContext scratch;
  Replay(scratch.cr);
  // Cairo ignores the surface size in this test, so the 1 × 1 scratch surface does not limit the
  // coordinates.
  return cairo_in_fill(scratch.cr, x, y);
}

bool Path_Cairo::StrokeContainsPoint(int x, int y, const IPen& pen) const {
  ScratchContext scratch;
  Replay(scratch.cr);
  static_cast<const Pen_Cairo&>(pen).Apply(scratch.cr);
  return cairo_in_stroke(scratch.cr, x, y);
}

void Path_Cairo::Transform(const IMatrix& matrix) {
  for (Step& s : steps_) {
    // Counts the coordinate pairs in use: a curve has three, a close none, a move or line one.
    int n = s.op == Op::kCurve ? 3 : (s.op == Op::kClose ? 0 : 1);
    for (int i = 0; i < n; ++i) matrix.TransformPoint(&s.pts[2 * i], &s.pts[2 * i + 1]);
  }
}

}  // namespace ui
