#include "ui/render/image_cache.h"

namespace ui {

bool ImageCacheKeyLess::operator()(const std::wstring& a, const std::wstring& b) const {
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t i = a.size(); i > 0; --i) {
    if (a[i - 1] != b[i - 1]) return a[i - 1] < b[i - 1];
  }
  return false;
}

ImageCache::ImageCache(Reader reader, KeyFunction key)
    : reader_(std::move(reader)), key_(std::move(key)), entries_(std::make_shared<Entries>()) {}

ImageCache::~ImageCache() = default;

std::shared_ptr<ImageInfo> ImageCache::GetImage(const std::wstring& path) {
  const std::wstring key = KeyOf(path);
  if (std::shared_ptr<ImageInfo> image = FindImage(path)) return image;
  std::unique_ptr<ImageInfo> decoded;
  if (auto it = prefetched_.find(key); it != prefetched_.end()) {
    const std::shared_ptr<ImageDecoder::Job> job = std::move(it->second);
    prefetched_.erase(it);
    decoded = decoder_.Take(job);
  } else {
    std::string bytes;
    if (key.empty() || !reader_ || !reader_(key, &bytes)) return nullptr;
    decoded = DecodeBitmapFrames(bytes, key);
    if (decoded) decoded->KeepSource(std::move(bytes));
  }
  if (!decoded) return nullptr;
  decoded->cached = true;
  std::weak_ptr<Entries> entries = entries_;
  std::shared_ptr<ImageInfo> image(decoded.release(), [entries](ImageInfo* info) {
    // Erase only an entry that still names this image: a later decode of the same path may have
    // taken the key while this one was on its way out.
    if (std::shared_ptr<Entries> map = entries.lock()) {
      auto it = map->find(info->path);
      if (it != map->end() && it->second.expired()) map->erase(it);
    }
    delete info;
  });
  (*entries_)[key] = image;
  return image;
}

std::shared_ptr<ImageInfo> ImageCache::FindImage(const std::wstring& path) const {
  auto it = entries_->find(KeyOf(path));
  if (it == entries_->end()) return nullptr;
  return it->second.lock();
}

void ImageCache::Prefetch(const std::wstring& path) {
  const std::wstring key = KeyOf(path);
  if (key.empty() || !reader_ || prefetched_.count(key) > 0 || FindImage(path)) return;
  std::string bytes;
  if (!reader_(key, &bytes)) return;
  prefetched_[key] = decoder_.Decode(std::move(bytes), key);
}

void ImageCache::ReleaseIdlePixels() {
  for (const auto& [key, entry] : *entries_) {
    if (std::shared_ptr<ImageInfo> image = entry.lock()) image->ReleasePixels();
  }
}

void ImageCache::Clear() {
  entries_->clear();
  // Their bytes may be of a package that is going; a job under way still finishes, unread.
  prefetched_.clear();
  decoder_.Stop();
}

}  // namespace ui
