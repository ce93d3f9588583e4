#pragma once

#include <vector>

#include "ui/render/cairo_bitmap.h"
#include "ui/render/cairo_clip.h"
#include "ui/render/render_context.h"
#include "ui/render/render_resources.h"

typedef struct _PangoContext PangoContext;

namespace ui {

// The render context on a Cairo image surface, with text by Pango. One persistent cairo_t per
// surface; the window origin is applied as a translation at the start of every operation.
class RenderContext_Cairo : public IRenderContext {
 public:
  // Process-wide switch for antialiased text, set by the launcher's font set-up. Text is
  // always greyscale-antialiased on these alpha surfaces (subpixel colour fringes would show
  // through translucent windows); the switch is kept for the code that sets it.
  static bool textAntialias;

  explicit RenderContext_Cairo(IRenderResources* resources);
  ~RenderContext_Cairo() override;
  RenderContext_Cairo(const RenderContext_Cairo&) = delete;
  RenderContext_Cairo& operator=(const RenderContext_Cairo&) = delete;

  cairo_t* GetDC() override;
  bool Resize(int width, int height, bool flip = true) override;
  void Clear() override { bitmap_.Clear(); }
  std::unique_ptr<IRenderContext> Clone() override;
  cairo_surface_t* DetachBitmap() override;
  cairo_surface_t* GetSurface() override { return bitmap_.GetBitmap(); }
  uint8_t* GetBits() override { return bitmap_.GetBits(); }
  int GetWidth() override { return bitmap_.GetWidth(); }
  int GetHeight() override { return bitmap_.GetHeight(); }
  void ClearAlpha(const UiRect& rect, uint8_t value) override { bitmap_.ClearAlpha(rect, value); }
  void RestoreAlpha(const UiRect& rect, const UiRect& insets, uint8_t key) override {
    bitmap_.RestoreAlpha(rect, insets, key);
  }
  bool IsRenderTransparent() const override { return render_transparent_; }
  bool SetRenderTransparent(bool transparent) override;
  int Save() override;
  int Restore() override;
  UiPoint OffsetWindowOrg(const UiPoint& delta) override;
  UiPoint SetWindowOrg(const UiPoint& origin) override;
  UiPoint GetWindowOrg() const override { return origin_; }
  void SetClip(const UiRect& rect) override;
  void SetRoundClip(const UiRect& rect, int width, int height) override;
  void ClearClip() override;
  bool BitBlt(int x, int y, int cx, int cy, cairo_surface_t* source, int sx, int sy) override;
  bool AlphaBlend(int x, int y, int w, int h, cairo_surface_t* source, int sx, int sy, int sw,
                  int sh, uint8_t alpha) override;
  void DrawImage(const UiRect& paint, cairo_surface_t* image, const UiRect& dest,
                 const UiRect& source, const UiRect& corner, uint8_t fade, bool xtiled,
                 bool ytiled) override;
  void DrawNamedColor(const UiRect& rect, const std::wstring& name, uint8_t fade) override;
  void DrawColor(const UiRect& rect, UiColor color, uint8_t fade) override;
  void DrawPenLine(const IPen& pen, int x1, int y1, int x2, int y2) override;
  void DrawLine(const UiRect& rect, int pen_width, UiColor color) override;
  void DrawBezier(const IPen& pen, int x1, int y1, int x2, int y2, int x3, int y3, int x4,
                  int y4) override;
  void DrawRect(const UiRect& rect, int pen_width, UiColor color) override;
  void DrawRoundRect(const UiRect& rect, const UiSize& corner, int pen_width,
                     UiColor color) override;
  void DrawText(const UiRect& rect, const std::wstring& text, UiColor color,
                const std::wstring& font_id, int style, uint8_t fade,
                bool line_limit = false) override;
  void DrawTextWithEffect(const UiRect& rect, const std::wstring& text, UiColor color,
                          const std::wstring& font_id, int style, ITextEffect* effect,
                          bool line_limit = false) override;
  void DrawEllipse(const UiRect& rect, int pen_width, UiColor color) override;
  void FillEllipse(const UiRect& rect, UiColor color) override;
  UiRect MeasureText(const std::wstring& text, const std::wstring& font_id, int style,
                     int width = -1) override;
  void DrawPath(const IPath& path, const IPen& pen) override;
  void FillPath(const IPath& path, const IBrush& brush) override;
  void DrawPathGradient(const IPath& path, const IPen& pen, const UiPoint& start,
                        const UiPoint& end, const std::vector<GradientStop>& stops) override;
  void DrawImageTransformed(cairo_surface_t* image, int x, int y, const IMatrix& transform,
                            uint8_t fade) override;

 private:
  class ScopedOp;
  struct SavedState {
    int clip_depth;
    UiPoint origin;
  };

  void DropSurfaceState();
  // `unchanging`: the image never changes (DrawImage's), so a scaled piece may be drawn from the
  // form kept by ScaledPieceCache.
  void DrawPiece(cairo_surface_t* image, const UiRect& dest, const UiRect& source, double alpha,
                 bool unchanging = false);
  void DrawTiledMiddle(cairo_surface_t* image, const UiRect& dest, const UiRect& source,
                       bool tile_x, bool tile_y, const UiRect& paint, double alpha);
  PangoContext* Pango();

  IRenderResources* resources_;
  CairoBitmap bitmap_;
  CairoClip clip_;
  cairo_t* cr_ = nullptr;
  PangoContext* pango_ = nullptr;
  UiPoint origin_;
  int clip_depth_ = 0;
  std::vector<SavedState> saved_;
  bool render_transparent_ = false;
};

// The name the rest of the framework knows the render context by.
using RenderContext_GdiPlus = RenderContext_Cairo;

}  // namespace ui
