#include "ui/render/image_cache.h"

namespace ui {

std::shared_ptr<ImageInfo> ImageCache::GetImage(const std::wstring& path) {
  auto it = images_.find(path);
  if (it != images_.end()) {
    if (std::shared_ptr<ImageInfo> image = it->second.lock()) return image;
    images_.erase(it);
  }
  std::string bytes;
  if (path.empty() || !reader_ || !reader_(path, &bytes)) return nullptr;
  std::shared_ptr<ImageInfo> image = DecodeBitmapFrames(bytes, path);
  if (!image) return nullptr;
  image->cached = true;
  images_[path] = image;
  return image;
}

}  // namespace ui
