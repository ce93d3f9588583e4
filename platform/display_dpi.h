#pragma once

// The resolution the desktop asks UI text and images to be drawn at.
namespace platform {

inline constexpr int kDefaultDpi = 96;

// QM_DPI from the environment when it holds a number from 48 to 960 (tests and users pin the
// scale this way); else the X resource Xft.dpi of this thread's display; else 96 (no display,
// or the resource is missing or not a number).
int ReadDisplayDpi();

}  // namespace platform
