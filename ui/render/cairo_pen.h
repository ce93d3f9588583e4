#pragma once

#include "ui/render/render_objects.h"

namespace ui {

// A pen is a stroke description: width, colour, caps, join and dash pattern.
class Pen_Cairo : public IPen {
 public:
  Pen_Cairo(UiColor color, int width) : color_(color), width_(static_cast<float>(width)) {}

  std::unique_ptr<IPen> Clone() const override { return std::make_unique<Pen_Cairo>(*this); }
  void SetWidth(int width) override { width_ = static_cast<float>(width); }
  int GetWidth() const override { return static_cast<int>(width_); }
  void SetColor(UiColor color) override { color_ = color; }
  UiColor GetColor() const override { return color_; }
  void SetStartCap(int cap) override { start_cap_ = cap; }
  void SetEndCap(int cap) override { end_cap_ = cap; }
  void SetDashCap(int cap) override { dash_cap_ = cap; }
  int GetStartCap() const override { return start_cap_; }
  int GetEndCap() const override { return end_cap_; }
  int GetDashCap() const override { return dash_cap_; }
  void SetLineJoin(int join) override { join_ = join; }
  int GetLineJoin() const override { return join_; }
  void SetDashStyle(int style) override { dash_style_ = style; }
  int GetDashStyle() const override { return dash_style_; }

  // Sets source colour, width, cap, join and dashes on `cr`. Cairo has one cap per stroke: the
  // start cap is used for both ends.
  void Apply(cairo_t* cr) const;

 private:
  UiColor color_;
  float width_;
  int start_cap_ = kCapFlat;
  int end_cap_ = kCapFlat;
  int dash_cap_ = kDashCapFlat;
  int join_ = kJoinMiter;
  int dash_style_ = kDashSolid;
};

// Sets `color` (straight alpha) as the source of `cr`.
void SetSourceColor(cairo_t* cr, UiColor color);

}  // namespace ui
