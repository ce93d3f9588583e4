#include "ui/render/auto_clip.h"

#include <cassert>

namespace ui {

namespace {
// Live AutoClip scopes on this thread, to catch scopes that end out of order.
thread_local int g_open_clips = 0;
}  // namespace

AutoClip::AutoClip(IRenderContext* context, const UiRect& rect, bool active)
    : context_(context), active_(active && context) {
  if (!active_) return;
  context_->SetClip(rect);
  depth_ = ++g_open_clips;
}

AutoClip::AutoClip(IRenderContext* context, const UiRect& rect, int ellipse_width,
                   int ellipse_height, bool active)
    : context_(context), active_(active && context) {
  if (!active_) return;
  context_->SetRoundClip(rect, ellipse_width, ellipse_height);
  depth_ = ++g_open_clips;
}

AutoClip::~AutoClip() {
  if (!active_) return;
  assert(depth_ == g_open_clips && "AutoClip scopes must end in reverse order");
  --g_open_clips;
  context_->ClearClip();
}

}  // namespace ui
