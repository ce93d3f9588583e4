// Putting a window's pixels on screen, and window shapes.

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/window_system.h"
#include "platform/x11/window_record.h"
#include "platform/x11/x_connection.h"

namespace platform {

using x11::CurrentThreadWindows;
using x11::FindRecord;
using x11::ScopedErrorTrap;
using x11::WindowRecord;
using x11::XConnection;

namespace {

constexpr int kBytesPerPixel = 4;

// c * alpha / 255, rounded, for each of the four premultiplied channels: scaling every channel
// keeps the pixel premultiplied.
inline std::uint32_t ScalePixel(std::uint32_t pixel, std::uint32_t alpha) {
  auto scale = [alpha](std::uint32_t c) {
    const std::uint32_t t = c * alpha + 128;
    return (t + (t >> 8)) >> 8;
  };
  return (scale(pixel >> 24) << 24) | (scale((pixel >> 16) & 0xFF) << 16) |
         (scale((pixel >> 8) & 0xFF) << 8) | scale(pixel & 0xFF);
}

void CopyRows(const PixelView& image, const Rect& rect, std::uint8_t alpha, std::uint32_t* out,
              int out_stride_pixels, int out_x, int out_y) {
  for (int y = rect.top; y < rect.bottom; ++y) {
    const auto* src =
        reinterpret_cast<const std::uint32_t*>(image.data + static_cast<size_t>(y) * image.stride) +
        rect.left;
    std::uint32_t* dst =
        out + static_cast<size_t>(out_y + y - rect.top) * out_stride_pixels + out_x;
    if (alpha == 255) {
      std::memcpy(dst, src, static_cast<size_t>(rect.width()) * kBytesPerPixel);
    } else {
      for (int x = 0; x < rect.width(); ++x) dst[x] = ScalePixel(src[x], alpha);
    }
  }
}

bool SharedMemoryOffered(XConnection* connection) {
  x11::ThreadWindows& windows = CurrentThreadWindows();
  if (windows.shm_available < 0) {
    windows.shm_available = XShmQueryExtension(connection->display()) ? 1 : 0;
  }
  return windows.shm_allowed && windows.shm_available == 1;
}

// The thread's shared segment, at least |bytes| large (a new segment is free at once: the server
// reads the old one through its own attachment); false when shared memory fails here (for
// example a server on another machine), which turns it off for the thread.
bool EnsurePresentBuffer(XConnection* connection, size_t bytes) {
  x11::SharedPresentBuffer& buffer = CurrentThreadWindows().present_buffer;
  if (buffer.bytes >= bytes) return true;
  x11::ReleasePresentBuffer(/*server_alive=*/true);
  XShmSegmentInfo& segment = buffer.segment;
  segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (segment.shmid < 0) return false;
  segment.shmaddr = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  // Marked for removal now: the segment goes away with its last user, even after a crash.
  shmctl(segment.shmid, IPC_RMID, nullptr);
  if (reinterpret_cast<std::intptr_t>(segment.shmaddr) == -1) {  // shmat's failure value
    segment = XShmSegmentInfo{};
    return false;
  }
  segment.readOnly = False;
  Display* display = connection->display();
  bool attached;
  {
    ScopedErrorTrap trap(display);
    attached = XShmAttach(display, &segment) && !trap.Failed();
  }
  if (!attached) {
    x11::ReleasePresentBuffer(/*server_alive=*/false);
    return false;
  }
  buffer.bytes = bytes;
  ++CurrentThreadWindows().present_stats.shared_memory_segments;
  return true;
}

// Whether request |serial| lies behind the last one the server is known to have carried out.
bool CarriedOut(Display* display, unsigned long serial) {
  // Serials are compared as a distance, which stays right across their wrap.
  return static_cast<long>(LastKnownRequestProcessed(display) - serial) >= 0;
}

// Returns once the server has read the segment for the last put through it, so that it can be
// written again. The put asked for a completion event: usually the loop has read it (or one of
// the server's later replies) long before the next frame, and nothing is waited for. Otherwise
// what has arrived is read without blocking, and only then does the thread wait for the server.
// An error instead of the completion (a window destroyed by another client) carries the serial
// as well.
void WaitUntilSegmentRead(Display* display, x11::SharedPresentBuffer& buffer) {
  if (buffer.unread_serial == 0) return;
  if (!CarriedOut(display, buffer.unread_serial)) {
    XEventsQueued(display, QueuedAfterReading);
    if (!CarriedOut(display, buffer.unread_serial)) {
      XSync(display, False);
      ++CurrentThreadWindows().present_stats.shared_memory_waits;
    }
  }
  buffer.unread_serial = 0;
}

}  // namespace

namespace x11 {

SharedPresentBuffer::~SharedPresentBuffer() {
  if (segment.shmaddr) shmdt(segment.shmaddr);
}

void ReleasePresentBuffer(bool server_alive) {
  SharedPresentBuffer& buffer = CurrentThreadWindows().present_buffer;
  if (buffer.bytes > 0 && server_alive) {
    // Carried out in order behind the puts that still read the segment. Our own detach below
    // leaves the server's attachment, and with it the pixels, in place until then.
    if (XConnection* connection = Connection()) XShmDetach(connection->display(), &buffer.segment);
  }
  if (buffer.segment.shmaddr) shmdt(buffer.segment.shmaddr);
  buffer.segment = XShmSegmentInfo{};
  buffer.bytes = 0;
  buffer.unread_serial = 0;
  buffer.resident = false;
}

void PreparePresentBuffer(WindowRecord* record) {
  XConnection* connection = Connection();
  if (!record || !connection || !SharedMemoryOffered(connection)) return;
  const size_t bytes =
      static_cast<size_t>(record->rect.width()) * record->rect.height() * kBytesPerPixel;
  if (bytes == 0) return;
  if (!EnsurePresentBuffer(connection, bytes)) CurrentThreadWindows().shm_available = 0;
}

}  // namespace x11

bool PresentPixels(WindowHandle window, const PixelView& image, const Rect& rect,
                   std::uint8_t constant_alpha) {
  WindowRecord* record = FindRecord(window);
  XConnection* connection = x11::Connection();
  if (!record || !connection || !image.data || image.stride < image.width * kBytesPerPixel) {
    return false;
  }
  const Rect client{0, 0, record->rect.width(), record->rect.height()};
  const Rect area = rect.Intersect(Rect{0, 0, image.width, image.height}).Intersect(client);
  if (area.IsEmpty()) return true;
  Display* display = connection->display();
  x11::ThreadWindows& windows = CurrentThreadWindows();
  ++windows.present_stats.presents;
  // The default GC's depth is the root's; a window of another depth needs its own.
  GC gc = XCreateGC(display, window, 0, nullptr);
  bool ok = false;
  if (SharedMemoryOffered(connection)) {
    // The damage alone, its rows packed from the segment's start: a small damage touches only
    // the segment's first pages.
    x11::SharedPresentBuffer& buffer = windows.present_buffer;
    XImage* shared = XShmCreateImage(
        display, record->visual, static_cast<unsigned>(record->depth), ZPixmap, nullptr,
        &buffer.segment, static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()));
    if (shared && shared->bits_per_pixel == kBytesPerPixel * 8 &&
        EnsurePresentBuffer(connection,
                            static_cast<size_t>(shared->bytes_per_line) * shared->height)) {
      // The last put (of any window of the thread) may still be waiting for the server.
      WaitUntilSegmentRead(display, buffer);
      shared->data = buffer.segment.shmaddr;
      buffer.resident = true;
      CopyRows(image, area, constant_alpha, reinterpret_cast<std::uint32_t*>(shared->data),
               shared->bytes_per_line / kBytesPerPixel, 0, 0);
      // The server reads the segment when it carries the request out, after this returns; the
      // completion event it sends then tells the next present that it may write the segment.
      // (An error would reach the connection's logging handler; no trap here, each would cost
      // a round trip.)
      XShmPutImage(display, window, gc, shared, 0, 0, area.left, area.top,
                   static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()), True);
      buffer.unread_serial = NextRequest(display) - 1;
      XFlush(display);
      ok = true;
      ++windows.present_stats.shared_memory_presents;
    } else {
      windows.shm_available = 0;
    }
    if (shared) {
      // The pixels belong to the segment, not to the image.
      shared->data = nullptr;
      XDestroyImage(shared);
    }
  }
  if (!ok) {
    const auto* source = reinterpret_cast<const std::uint32_t*>(image.data);
    int stride = image.stride;
    int src_x = area.left;
    int src_y = area.top;
    int width = image.width;
    int height = image.height;
    if (constant_alpha != 255) {
      record->scratch.resize(static_cast<size_t>(area.width()) * area.height());
      CopyRows(image, area, constant_alpha, record->scratch.data(), area.width(), 0, 0);
      source = record->scratch.data();
      stride = area.width() * kBytesPerPixel;
      src_x = 0;
      src_y = 0;
      width = area.width();
      height = area.height();
    }
    XImage* ximage =
        XCreateImage(display, record->visual, static_cast<unsigned>(record->depth), ZPixmap, 0,
                     reinterpret_cast<char*>(const_cast<std::uint32_t*>(source)),
                     static_cast<unsigned>(width), static_cast<unsigned>(height), 32, stride);
    if (ximage) {
      // Xlib copies the pixels into its request buffer; the flush sends them on.
      XPutImage(display, window, gc, ximage, src_x, src_y, area.left, area.top,
                static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()));
      XFlush(display);
      ok = true;
      // The pixels belong to the caller (or the scratch buffer), not to the image.
      ximage->data = nullptr;
      XDestroyImage(ximage);
      windows.present_stats.bytes_sent +=
          static_cast<std::uint64_t>(area.width()) * area.height() * kBytesPerPixel;
    }
  }
  XFreeGC(display, gc);
  return ok;
}

void FinishPresents() {
  XConnection* connection = x11::Connection();
  if (!connection) return;
  XSync(connection->display(), False);
  CurrentThreadWindows().present_buffer.unread_serial = 0;
}

void ReleasePresentPages() {
  XConnection* connection = x11::Connection();
  x11::ThreadWindows& windows = CurrentThreadWindows();
  x11::SharedPresentBuffer& buffer = windows.present_buffer;
  if (!connection || buffer.bytes == 0 || !buffer.resident) return;
  // The last put's pixels would go with its pages while the server may still be reading them.
  WaitUntilSegmentRead(connection->display(), buffer);
  // A shared segment's pages belong to its memory object, not to the mapping: removed from the
  // object they leave this process and the server alike, and come back as zeros.
  if (madvise(buffer.segment.shmaddr, buffer.bytes, MADV_REMOVE) != 0) return;
  buffer.resident = false;
  ++windows.present_stats.shared_memory_releases;
}

PresentStats GetPresentStats() { return CurrentThreadWindows().present_stats; }

void SetSharedMemoryPresentAllowed(bool allowed) { CurrentThreadWindows().shm_allowed = allowed; }

bool SetWindowRegion(WindowHandle window, const std::vector<Rect>& rects) {
  WindowRecord* record = FindRecord(window);
  XConnection* connection = x11::Connection();
  if (!record || !connection) return false;
  Display* display = connection->display();
  x11::ThreadWindows& windows = CurrentThreadWindows();
  if (windows.shape_available < 0) {
    int event_base = 0;
    int error_base = 0;
    windows.shape_available = XShapeQueryExtension(display, &event_base, &error_base) ? 1 : 0;
  }
  if (windows.shape_available != 1) return false;
  ScopedErrorTrap trap(display);
  if (rects.empty()) {
    XShapeCombineMask(display, window, ShapeBounding, 0, 0, None, ShapeSet);
  } else {
    std::vector<XRectangle> shape;
    shape.reserve(rects.size());
    for (const Rect& r : rects) {
      if (r.IsEmpty()) continue;
      shape.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                                 static_cast<unsigned short>(r.width()),
                                 static_cast<unsigned short>(r.height())});
    }
    XShapeCombineRectangles(display, window, ShapeBounding, 0, 0, shape.data(),
                            static_cast<int>(shape.size()), ShapeSet, Unsorted);
  }
  return !trap.Failed();
}

std::vector<Rect> MakeRoundRectRegion(const Rect& bounds, int ellipse_width, int ellipse_height) {
  std::vector<Rect> rects;
  if (bounds.IsEmpty()) return rects;
  const double rx = std::min(ellipse_width, bounds.width()) / 2.0;
  const double ry = std::min(ellipse_height, bounds.height()) / 2.0;
  if (rx <= 0 || ry <= 0) return {bounds};
  for (int row = 0; row < bounds.height(); ++row) {
    // Distance of the row's centre from the nearer horizontal edge, measured into the corner.
    const double from_edge = std::min(row, bounds.height() - 1 - row) + 0.5;
    int inset = 0;
    if (from_edge < ry) {
      const double dy = (ry - from_edge) / ry;
      inset = static_cast<int>(std::lround(rx - rx * std::sqrt(std::max(0.0, 1.0 - dy * dy))));
    }
    const Rect line{bounds.left + inset, bounds.top + row, bounds.right - inset,
                    bounds.top + row + 1};
    if (!rects.empty() && rects.back().left == line.left && rects.back().right == line.right &&
        rects.back().bottom == line.top) {
      rects.back().bottom = line.bottom;
    } else if (!line.IsEmpty()) {
      rects.push_back(line);
    }
  }
  return rects;
}

}  // namespace platform
