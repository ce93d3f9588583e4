// The image cache's prefetch: images decoded on its thread are the ones GetImage would have
// decoded, each read once, and whatever a prefetch meets (a missing file, damaged bytes, a
// package that changes before the paint) ends as it would without one. And the pixels a UI at
// rest hands back: only a large still image's, decoded again exactly when next drawn.

#include <cairo.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/resident_pages.h"
#include "ui/render/image_cache.h"
#include "ui/render/image_decoder.h"
#include "ui/render/tests/pixel_util.h"

namespace ui {
namespace {

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// PNG bytes of a w × h image whose pixel (x, y) is `color_at(x, y)` (0xAARRGGBB, premultiplied).
template <typename F>
std::string MakePngOf(int w, int h, F color_at) {
  cairo_surface_t* s = test::MakeImage(w, h, color_at);
  std::string bytes;
  cairo_surface_write_to_png_stream(s, AppendBytes, &bytes);
  cairo_surface_destroy(s);
  return bytes;
}

// The same, of one colour.
std::string MakePng(int w, int h, std::uint32_t color) {
  return MakePngOf(w, h, [color](int, int) { return color; });
}

std::uint32_t FirstPixel(const ImageInfo& image) {
  cairo_surface_t* frame = image.Frame(0);
  cairo_surface_flush(frame);
  return *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(frame));
}

// A cache over files in memory that counts its reads.
class PrefetchTest : public ::testing::Test {
 protected:
  PrefetchTest()
      : cache_([this](const std::wstring& path, std::string* bytes) {
          ++reads_[path];
          auto it = files_.find(path);
          if (it == files_.end()) return false;
          *bytes = it->second;
          return true;
        }) {}

  std::map<std::wstring, std::string> files_;
  std::map<std::wstring, int> reads_;
  ImageCache cache_;
};

TEST_F(PrefetchTest, PrefetchedImagesAreTheDecodedFilesReadOnce) {
  struct Case {
    const wchar_t* path;
    int width;
    std::uint32_t color;
  };
  const std::vector<Case> cases = {
      {L"a.png", 3, 0xFFFF0000}, {L"b.png", 64, 0xFF00FF00}, {L"c.png", 700, 0x80000080}};
  for (const Case& c : cases) files_[c.path] = MakePng(c.width, 5, c.color);
  for (const Case& c : cases) cache_.Prefetch(c.path);
  // Asked again while under way or done: nothing more is read or queued.
  for (const Case& c : cases) cache_.Prefetch(c.path);
  // Taken out of order: a queued one is decoded at once, a running one waited for.
  for (auto it = cases.rbegin(); it != cases.rend(); ++it) {
    std::shared_ptr<ImageInfo> image = cache_.GetImage(it->path);
    ASSERT_TRUE(image) << it->width;
    EXPECT_EQ(image->width, it->width);
    EXPECT_EQ(image->path, it->path);
    EXPECT_TRUE(image->cached);
    EXPECT_EQ(FirstPixel(*image), it->color);
    // Held: the same image, from the cache.
    EXPECT_EQ(cache_.GetImage(it->path), image);
    EXPECT_EQ(reads_[it->path], 1);
  }
}

TEST_F(PrefetchTest, MissingDamagedAndClearedEndAsWithoutPrefetch) {
  files_[L"bad.png"] = "\x89PNG\r\n\x1a\n not a png";
  files_[L"good.png"] = MakePng(4, 4, 0xFF0000FF);
  cache_.Prefetch(L"gone.png");
  cache_.Prefetch(L"bad.png");
  EXPECT_EQ(cache_.GetImage(L"gone.png"), nullptr);
  EXPECT_EQ(cache_.GetImage(L"bad.png"), nullptr);

  // A package changed after the prefetch (Clear): the image is read again, from the new bytes.
  cache_.Prefetch(L"good.png");
  cache_.Clear();
  files_[L"good.png"] = MakePng(9, 4, 0xFF00FF00);
  std::shared_ptr<ImageInfo> image = cache_.GetImage(L"good.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 9);
  EXPECT_EQ(FirstPixel(*image), 0xFF00FF00u);
  EXPECT_EQ(reads_[L"good.png"], 2);

  // Held already: a prefetch neither reads nor replaces it.
  cache_.Prefetch(L"good.png");
  EXPECT_EQ(reads_[L"good.png"], 2);
  EXPECT_EQ(cache_.GetImage(L"good.png"), image);
}

std::vector<std::uint32_t> PixelsOf(const ImageInfo& image) {
  cairo_surface_t* frame = image.Frame(0);
  cairo_surface_flush(frame);
  const auto* data = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(frame));
  return {data, data + static_cast<size_t>(image.width) * image.height};
}

TEST_F(PrefetchTest, OnlyALargeStillImageHandsItsPixelsBackAndDecodesThemAgain) {
  // 640 x 420 is just over the size worth it; rows of one colour compress to almost nothing,
  // noise not at all.
  auto rows = [](int, int y) { return 0xFF000000u | static_cast<std::uint32_t>(y * 0x010203); };
  auto noise = [](int x, int y) {
    std::uint32_t v =
        static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    return 0xFF000000u | (v & 0xFFFFFF);
  };
  struct Case {
    const wchar_t* path;
    std::string png;
    bool prefetched;
    bool releases;
  };
  const Case cases[] = {
      {L"rows.png", MakePngOf(640, 420, rows), false, true},
      {L"rows-prefetched.png", MakePngOf(640, 420, rows), true, true},
      {L"small.png", MakePngOf(320, 210, rows), false, false},
      {L"noise.png", MakePngOf(640, 420, noise), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path);
    files_[c.path] = c.png;
    if (c.prefetched) cache_.Prefetch(c.path);
    std::shared_ptr<ImageInfo> image = cache_.GetImage(c.path);
    ASSERT_TRUE(image);
    const std::vector<std::uint32_t> decoded = PixelsOf(*image);
    EXPECT_EQ(image->source.empty(), !c.releases);

    cache_.ReleaseIdlePixels();
    EXPECT_EQ(image->PixelsReleased(), c.releases);
    cairo_surface_t* surface = image->frames[0].get();
    const testing_support::Residency after = testing_support::ResidentPages(
        cairo_image_surface_get_data(surface), decoded.size() * sizeof(std::uint32_t));
    ASSERT_GT(after.pages, 0u);
    EXPECT_EQ(after.resident == 0, c.releases) << after.resident << " of " << after.pages;

    // Drawn again: the same surface, the same pixels; nothing read from the package again.
    EXPECT_EQ(image->Frame(0), surface);
    EXPECT_EQ(PixelsOf(*image), decoded);
    EXPECT_FALSE(image->PixelsReleased());
    EXPECT_EQ(reads_[c.path], 1);
  }
}

TEST(ImageDecoderTest, ManyJobsFromOneThreadEachDecodedOnceWhateverTheOrder) {
  // Jobs left untaken when the decoder goes are dropped: its destructor joins its thread.
  ImageDecoder decoder;
  std::vector<std::shared_ptr<ImageDecoder::Job>> jobs;
  for (int i = 1; i <= 40; ++i) {
    jobs.push_back(decoder.Decode(MakePng(i, 2, 0xFF000000u | static_cast<std::uint32_t>(i)),
                                  L"job" + std::to_wstring(i)));
  }
  for (int i = 40; i >= 1; i -= 2) {
    std::unique_ptr<ImageInfo> image = decoder.Take(jobs[i - 1]);
    ASSERT_TRUE(image) << i;
    EXPECT_EQ(image->width, i);
    EXPECT_EQ(FirstPixel(*image), 0xFF000000u | static_cast<std::uint32_t>(i));
    // Taken once: nothing is left for a second taker.
    EXPECT_EQ(decoder.Take(jobs[i - 1]), nullptr);
  }
  EXPECT_EQ(decoder.Take(nullptr), nullptr);
}

}  // namespace
}  // namespace ui
