#pragma once

#include <cairo.h>

#include <cstddef>
#include <list>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui/render/render_types.h"

namespace ui {

// The pattern that draws `source` of `image` into `dest`: only that part of the image is sampled
// (a subsurface padded at its edges, so filtering never bleeds the neighbouring pieces in), with
// the good filter when the sizes differ. Owned by the caller (cairo_pattern_destroy).
cairo_pattern_t* CreatePiecePattern(cairo_surface_t* image, const UiRect& source,
                                    const UiRect& dest);

// Scaled pieces of skin images kept for the next frame. Sampling a piece with a filter is the
// larger part of a full repaint of a skinned window; drawing a piece already scaled is a plain
// copy. A piece is kept only once it is drawn at the same size a second time, so a one-off
// drawing (a window shown once, a resize in progress) costs nothing extra.
//
// A piece drawn for an owner (the render context of a window, or of a control's layer) leaves
// with the last of its owners: a closed window takes its scaled pieces, and the decoded images
// they hold, with it. Pieces without an owner stay until the budget pushes them out.
//
// Contract: an image handed in never changes after it is first drawn (the skin's images from the
// image cache). Each kept piece holds a reference to its image, so an image address cannot be
// reused by another image while a piece of it is kept.
// Thread: one cache per thread (ForThisThread); a cache is used by its own thread only.
class ScaledPieceCache {
 public:
  // All kept pieces together stay below this, the least recently drawn going first.
  static constexpr std::size_t kMaxBytes = 16u << 20;
  // A larger piece, or a piece of a larger image, is never kept: one piece must not push out all
  // the others. The images pieces hold count once each towards kMaxBytes.
  static constexpr std::size_t kMaxPieceBytes = 4u << 20;

  static ScaledPieceCache& ForThisThread();
  // ForgetOwner on this thread's cache, if the thread has one (none is made for it; safe while
  // the thread's cache is being destroyed or already gone).
  static void ForgetOwnerOnThisThread(const void* owner);

  ScaledPieceCache() = default;
  ~ScaledPieceCache();
  ScaledPieceCache(const ScaledPieceCache&) = delete;
  ScaledPieceCache& operator=(const ScaledPieceCache&) = delete;

  // `source` of `image` scaled to `width` x `height` by CreatePiecePattern, as a direct fill of
  // the piece samples it; null when it is not kept (first sight, too large, or the surface could
  // not be made). Borrowed: valid until the next call. A non-null `owner` becomes one of the
  // piece's owners.
  cairo_surface_t* Find(cairo_surface_t* image, const UiRect& source, int width, int height,
                        const void* owner = nullptr);
  // `owner` draws no more: the pieces only it drew are let go.
  void ForgetOwner(const void* owner);

  std::size_t bytes() const { return bytes_; }
  std::size_t size() const { return pieces_.size(); }
  void Clear();

 private:
  struct Key {
    cairo_surface_t* image;
    UiRect source;
    int width;
    int height;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  struct Piece {
    Key key;
    cairo_surface_t* scaled;
    std::size_t bytes;
    // Who drew it; a piece never drawn for an owner has none and is never forgotten.
    std::vector<const void*> owners;
  };
  using Order = std::list<Piece>;  // most recently drawn first

  void Evict(Order::iterator it);
  static std::size_t ImageBytes(cairo_surface_t* image);

  Order order_;
  std::unordered_map<Key, Order::iterator, KeyHash> pieces_;
  // The images kept pieces hold, with their number of pieces.
  std::unordered_map<cairo_surface_t*, int> images_;
  // Pieces drawn once, not kept yet. Only addresses are held, so a key may outlive its image; at
  // worst a piece is then kept one drawing early.
  std::unordered_set<Key, KeyHash> seen_;
  std::size_t bytes_ = 0;
};

}  // namespace ui
