#pragma once

// Fonts that ship with the launcher rather than with the system: registered for this process
// only, then found by family name like any installed font. And the probe that tells whether a
// configured face is installed at all.

#include <string>

namespace ui {

// Adds the font file (TrueType, OpenType or a collection) at the UTF-8 `path` to this process's
// fonts and lets Pango see it. False when the file is missing or not a font.
bool RegisterFontFile(const std::string& path);

// Whether fontconfig has a face of the UTF-8 `family` (not merely a substitute) in that weight
// and slant. An empty family is never available.
bool IsFontFaceAvailable(const std::string& family, bool bold, bool italic);

}  // namespace ui
