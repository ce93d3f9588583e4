#pragma once

#include "ui/core/box.h"

namespace ui {

// The box a window wraps its skin's root in when the shadow is attached: its padding is the
// shadow margin and its background the shadow image, which it repaints only when the damage
// reaches into that margin. UI thread only.
class ShadowBox : public Box {
 public:
  void Paint(IRenderContext* rc, const UiRect& paintRect) override;
};

}  // namespace ui
