#pragma once

// The process-wide cache of decoded images, keyed by path: every control that shows the same
// file shares one ImageInfo, which lives while any control (or nobody but the cache's weak
// entry) refers to it.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ui/render/image_info.h"

namespace ui {

class ImageCache {
 public:
  // Reads a file's bytes (the resource package or a folder); false when it does not exist.
  using Reader = std::function<bool(const std::wstring& path, std::string* bytes)>;

  explicit ImageCache(Reader reader) : reader_(std::move(reader)) {}

  // The image of `path`, decoded on first use; null when it cannot be read or decoded.
  std::shared_ptr<ImageInfo> GetImage(const std::wstring& path);
  // Forgets every entry (images in use stay alive with their users).
  void Clear() { images_.clear(); }

 private:
  Reader reader_;
  std::map<std::wstring, std::weak_ptr<ImageInfo>> images_;
};

}  // namespace ui
