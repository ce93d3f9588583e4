#include "ui/core/shadow_box.h"

namespace ui {

void ShadowBox::Paint(IRenderContext* rc, const UiRect& paintRect) {
  const UiRect content = GetContentRect();
  // Damage inside the content never needs the shadow redrawn.
  if (paintRect.left >= content.left && paintRect.top >= content.top &&
      paintRect.right <= content.right && paintRect.bottom <= content.bottom) {
    return;
  }
  Box::Paint(rc, paintRect);
}

}  // namespace ui
