/*
 * Answers each create call of the factory interface with the Cairo or Pango class that implements
 * it, so callers see interfaces only. The one state is the resources pointer, handed to render
 * contexts and text layouts; pens, brushes, matrices, paths, bitmaps and text effects are made
 * without it. The factory keeps no record of what it made.
 */
#include "ui/render/cairo_bitmap.h"
#include "ui/render/cairo_brush.h"
#include "ui/render/cairo_matrix.h"
#include "ui/render/cairo_path.h"
#include "ui/render/cairo_pen.h"
#include "ui/render/render_context_cairo.h"
#include "ui/render/render_factory.h"
#include "ui/render/text_effect_pango.h"
#include "ui/render/text_layout_pango.h"

namespace ui {

namespace {

class RenderFactory_Cairo : public IRenderFactory {
 public:
  explicit RenderFactory_Cairo(IRenderResources* resources) : resources_(resources) {}

  std::unique_ptr<IPen> CreatePen(UiColor color, int width) override {
    return std::make_unique<Pen_Cairo>(color, width);
  }
  std::unique_ptr<IBrush> CreateBitmapBrush(cairo_surface_t* surface) override {
    return std::make_unique<Brush_Cairo>(surface);
  }
  std::unique_ptr<IBrush> CreateSolidBrush(UiColor color) override {
    // The argument's type picks the constructor: a colour here, a surface pointer in
    // CreateBitmapBrush.
    return std::make_unique<Brush_Cairo>(color);
  }
  std::unique_ptr<IMatrix> CreateMatrix() override { return std::make_unique<Matrix_Cairo>(); }
  std::unique_ptr<IPath> CreatePath() override { return std::make_unique<Path_Cairo>(); }
  std::unique_ptr<IBitmap> CreateBitmap() override { return std::make_unique<CairoBitmap>(); }
  std::unique_ptr<IRenderContext> CreateRenderContext() override {
    return std::make_unique<RenderContext_Cairo>(resources_);
  }
  std::unique_ptr<ITextEffect> CreateTextEffect() override {
    return std::make_unique<TextEffect_Pango>();
  }
  std::unique_ptr<ITextLayout> CreateTextLayout() override {
    return CreatePangoTextLayout(resources_);
  }

 private:
  // Borrowed, never deleted here; contexts store the same pointer and still need it once the
  // factory is gone.
  IRenderResources* resources_;
};

}  // namespace

std::unique_ptr<IRenderFactory> CreateRenderFactory(IRenderResources* resources) {
  return std::make_unique<RenderFactory_Cairo>(resources);
}

}  // namespace ui
