#pragma once

// A control's image record: its description, the decoded image once loaded and the playback
// position of an animated image; and the drawing of such a record inside a control.

#include <memory>
#include <string>

#include "ui/render/image_cache.h"
#include "ui/render/image_description.h"
#include "ui/render/image_info.h"
#include "ui/render/render_context.h"

namespace ui {

struct ControlImage {
  ImageSpec spec;
  std::shared_ptr<ImageInfo> image;  // null until loaded
  int frame = 0;
  bool playing = false;
  int cycles = 0;

  // Drops the decoded image and the playback position; the description stays.
  void ClearCache() {
    image.reset();
    frame = 0;
    playing = false;
    cycles = 0;
  }
};

// Draws `image` the way a control draws its images: loads it through `cache` when needed (on
// failure the description is reset and false returned); parses `extra` over a copy of the
// description; the destination is `control_rect`, or its dest rectangle moved by the control's
// left and top when all four dest values are set; the source is the whole image when any
// source value is -1; fade_override -1 means the description's fade.
bool DrawControlImage(IRenderContext* rc, ImageCache& cache, ControlImage& image,
                      const UiRect& control_rect, const UiRect& paint_rect,
                      const std::wstring& extra, int fade_override);

}  // namespace ui
