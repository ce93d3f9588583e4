#include "ui/render/font_registry.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

namespace ui {

bool RegisterFontFile(const std::string& path) {
  if (path.empty()) return false;
  // fontconfig accepts any existing file here; make sure it really holds a font.
  int faces = 0;
  FcPattern* probe =
      FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &faces);
  if (!probe) return false;
  FcPatternDestroy(probe);
  FcConfig* config = FcConfigGetCurrent();
  if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) return false;
  PangoFontMap* map = pango_cairo_font_map_get_default();
  if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
  return true;
}

}  // namespace ui
