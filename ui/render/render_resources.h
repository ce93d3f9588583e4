#pragma once

// What the drawing layer needs from the UI framework above it: fonts by id and colours by name. The
// framework's global manager implements this; BasicRenderResources is a plain table for tools,
// benchmarks and tests.

#include <map>
#include <string>

#include "ui/render/render_types.h"

namespace ui {

// Families for every script the launcher shows; fontconfig picks each script's face from the
// list (a single family makes it fall back to a face without Arabic shaping).
inline constexpr const char* kDefaultFontFamilies =
    "Noto Sans, Noto Sans CJK JP, Noto Sans Thai, Noto Sans Arabic";

struct RenderFont {
  std::string family;  // UTF-8, may be a comma-separated list; empty = kDefaultFontFamilies
  int size_px = 12;    // absolute size in pixels (the font height)
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
};

class IRenderResources {
 public:
  virtual ~IRenderResources() = default;
  // The font of that id, or null when there is none (text then draws nothing).
  virtual const RenderFont* GetFont(const std::wstring& font_id) = 0;
  // The colour of that name; a name not known yet is remembered as 0 (transparent).
  virtual UiColor GetNamedColor(const std::wstring& name) = 0;
};

class BasicRenderResources : public IRenderResources {
 public:
  void AddFont(const std::wstring& id, const RenderFont& font) { fonts_[id] = font; }
  void SetColor(const std::wstring& name, UiColor color) { colors_[name] = color; }
  bool HasColor(const std::wstring& name) const { return colors_.count(name) != 0; }

  const RenderFont* GetFont(const std::wstring& font_id) override;
  UiColor GetNamedColor(const std::wstring& name) override { return colors_[name]; }

 private:
  std::map<std::wstring, RenderFont> fonts_;
  std::map<std::wstring, UiColor> colors_;
};

}  // namespace ui
