#pragma once

// The process-wide cache of decoded images, keyed by path: every control that shows the same
// file shares one ImageInfo. The cache holds only weak entries; when the last holder lets an
// image go, its entry leaves the cache, and the next request decodes the file again.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ui/render/image_decoder.h"
#include "ui/render/image_info.h"

namespace ui {

// Order of the cache: a shorter key sorts first; keys of equal length are compared from their
// last character backwards (paths of one folder differ near the end, so this decides early).
struct ImageCacheKeyLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const;
};

class ImageCache {
 public:
  // Reads a file's bytes (the resource package or a folder); false when it does not exist.
  using Reader = std::function<bool(const std::wstring& path, std::string* bytes)>;
  // Turns a path into the key it is stored under (e.g. the package's entry name); GetImage and
  // FindImage both go through it, so an image stored by one is found by the other.
  using KeyFunction = std::function<std::wstring(const std::wstring& path)>;

  explicit ImageCache(Reader reader, KeyFunction key = nullptr);
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  // The image of `path`, decoded on first use; null when it cannot be read or decoded.
  std::shared_ptr<ImageInfo> GetImage(const std::wstring& path);
  // Reads the file of `path` now and decodes it on the decoding thread, for a GetImage soon
  // after (a window's first paint); nothing when it is cached or under way already.
  void Prefetch(const std::wstring& path);
  // The image of `path` when someone still holds it; never decodes.
  std::shared_ptr<ImageInfo> FindImage(const std::wstring& path) const;
  std::wstring KeyOf(const std::wstring& path) const { return key_ ? key_(path) : path; }
  // Hands back the pixels of the large still images held (ImageInfo::ReleasePixels): for a UI
  // at rest. The next draw of one decodes it again.
  void ReleaseIdlePixels();
  // Forgets every entry and every prefetch (images in use stay alive with their users).
  void Clear();
  size_t size() const { return entries_->size(); }

 private:
  using Entries = std::map<std::wstring, std::weak_ptr<ImageInfo>, ImageCacheKeyLess>;

  Reader reader_;
  KeyFunction key_;
  // Shared with the deleters of the images handed out, which erase their entry; an image that
  // outlives the cache finds the map gone and only frees itself.
  std::shared_ptr<Entries> entries_;
  // Prefetched images not yet asked for, by key.
  std::map<std::wstring, std::shared_ptr<ImageDecoder::Job>> prefetched_;
  // Last: joined before the jobs above go.
  ImageDecoder decoder_;
};

}  // namespace ui
