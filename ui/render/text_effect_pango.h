#pragma once

#include <vector>

#include "ui/render/text_effect.h"

namespace ui {

// Text drawn as the outline of its bold glyphs: stacked outline strokes (widest first), then a
// solid or gradient fill. Shaping, bidi order and clusters come from Pango; character spacing
// goes only between units that may be pulled apart (see text_spacing.h).
class TextEffect_Pango : public ITextEffect {
 public:
  void SetGradient(UiColor start, UiColor end, float ratio_x, float ratio_y) override;
  void AddOutline(UiColor first, UiColor second, int width, bool gradient) override;
  void SetCharSpacing(int spacing) override { spacing_ = spacing; }
  int GetCharSpacing() const override { return spacing_; }
  void DrawText(cairo_t* cr, PangoLayout* layout, const UiRect& rect, UiColor color, int style,
                bool line_limit) override;

  // One colour per outline stroke, innermost (width 1) first. Without gradient: width / 2 of
  // `first`, then the rest `second`; with gradient: sampled across, always opaque.
  static std::vector<UiColor> BuildOutlineColors(UiColor first, UiColor second, int width,
                                                 bool gradient);
  const std::vector<UiColor>& outline_colors() const { return outline_colors_; }

 private:
  bool outline_ = false;
  std::vector<UiColor> outline_colors_;
  bool gradient_ = false;
  UiColor gradient_start_ = 0;
  UiColor gradient_end_ = 0;
  float ratio_x_ = 0.3f;
  float ratio_y_ = 0.3f;
  int spacing_ = 0;
};

using TextEffect_GdiPlus = TextEffect_Pango;

}  // namespace ui
