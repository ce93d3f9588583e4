#pragma once

// Makes every render object. One factory exists per process (held by the UI framework); each
// object it returns belongs to the caller.

#include <memory>

#include "ui/render/render_context.h"
#include "ui/render/render_objects.h"
#include "ui/render/render_resources.h"
#include "ui/render/text_effect.h"
#include "ui/render/text_layout.h"

namespace ui {

class IRenderFactory {
 public:
  virtual ~IRenderFactory() = default;
  virtual std::unique_ptr<IPen> CreatePen(UiColor color, int width) = 0;
  // Tiled texture from the surface's current pixels (the brush keeps its own copy).
  virtual std::unique_ptr<IBrush> CreateBitmapBrush(cairo_surface_t* surface) = 0;
  virtual std::unique_ptr<IBrush> CreateSolidBrush(UiColor color) = 0;
  virtual std::unique_ptr<IMatrix> CreateMatrix() = 0;
  virtual std::unique_ptr<IPath> CreatePath() = 0;
  virtual std::unique_ptr<IBitmap> CreateBitmap() = 0;
  virtual std::unique_ptr<IRenderContext> CreateRenderContext() = 0;
  virtual std::unique_ptr<ITextEffect> CreateTextEffect() = 0;
  // An editable text layout (empty text, default font); null from a factory that has none.
  virtual std::unique_ptr<ITextLayout> CreateTextLayout() { return nullptr; }
};

// The Cairo/Pango factory. `resources` (fonts, colours, DPI) must outlive every context made.
std::unique_ptr<IRenderFactory> CreateRenderFactory(IRenderResources* resources);

}  // namespace ui
