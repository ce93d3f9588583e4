/*
 * Scales pieces of images once and hands the results out again, within a byte budget. Find answers
 * from the index, notes a first request and returns null, or on the second renders the piece
 * through CreatePiecePattern and stores it at the front of the list, evicting from the tail to
 * make room. Every kept piece leaves through Evict, which keeps list, index, image counts and byte
 * total in step.
 */
#include "ui/render/scaled_piece_cache.h"

#include <algorithm>
#include <functional>

namespace ui {

namespace {

// Pieces seen once are forgotten in one go past this many, so the set cannot grow without bound
// while a window is resized through many sizes.
constexpr std::size_t kMaxSeen = 4096;

// This thread's cache once made, until it is destroyed (a thread's render contexts may outlive
// its thread-local cache at the thread's end).
thread_local ScaledPieceCache* current_cache = nullptr;

void AddOwner(std::vector<const void*>& owners, const void* owner) {
  if (owner && std::find(owners.begin(), owners.end(), owner) == owners.end()) {
    owners.push_back(owner);
  }
}

}  // namespace

cairo_pattern_t* CreatePiecePattern(cairo_surface_t* image, const UiRect& source,
                                    const UiRect& dest) {
  cairo_surface_t* sub = cairo_surface_create_for_rectangle(image, source.left, source.top,
                                                            source.Width(), source.Height());
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(sub);
  cairo_surface_destroy(sub);  // the pattern holds it
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  const bool same_size = dest.Width() == source.Width() && dest.Height() == source.Height();
  cairo_pattern_set_filter(pattern, same_size ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  cairo_matrix_t m;
  // A pattern matrix maps destination to source, so the scale is source over destination, and the
  // translation added next applies first. With a source 10 wide and a destination 20 wide at left
  // 100, x = 110 becomes 10, then 5 within the subsurface. The destination's width and height are
  // divisors and must not be 0.
  cairo_matrix_init_scale(&m, double(source.Width()) / dest.Width(),
                          double(source.Height()) / dest.Height());
  cairo_matrix_translate(&m, -dest.left, -dest.top);
  cairo_pattern_set_matrix(pattern, &m);
  return pattern;
}

ScaledPieceCache& ScaledPieceCache::ForThisThread() {
  thread_local ScaledPieceCache cache;
  current_cache = &cache;
  return cache;
}

void ScaledPieceCache::ForgetOwnerOnThisThread(const void* owner) {
  if (current_cache) current_cache->ForgetOwner(owner);
}

ScaledPieceCache::~ScaledPieceCache() {
  // Reset before the pieces go, so a later ForgetOwnerOnThisThread finds no cache. The test leaves
  // the pointer alone when another cache object is destroyed.
  if (current_cache == this) current_cache = nullptr;
  Clear();
}

void ScaledPieceCache::ForgetOwner(const void* owner) {
  if (!owner) return;
  for (auto it = order_.begin(); it != order_.end();) {
    auto& owners = it->owners;
    const auto found = std::find(owners.begin(), owners.end(), owner);
    if (found == owners.end()) {
      ++it;
      continue;
    }
    owners.erase(found);
    if (owners.empty()) {
      // The iterator steps on before Evict erases its node; the list's other iterators stay valid.
      Evict(it++);
    } else {
      ++it;
    }
  }
}

std::size_t ScaledPieceCache::KeyHash::operator()(const Key& k) const {
  std::size_t h = std::hash<const void*>()(k.image);
  for (int v : {k.source.left, k.source.top, k.source.right, k.source.bottom, k.width, k.height}) {
    h = h * 1000003u ^ std::hash<int>()(v);
  }
  return h;
}

void ScaledPieceCache::Clear() {
  while (!order_.empty()) Evict(order_.begin());
  seen_.clear();
}

std::size_t ScaledPieceCache::ImageBytes(cairo_surface_t* image) {
  return static_cast<std::size_t>(cairo_image_surface_get_stride(image)) *
         static_cast<std::size_t>(cairo_image_surface_get_height(image));
}

void ScaledPieceCache::Evict(Order::iterator it) {
  pieces_.erase(it->key);
  bytes_ -= it->bytes;
  // With two pieces of one image kept, the first eviction lowers the count to 1 and the image's
  // bytes stay counted; the second takes them off. The image is measured here, before its
  // reference is dropped below.
  if (auto image = images_.find(it->key.image); image != images_.end() && --image->second == 0) {
    bytes_ -= ImageBytes(it->key.image);
    images_.erase(image);
  }
  cairo_surface_destroy(it->scaled);
  cairo_surface_destroy(it->key.image);
  order_.erase(it);
}

cairo_surface_t* ScaledPieceCache::Find(cairo_surface_t* image, const UiRect& source, int width,
                                        int height, const void* owner) {
  if (!image || cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE || width <= 0 ||
      height <= 0 || source.IsEmpty()) {
    return nullptr;
  }
  const Key key{image, source, width, height};
  if (auto found = pieces_.find(key); found != pieces_.end()) {
    // Splicing moves the node itself, so the iterator held in the index stays valid.
    order_.splice(order_.begin(), order_, found->second);
    AddOwner(found->second->owners, owner);
    return found->second->scaled;
  }
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  // Tested before the piece is noted as seen, so oversized ones take no place there. A 1024 x 1024
  // piece is exactly 4 MiB and still passes.
  if (bytes > kMaxPieceBytes || ImageBytes(image) > kMaxPieceBytes) return nullptr;
  if (seen_.size() >= kMaxSeen) seen_.clear();
  if (seen_.insert(key).second) return nullptr;  // first sight: drawn directly
  // Once evicted, the piece must again be asked for twice before it is kept.
  seen_.erase(key);

  cairo_surface_t* scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(scaled) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(scaled);
    return nullptr;
  }
  // The pattern a direct fill uses, with the destination at the origin.
  cairo_pattern_t* pattern = CreatePiecePattern(image, source, {0, 0, width, height});
  cairo_t* cr = cairo_create(scaled);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source(cr, pattern);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_pattern_destroy(pattern);
  cairo_surface_flush(scaled);

  // The image counts with its first kept piece (an eviction may make this piece its first again).
  auto needed = [&] { return bytes + (images_.count(image) ? 0 : ImageBytes(image)); };
  while (!order_.empty() && bytes_ + needed() > kMaxBytes) Evict(std::prev(order_.end()));
  // Added before the image count rises, or the image's own bytes would be missed. Piece and image
  // are at most 4 MiB each, so an emptied cache has room for both.
  bytes_ += needed();
  ++images_[image];
  // The node takes over the scaled surface and a new reference to the image; Evict releases both.
  order_.push_front({{cairo_surface_reference(image), source, width, height}, scaled, bytes, {}});
  AddOwner(order_.front().owners, owner);
  pieces_.emplace(order_.front().key, order_.begin());
  return scaled;
}

}  // namespace ui
