#pragma once

// Test-only: the pixels of a window's own drawable (XGetImage), and a PNG of them for a reviewer.
// A grab of the root window would lose a 32-bit window's alpha where no compositor blends it.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/window_system.h"
#include "platform/window_types.h"
#include "platform/x11/x_connection.h"

namespace platform_testing {

// Premultiplied ARGB pixels as the window holds them (alpha 255 for a 24-bit window).
struct WindowSnapshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  static int Alpha(std::uint32_t p) { return static_cast<int>(p >> 24); }
  static int Red(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
  static int Green(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
  static int Blue(std::uint32_t p) { return static_cast<int>(p & 0xFF); }
};

inline bool CaptureWindow(platform::WindowHandle window, WindowSnapshot* out) {
  auto* connection = platform::x11::XConnection::ForCurrentThread();
  if (!connection) return false;
  // A present returns before the server has its pixels: a picture shows this thread's presents
  // only once the server has carried them out.
  platform::FinishPresents();
  Display* display = connection->display();
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return false;
  out->width = attributes.width;
  out->height = attributes.height;
  out->pixels.resize(static_cast<size_t>(out->width) * out->height);
  const bool has_alpha = attributes.depth == 32;
  for (int y = 0; y < out->height; ++y) {
    for (int x = 0; x < out->width; ++x) {
      std::uint32_t p = static_cast<std::uint32_t>(XGetPixel(image, x, y));
      out->pixels[static_cast<size_t>(y) * out->width + x] = has_alpha ? p : (p | 0xFF000000u);
    }
  }
  XDestroyImage(image);
  return true;
}

// How a PNG shows the window's alpha.
enum class PngAlpha {
  // Straight alpha: the window as a compositing desktop blends it over what lies below.
  kBlended,
  // Opaque: what an X server without a compositor shows, the premultiplied colour as it stands
  // (a translucent pixel darkened toward black).
  kUnblended,
};

// Writes the snapshot as a PNG, creating the folder; false on failure.
inline bool WritePng(const WindowSnapshot& snapshot, const std::string& path,
                     PngAlpha alpha_mode = PngAlpha::kBlended) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, snapshot.width, snapshot.height);
  if (!pixbuf) return false;
  guchar* data = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < snapshot.height; ++y) {
    for (int x = 0; x < snapshot.width; ++x) {
      const std::uint32_t p = snapshot.At(x, y);
      const int a = alpha_mode == PngAlpha::kBlended ? WindowSnapshot::Alpha(p) : 255;
      auto straight = [a](int c) { return a ? std::min(255, (c * 255 + a / 2) / a) : 0; };
      guchar* out = data + y * stride + x * 4;
      out[0] = static_cast<guchar>(straight(WindowSnapshot::Red(p)));
      out[1] = static_cast<guchar>(straight(WindowSnapshot::Green(p)));
      out[2] = static_cast<guchar>(straight(WindowSnapshot::Blue(p)));
      out[3] = static_cast<guchar>(a);
    }
  }
  const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved != FALSE;
}

// Captures |window| into |out| and keeps it as the PNG |path| for a reviewer; false when the
// capture failed (a PNG that could not be written leaves the capture good).
inline bool CaptureWindowAs(platform::WindowHandle window, const std::string& path,
                            WindowSnapshot* out) {
  if (!CaptureWindow(window, out)) return false;
  WritePng(*out, path);
  return true;
}

// The folder a suite keeps its screenshots in: build/test-output/<suite>/.
inline std::string ScreenshotFolder(const std::string& suite) {
  return std::string(QM_BINARY_DIR) + "/test-output/" + suite;
}

}  // namespace platform_testing
