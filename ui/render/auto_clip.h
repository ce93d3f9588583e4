#pragma once

// Clips a render context for the length of a scope. Scopes must end in reverse order of their
// creation (clips nest); debug builds check it.

#include "base/weak_callback.h"
#include "ui/render/render_context.h"

namespace ui {

class AutoClip : public base::SupportWeakCallback {
 public:
  AutoClip(IRenderContext* context, const UiRect& rect, bool active = true);
  AutoClip(IRenderContext* context, const UiRect& rect, int ellipse_width, int ellipse_height,
           bool active = true);
  ~AutoClip() override;
  AutoClip(const AutoClip&) = delete;
  AutoClip& operator=(const AutoClip&) = delete;

 private:
  IRenderContext* context_;
  bool active_;
  int depth_ = 0;
};

}  // namespace ui
