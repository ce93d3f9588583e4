#pragma once

// A text effect draws a label's text as a path, which allows stacked outlines, a gradient fill
// and extra spacing between characters. Labels configure one and hand it to
// IRenderContext::DrawTextWithEffect, which lays the text out and calls DrawText here.

#include <string>

#include "base/weak_callback.h"
#include "ui/render/render_types.h"

namespace ui {

class ITextEffect : public base::SupportWeakCallback {
 public:
  ~ITextEffect() override = default;
  virtual void SetGradient(UiColor start, UiColor end, float ratio_x, float ratio_y) = 0;
  // Outline strokes of widths width…1 coloured from `first` (innermost) towards `second`.
  virtual void AddOutline(UiColor first, UiColor second, int width, bool gradient) = 0;
  virtual void SetCharSpacing(int spacing) = 0;
  virtual int GetCharSpacing() const = 0;
  // Draws `layout` (already holding the text, font and wrapping) placed in `rect` by `style`.
  // The layout is the caller's; the effect may change its attributes for this drawing.
  virtual void DrawText(cairo_t* cr, PangoLayout* layout, const UiRect& rect, UiColor color,
                        int style, bool line_limit) = 0;
};

}  // namespace ui
