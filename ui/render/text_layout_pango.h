#pragma once

#include <memory>

#include "ui/render/render_resources.h"
#include "ui/render/text_layout.h"

namespace ui {

// The Pango text layout behind ITextLayout. `resources` resolves font ids and must outlive it.
std::unique_ptr<ITextLayout> CreatePangoTextLayout(IRenderResources* resources);

}  // namespace ui
