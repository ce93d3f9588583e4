#include "platform/native_window_seam.h"

#include <algorithm>

namespace platform {

Rect Rect::Union(const Rect& other) const {
  if (other.IsEmpty()) return *this;
  if (IsEmpty()) return other;
  return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
          std::max(bottom, other.bottom)};
}

Rect Rect::Intersect(const Rect& other) const {
  Rect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
         std::min(bottom, other.bottom)};
  return r.IsEmpty() ? Rect{} : r;
}

}  // namespace platform
