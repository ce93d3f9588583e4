#pragma once

// The drawing surface of the UI framework: an off-screen 32-bpp premultiplied ARGB surface with
// a window origin, nested clips, blits, nine-grid image drawing, fills, lines, shapes, paths and
// text. A window paints its controls into one and then presents the surface.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/weak_callback.h"
#include "ui/render/render_objects.h"
#include "ui/render/render_types.h"
#include "ui/render/text_effect.h"

namespace ui {

// A colour of a linear gradient at |offset| (0 to 1) along it.
struct GradientStop {
  double offset = 0;
  UiColor color = 0;
};

class IRenderContext : public base::SupportWeakCallback {
 public:
  ~IRenderContext() override = default;

  // The drawing context of the surface (null without one), for direct Cairo drawing and for
  // presenting the surface. It comes with the window origin applied and the current clips;
  // direct drawing brackets its changes with cairo_save/cairo_restore.
  virtual cairo_t* GetDC() = 0;
  // New surface of that size, every pixel transparent black: true. Same size or failure: false.
  virtual bool Resize(int width, int height, bool flip = true) = 0;
  virtual void Clear() = 0;
  virtual std::unique_ptr<IRenderContext> Clone() = 0;
  // The surface, now the caller's (cairo_surface_destroy); null when there is none.
  virtual cairo_surface_t* DetachBitmap() = 0;
  virtual cairo_surface_t* GetSurface() = 0;
  virtual uint8_t* GetBits() = 0;
  virtual int GetWidth() = 0;
  virtual int GetHeight() = 0;
  virtual void ClearAlpha(const UiRect& rect, uint8_t value) = 0;
  virtual void RestoreAlpha(const UiRect& rect, const UiRect& insets, uint8_t key) = 0;
  virtual bool IsRenderTransparent() const = 0;
  virtual bool SetRenderTransparent(bool transparent) = 0;

  // Save pushes the origin and clip depth; Restore returns to the latest Save (dropping clips
  // set after it). Saves nest. Both return the new nesting depth.
  virtual int Save() = 0;
  virtual int Restore() = 0;

  // Logical point p is drawn at device pixel p - origin.
  virtual UiPoint OffsetWindowOrg(const UiPoint& delta) = 0;
  virtual UiPoint SetWindowOrg(const UiPoint& origin) = 0;
  virtual UiPoint GetWindowOrg() const = 0;
  virtual void SetClip(const UiRect& rect) = 0;
  virtual void SetRoundClip(const UiRect& rect, int width, int height) = 0;
  virtual void ClearClip() = 0;

  // Copies pixels (no blending) from `source` at (sx, sy) to (x, y).
  virtual bool BitBlt(int x, int y, int cx, int cy, cairo_surface_t* source, int sx, int sy) = 0;
  // Blends source over the surface with a constant alpha, scaling when the sizes differ.
  virtual bool AlphaBlend(int x, int y, int w, int h, cairo_surface_t* source, int sx, int sy,
                          int sw, int sh, uint8_t alpha) = 0;
  // Nine-grid drawing of `image` (a premultiplied ARGB32 image surface): only what meets
  // `paint` is drawn, never outside `dest`. The image must not change once drawn (the skin's
  // images): its scaled pieces may be kept for later frames.
  virtual void DrawImage(const UiRect& paint, cairo_surface_t* image, const UiRect& dest,
                         const UiRect& source, const UiRect& corner, uint8_t fade, bool xtiled,
                         bool ytiled) = 0;
  // The name the control layer uses for the same drawing.
  void DrawImageGdiPlus(const UiRect& paint, cairo_surface_t* image, const UiRect& dest,
                        const UiRect& source, const UiRect& corner, uint8_t fade, bool xtiled,
                        bool ytiled) {
    DrawImage(paint, image, dest, source, corner, fade, xtiled, ytiled);
  }

  virtual void DrawNamedColor(const UiRect& rect, const std::wstring& name, uint8_t fade) = 0;
  virtual void DrawColor(const UiRect& rect, UiColor color, uint8_t fade) = 0;
  virtual void DrawPenLine(const IPen& pen, int x1, int y1, int x2, int y2) = 0;
  virtual void DrawLine(const UiRect& rect, int pen_width, UiColor color) = 0;
  virtual void DrawBezier(const IPen& pen, int x1, int y1, int x2, int y2, int x3, int y3, int x4,
                          int y4) = 0;
  virtual void DrawRect(const UiRect& rect, int pen_width, UiColor color) = 0;
  virtual void DrawRoundRect(const UiRect& rect, const UiSize& corner, int pen_width,
                             UiColor color) = 0;
  virtual void DrawText(const UiRect& rect, const std::wstring& text, UiColor color,
                        const std::wstring& font_id, int style, uint8_t fade,
                        bool line_limit = false) = 0;
  virtual void DrawTextWithEffect(const UiRect& rect, const std::wstring& text, UiColor color,
                                  const std::wstring& font_id, int style, ITextEffect* effect,
                                  bool line_limit = false) = 0;
  virtual void DrawEllipse(const UiRect& rect, int pen_width, UiColor color) = 0;
  virtual void FillEllipse(const UiRect& rect, UiColor color) = 0;
  // Box of the laid-out text, one pixel larger than the text on the right and bottom;
  // (0, 0, 1, 1) for an unknown font. width -1 = unlimited.
  virtual UiRect MeasureText(const std::wstring& text, const std::wstring& font_id, int style,
                             int width = -1) = 0;
  virtual void DrawPath(const IPath& path, const IPen& pen) = 0;
  virtual void FillPath(const IPath& path, const IBrush& brush) = 0;
  // Strokes |path| with |pen|'s width, caps and join, coloured by a linear gradient that runs
  // from |start| (offset 0) to |end| (offset 1) through |stops| and repeats beyond them.
  virtual void DrawPathGradient(const IPath& path, const IPen& pen, const UiPoint& start,
                                const UiPoint& end, const std::vector<GradientStop>& stops) = 0;
  // Draws |image| at its own size with its top-left corner at (x, y), every point moved by
  // |transform| (e.g. a rotation around a centre) before it reaches the surface.
  virtual void DrawImageTransformed(cairo_surface_t* image, int x, int y, const IMatrix& transform,
                                    uint8_t fade) = 0;
};

}  // namespace ui
