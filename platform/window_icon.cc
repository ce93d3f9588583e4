#include "platform/window_icon.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstddef>
#include <mutex>
#include <utility>

#include "base/logging.h"
#include "platform/x11/window_record.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace {

// Beyond this edge an icon would only make the property (and every reader's copy) large.
constexpr int kMaxIconEdge = 512;

std::mutex& ApplicationIconLock() {
  static std::mutex lock;
  return lock;
}

std::vector<IconPixmap>& ApplicationIconPixmaps() {
  static std::vector<IconPixmap> icons;
  return icons;
}

bool WriteIcon(x11::XConnection* connection, ::Window window,
               const std::vector<IconPixmap>& icons) {
  Display* display = connection->display();
  const Atom property = connection->GetAtom("_NET_WM_ICON");
  x11::ScopedErrorTrap trap(display);
  if (icons.empty()) {
    XDeleteProperty(display, window, property);
    return !trap.Failed();
  }
  // Format 32 means C longs to Xlib, whatever their width: width, height, then the pixels of
  // each size in turn.
  std::vector<unsigned long> data;
  for (const IconPixmap& icon : icons) {
    const bool valid = icon.width > 0 && icon.height > 0 && icon.width <= kMaxIconEdge &&
                       icon.height <= kMaxIconEdge &&
                       icon.pixels.size() == static_cast<std::size_t>(icon.width) * icon.height;
    if (!valid) {
      QM_LOG(kWarning, "window icon: a %dx%d size with %zu pixels is left out", icon.width,
             icon.height, icon.pixels.size());
      continue;
    }
    data.push_back(static_cast<unsigned long>(icon.width));
    data.push_back(static_cast<unsigned long>(icon.height));
    data.insert(data.end(), icon.pixels.begin(), icon.pixels.end());
  }
  if (data.empty()) return false;
  XChangeProperty(display, window, property, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data()),
                  static_cast<int>(data.size()));
  return !trap.Failed();
}

}  // namespace

bool SetWindowIcon(WindowHandle window, const std::vector<IconPixmap>& icons) {
  x11::XConnection* connection = x11::Connection();
  if (!connection || !x11::FindRecord(window)) return false;
  return WriteIcon(connection, window, icons);
}

void SetApplicationIcon(std::vector<IconPixmap> icons) {
  std::lock_guard<std::mutex> hold(ApplicationIconLock());
  ApplicationIconPixmaps() = std::move(icons);
}

std::vector<IconPixmap> ApplicationIcon() {
  std::lock_guard<std::mutex> hold(ApplicationIconLock());
  return ApplicationIconPixmaps();
}

namespace x11 {

void ApplyApplicationIcon(XConnection* connection, ::Window window) {
  // Written under the lock: a copy per window would be the largest thing a new window costs.
  std::lock_guard<std::mutex> hold(ApplicationIconLock());
  const std::vector<IconPixmap>& icons = ApplicationIconPixmaps();
  if (!icons.empty()) WriteIcon(connection, window, icons);
}

}  // namespace x11

}  // namespace platform
