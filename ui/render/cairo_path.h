#pragma once

#include <vector>

#include "ui/render/render_objects.h"

namespace ui {

class Pen_Cairo;

// A recorded geometry path (lines, Béziers, closed figures) replayed onto a Cairo context.
// Arcs and splines are turned into Béziers when added, so a transform maps them exactly.
class Path_Cairo : public IPath {
 public:
  std::unique_ptr<IPath> Clone() const override { return std::make_unique<Path_Cairo>(*this); }
  void Reset() override;
  void SetFillMode(int mode) override { fill_mode_ = mode == kFillWinding ? mode : kFillAlternate; }
  int GetFillMode() const override { return fill_mode_; }
  void StartFigure() override { figure_open_ = false; }
  void CloseFigure() override;
  void AddLine(int x1, int y1, int x2, int y2) override;
  void AddLines(const UiPoint* points, int count) override;
  void AddBezier(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) override;
  void AddCurve(const UiPoint* points, int count) override;
  void AddRect(const UiRect& rect) override;
  void AddRectLTRB(int left, int top, int right, int bottom) override;
  void AddEllipse(const UiRect& rect) override;
  void AddEllipseLTRB(int left, int top, int right, int bottom) override;
  void AddArc(int x, int y, int width, int height, float start_deg, float sweep_deg) override;
  void AddPie(int x, int y, int width, int height, float start_deg, float sweep_deg) override;
  void AddPolygon(const UiPoint* points, int count) override;
  UiRect GetBounds(const IPen* pen) const override;
  bool ContainsPoint(int x, int y) const override;
  bool StrokeContainsPoint(int x, int y, const IPen& pen) const override;
  void Transform(const IMatrix& matrix) override;

  // Replaces the current path of `cr` by this one and sets the fill rule.
  void Replay(cairo_t* cr) const;

 private:
  enum class Op { kMove, kLine, kCurve, kClose };
  struct Step {
    Op op;
    double pts[6];
  };
  // Starts a figure at (x, y) or joins the open figure to it with a line.
  void JoinTo(double x, double y);
  void LineTo(double x, double y);
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void ArcSegments(double cx, double cy, double rx, double ry, double start_deg, double sweep_deg);

  std::vector<Step> steps_;
  int fill_mode_ = kFillAlternate;
  bool figure_open_ = false;
};

}  // namespace ui
