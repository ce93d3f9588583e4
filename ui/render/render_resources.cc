/*
 * Looks up a font without adding missing ids; the pointer stays valid while the table lives.
 */
#include "ui/render/render_resources.h"

namespace ui {

const RenderFont* BasicRenderResources::GetFont(const std::wstring& font_id) {
  auto it = fonts_.find(font_id);
  return it == fonts_.end() ? nullptr : &it->second;
}

}  // namespace ui
