/*
 * Settles on one resolution by trying sources in turn; a helper returns 0 for "no usable value",
 * which sends ReadDisplayDpi on to the next.
 */
#include "platform/display_dpi.h"

#include <X11/Xresource.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/x11/x_connection.h"

namespace platform {

namespace {

constexpr int kMinDpi = 48;
constexpr int kMaxDpi = 960;

// A whole or fractional number in range, else 0.
int ParseDpi(const char* text) {
  if (!text || !*text) return 0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // The range is checked before rounding: 47.9 is refused though it would round to 48, while 119.5
  // gives 120.
  if (end == text || value < kMinDpi || value > kMaxDpi) return 0;
  return static_cast<int>(std::lround(value));
}

int ReadXftDpi() {
  x11::XConnection* connection = x11::XConnection::ForCurrentThread();
  if (!connection) return 0;
  // Xlib owns this string and read it when the connection opened, so later changes on the server
  // do not show here.
  const char* resources = XResourceManagerString(connection->display());
  if (!resources) return 0;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources);
  if (!database) return 0;
  char* type = nullptr;
  XrmValue value{};
  int dpi = 0;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr && type &&
      std::strcmp(type, "String") == 0) {
    // value.addr points into the database, so it must be parsed before the database is destroyed.
    dpi = ParseDpi(value.addr);
  }
  XrmDestroyDatabase(database);
  return dpi;
}

}  // namespace

int ReadDisplayDpi() {
  if (const int pinned = ParseDpi(std::getenv("QM_DPI"))) return pinned;
  if (const int xft = ReadXftDpi()) return xft;
  return kDefaultDpi;
}

}  // namespace platform
