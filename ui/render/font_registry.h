#pragma once

// Fonts that ship with the launcher rather than with the system: registered for this process
// only, then found by family name like any installed font.

#include <string>

namespace ui {

// Adds the font file (TrueType, OpenType or a collection) at the UTF-8 `path` to this process's
// fonts and lets Pango see it. False when the file is missing or not a font.
bool RegisterFontFile(const std::string& path);

}  // namespace ui
