/*
 * Tests image decoding, the parsing of image descriptions, and the choice and blending of a
 * control's state images down to the pixels drawn. Input is made in memory by Cairo, giflib and
 * gdk-pixbuf, and two helpers patch headers to declare sizes the data does not hold. The drawing
 * tests go from StateImageSet to FakeOwner to DrawControlImage, then read single pixels of a 10 ×
 * 10 context. Tests that change the DPI manager or the log sink put them back, since both are
 * shared by the whole process.
 */
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include "base/logging.h"
#include "base/strings/dpi_manager.h"
#include "ui/render/control_image.h"
#include "ui/render/image_description.h"
#include "ui/render/image_pixels.h"
#include "ui/render/render_factory.h"
#include "ui/render/state_images.h"
#include "ui/render/tests/pixel_util.h"

namespace ui {
namespace {

using test::AlphaOf;
using test::PixelAt;

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;

// Cairo's write callback: it may be called several times for one image, so each piece is appended
// to the string passed as `closure`.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// PNG bytes of a w × h image of one colour (0xAARRGGBB, premultiplied as Cairo stores it).
std::string MakePng(int w, int h, uint32_t color, int odd_x = -1, uint32_t odd_color = 0) {
  // `odd_x` recolours one whole column; its default of -1 matches no x and leaves a single colour.
  cairo_surface_t* s =
      test::MakeImage(w, h, [&](int x, int) { return x == odd_x ? odd_color : color; });
  std::string bytes;
  cairo_surface_write_to_png_stream(s, AppendBytes, &bytes);
  cairo_surface_destroy(s);
  return bytes;
}

// An image (16 × 8 unless told) saved by gdk-pixbuf in `type` ("jpeg", "bmp", "ico").
std::string SaveWithPixbuf(const char* type, int w = 16, int h = 8) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  // The fill value is read as RGBA, so red is 0x30, green 0x80 and blue 0xC0; the pixbuf has no
  // alpha channel to take the last byte.
  gdk_pixbuf_fill(pixbuf, 0x3080C0FF);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr);
  // The buffer belongs to GLib, so its bytes are copied before it is freed; `size` is needed
  // because image data contains zero bytes.
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

// giflib's write callback: `UserData` is the pointer given to EGifOpen, and returning less than
// `length` would count as a failed write.
int AppendGifBytes(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
  return length;
}

struct GifFrame {
  int left, top, width, height;
  int color_index;  // palette: 0 black, 1 red, 2 green, 3 blue
  // In hundredths of a second, the GIF format's unit; the decoder is expected to pass it on
  // unchanged.
  int delay;
  int disposal;
};

// A GIF (4 × 4 unless told) with the given frames, each one solid colour.
std::string MakeGif(const std::vector<GifFrame>& frames, int w = 4, int h = 4) {
  std::string bytes;
  int error = 0;
  // The encoder keeps the address of `bytes`, so the string must stay in place until the file is
  // closed.
  GifFileType* gif = EGifOpen(&bytes, AppendGifBytes, &error);
  GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, w, h, 2, 0, map);
  for (const GifFrame& f : frames) {
    GraphicsControlBlock gcb{f.disposal, false, f.delay, NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    size_t len = EGifGCBToExtension(&gcb, ext);
    // A control extension applies to the image that follows it, so it has to be written before the
    // frame's descriptor.
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext);
    // No colour map of its own: the frame's index refers to the four colours of the screen's map.
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr);
    std::vector<GifPixelType> row(f.width, static_cast<GifPixelType>(f.color_index));
    for (int y = 0; y < f.height; ++y) EGifPutLine(gif, row.data(), f.width);
  }
  // Closing writes the GIF trailer and frees `gif`, so `bytes` is a complete file only from here
  // on.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return bytes;
}

TEST(DecodeBitmapFramesTest, PngAlphaFlagFollowsThePixels) {
  auto opaque = DecodeBitmapFrames(MakePng(5, 3, kRed), L"a.png");
  ASSERT_NE(opaque, nullptr);
  EXPECT_EQ(opaque->width, 5);
  EXPECT_EQ(opaque->height, 3);
  EXPECT_EQ(opaque->path, L"a.png");
  EXPECT_FALSE(opaque->alpha);
  EXPECT_EQ(opaque->FrameCount(), 1);
  EXPECT_TRUE(opaque->frame_delays.empty());
  EXPECT_EQ(PixelAt(opaque->Frame(0), 4, 2), kRed);

  // One column at alpha 254, a single step below opaque, is enough to set the flag.
  auto translucent = DecodeBitmapFrames(MakePng(5, 3, kRed, 2, 0xFEFE0000), L"b.png");
  ASSERT_NE(translucent, nullptr);
  EXPECT_TRUE(translucent->alpha);
  EXPECT_EQ(AlphaOf(PixelAt(translucent->Frame(0), 2, 0)), 254);
}

// Window icons take straight colour: a half-transparent pixel must not come out darkened.
TEST(DecodeBitmapFramesTest, StraightPixelsUndoThePremultiplication) {
  // Premultiplied 50 % red (0x80 of 0xFF), an opaque blue and a fully transparent pixel.
  auto image = DecodeBitmapFrames(MakePng(3, 1, kBlue, 0, 0x80800000), L"c.png");
  ASSERT_NE(image, nullptr);
  const std::vector<uint32_t> pixels = StraightArgbPixels(*image);
  ASSERT_EQ(pixels.size(), 3u);
  // Undoing the premultiplication: 0x80 × 255 / 0x80 brings red back to 0xFF while alpha stays
  // 0x80.
  EXPECT_EQ(pixels[0], 0x80FF0000u);
  EXPECT_EQ(pixels[1], kBlue);
  auto clear = DecodeBitmapFrames(MakePng(1, 1, 0), L"d.png");
  ASSERT_NE(clear, nullptr);
  // With alpha 0 there is nothing to divide by; the pixel has to stay 0.
  EXPECT_EQ(StraightArgbPixels(*clear), std::vector<uint32_t>{0u});
  // An image without frames gives an empty list instead of reading a missing frame.
  EXPECT_TRUE(StraightArgbPixels(ImageInfo{}).empty());
}

TEST(DecodeBitmapFramesTest, GifFramesAreCompositedWithTheirDelays) {
  // A red frame fills the canvas, a green 2 × 2 square covers its lower right corner and is
  // cleared after its turn, and a blue dot lands at the upper left.
  auto gif = DecodeBitmapFrames(MakeGif({{0, 0, 4, 4, 1, 10, DISPOSE_DO_NOT},
                                         {2, 2, 2, 2, 2, 20, DISPOSE_BACKGROUND},
                                         {0, 0, 1, 1, 3, 30, DISPOSE_DO_NOT}}),
                                L"anim.gif");
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(gif->FrameCount(), 3);
  EXPECT_EQ(gif->frame_delays, (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(PixelAt(gif->Frame(0), 3, 3), kRed);
  EXPECT_EQ(PixelAt(gif->Frame(1), 0, 0), kRed);  // frame 1 shows through
  EXPECT_EQ(PixelAt(gif->Frame(1), 3, 3), kGreen);
  EXPECT_EQ(PixelAt(gif->Frame(2), 0, 0), kBlue);
  EXPECT_EQ(PixelAt(gif->Frame(2), 3, 3), 0u);  // cleared by frame 2's disposal
  EXPECT_EQ(PixelAt(gif->Frame(2), 1, 1), kRed);
  // No frame has a transparent colour; the flag comes from the corner that the second frame's
  // disposal cleared.
  EXPECT_TRUE(gif->alpha);
  // Valid indexes are 0 to 2; one past the end gives null.
  EXPECT_EQ(gif->Frame(3), nullptr);

  auto still = DecodeBitmapFrames(MakeGif({{0, 0, 4, 4, 3, 50, DISPOSE_DO_NOT}}), L"s.gif");
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(still->FrameCount(), 1);
  // A GIF of one frame counts as a still image, so its delay of 50 is dropped.
  EXPECT_TRUE(still->frame_delays.empty());
}

TEST(DecodeBitmapFramesTest, JpegBmpIcoDecodeAndDamagedBytesGiveNothing) {
  for (const char* type : {"jpeg", "bmp", "ico"}) {
    std::string bytes = SaveWithPixbuf(type);
    ASSERT_FALSE(bytes.empty()) << type;
    auto image = DecodeBitmapFrames(bytes, L"c");
    ASSERT_NE(image, nullptr) << type;
    EXPECT_EQ(image->width, 16) << type;
    EXPECT_EQ(image->height, 8) << type;
    EXPECT_FALSE(image->alpha) << type;
    uint32_t p = PixelAt(image->Frame(0), 3, 3);
    // JPEG is lossy, so the colours are compared with a tolerance of 6, which also serves the two
    // other formats.
    EXPECT_NEAR(test::RedOf(p), 0x30, 6) << type;
    EXPECT_NEAR(test::BlueOf(p), 0xC0, 6) << type;
  }

  std::string png = MakePng(8, 8, kRed);
  std::string gif = MakeGif({{0, 0, 4, 4, 1, 10, DISPOSE_DO_NOT}});
  // Each entry fails at a different point: no bytes, no known signature, data cut short, or a good
  // signature followed by rubbish. The explicit length of 14 keeps the zero bytes that would
  // otherwise end the last string early.
  const std::vector<std::string> damaged = {
      "",
      "not an image",
      png.substr(0, png.size() / 2),
      gif.substr(0, 20),
      "GIF89a" + std::string(40, '\xFF'),
      std::string("\x89PNG\r\n\x1a\n", 8) + "garbage",
      "BM" + std::string(10, '\0'),
      std::string("GIF89a\xFF\xFF\xFF\xFF\0\0\0;", 14)};  // a 65535 × 65535 canvas
  for (const std::string& bytes : damaged) EXPECT_EQ(DecodeBitmapFrames(bytes, L"x"), nullptr);
}

// A 1 × 1 PNG whose header declares w × h: the size is all a decoder may read of it.
std::string PngDeclaring(uint32_t w, uint32_t h) {
  std::string png = MakePng(1, 1, kRed);
  // The header chunk's data starts at byte 16 (signature, length, type); its CRC follows it.
  for (int i = 0; i < 4; ++i) {
    // PNG stores numbers with the high byte first, width at bytes 16 to 19 and height at 20 to 23:
    // 30000 is 0x7530 and becomes 00 00 75 30.
    png[16 + i] = static_cast<char>(w >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(h >> (24 - 8 * i));
  }
  // The checksum covers the chunk's 4-byte type and 13 bytes of data, 17 from byte 12, and is
  // stored at byte 29. Left stale, the file could be refused as damaged and the size limit would
  // go untested.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

// A 4 × 4 GIF whose one frame declares w × h (and holds one pixel).
std::string GifFrameDeclaring(int w, int h) {
  std::string gif = MakeGif({{0, 0, 1, 1, 1, 1, DISPOSE_DO_NOT}});
  // The frame's descriptor follows its 8-byte control extension: separator, left, top, size.
  const size_t at = gif.find("\x21\xF9\x04") + 8;
  // Confirms that the offset really lands on the image separator before the bytes after it are
  // overwritten.
  EXPECT_EQ(gif[at], '\x2C');
  // GIF stores sizes with the low byte first, width at offset 5 and height at 7 from the
  // separator; two bytes each limit them to 65535.
  gif[at + 5] = static_cast<char>(w & 0xFF);
  gif[at + 6] = static_cast<char>(w >> 8);
  gif[at + 7] = static_cast<char>(h & 0xFF);
  gif[at + 8] = static_cast<char>(h >> 8);
  return gif;
}

TEST(DecodeBitmapFramesTest, ImagesPastTheLimitsAreRefusedFromTheirDeclaredSize) {
  std::vector<std::string> logs;
  // The sink holds `logs` by reference, so it has to be removed before this test returns.
  base::SetLogSinkForTesting(
      [&](base::LogLevel, const std::string& line) { logs.push_back(line); });
  // Exactly as many frames as allowed; the copy below gets one more, which makes the 1001 named in
  // the expected log line.
  std::vector<GifFrame> thousand(kMaxImageFrames, {0, 0, 1, 1, 1, 1, DISPOSE_DO_NOT});
  std::vector<GifFrame> tooMany = thousand;
  tooMany.push_back(thousand.back());
  // Nine frames of a 2048 × 2048 canvas hold 36 Mi pixels.
  const std::vector<GifFrame> nine(9, {0, 0, 1, 1, 1, 1, DISPOSE_DO_NOT});
  struct Case {
    const char* what;
    std::string bytes;
    const char* declared;  // in the log line; null when the image is within the limits
  };
  // Allowed sizes stand beside sizes just past them, so a limit moved by one shows up. 4097 × 4097
  // keeps both sides under 8192 and fails on its pixel count alone, and the oversized GIF frames
  // sit in a small canvas to show that frames are measured on their own.
  const Case cases[] = {
      {"png as wide as allowed", MakePng(kMaxImageSide, 1, kRed), nullptr},
      {"png one pixel wider", MakePng(kMaxImageSide + 1, 1, kRed), "8193 x 1 pixels"},
      {"png 30000 x 30000 in a few hundred bytes", PngDeclaring(30000, 30000),
       "30000 x 30000 pixels"},
      {"png past the pixels of a frame", PngDeclaring(4097, 4097), "4097 x 4097 pixels"},
      {"jpeg one pixel taller", SaveWithPixbuf("jpeg", 2, kMaxImageSide + 1), "2 x 8193 pixels"},
      {"bmp one pixel wider", SaveWithPixbuf("bmp", kMaxImageSide + 1, 2), "8193 x 2 pixels"},
      {"gif canvas one pixel wider", MakeGif({{0, 0, 1, 1, 1, 1, DISPOSE_DO_NOT}}, 8193, 1),
       "a 8193 x 1 canvas"},
      {"gif frame one pixel wider than allowed",
       MakeGif({{0, 0, kMaxImageSide + 1, 1, 1, 1, DISPOSE_DO_NOT}}), "frame 1 of 8193 x 1"},
      {"gif frame of 65535 x 65535 in a 4 x 4 canvas", GifFrameDeclaring(65535, 65535),
       "frame 1 of 65535 x 65535"},
      {"gif of as many frames as allowed", MakeGif(thousand), nullptr},
      {"gif of one frame more", MakeGif(tooMany), "1001 frames of a 4 x 4 canvas"},
      {"gif frames past the pixels for all", MakeGif(nine, 2048, 2048),
       "9 frames of a 2048 x 2048 canvas"},
  };
  for (const Case& c : cases) {
    logs.clear();
    std::unique_ptr<ImageInfo> image = DecodeBitmapFrames(c.bytes, L"themes/x/big.img");
    // An image within the limits must decode and also leave the log silent.
    if (!c.declared) {
      EXPECT_NE(image, nullptr) << c.what;
      EXPECT_TRUE(logs.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(image, nullptr) << c.what;
    EXPECT_EQ(logs.size(), 1u) << c.what;
    // The count above is an EXPECT, which does not stop the test, so an empty log has to be
    // handled before reading its first line.
    const std::string line = logs.empty() ? "" : logs[0];
    EXPECT_NE(line.find("image themes/x/big.img refused"), std::string::npos) << c.what;
    EXPECT_NE(line.find(c.declared), std::string::npos) << c.what << ": " << line;
    EXPECT_NE(line.find("at most 8192 px a side"), std::string::npos) << c.what;
  }
  // Puts the sink back before `logs`, which it refers to, goes out of scope.
  base::SetLogSinkForTesting(nullptr);
}

class ImageSpecTest : public ::testing::Test {
 protected:
  // The DPI manager is a single shared instance; without this, a scale of 150 would leak into
  // later tests.
  void TearDown() override {
    DpiManager::Instance().SetAdaptDpi(false);
    DpiManager::Instance().SetScale(100);
  }
};

TEST_F(ImageSpecTest, ParseTable) {
  // At 150 % a dest of 24 becomes 36, while the source and corner values in the table stay as
  // written.
  DpiManager::Instance().SetScale(150);
  DpiManager::Instance().SetAdaptDpi(true);
  struct Case {
    const wchar_t* text;
    std::wstring file;
    UiRect dest, source, corner;
    int fade;
    bool xtiled;
    int playcount;
  };
  // What a rectangle holds when its attribute is absent: -1 on all sides.
  const UiRect u{-1, -1, -1, -1};
  // Attributes act from left to right, so destscale='false' affects only a dest that comes after
  // it. Fade is held to 0 to 255 and keeps 255 when it is no number. Double quotes, a comma
  // between attributes or a missing closing quote stop the parsing there, and what was read before
  // stays. A rectangle with too few numbers keeps -1 in the rest, while a number too large to hold
  // leaves the corner unset.
  const std::vector<Case> cases = {
      {L"file='a.png' dest='0,0,24,24'", L"a.png", {0, 0, 36, 36}, u, {}, 255, false, -1},
      {L"destscale='false' dest='0,0,24,24'", L"", {0, 0, 24, 24}, u, {}, 255, false, -1},
      {L"dest='0,0,24,24' destscale='false'", L"", {0, 0, 36, 36}, u, {}, 255, false, -1},
      {L"fade='300'", L"", u, u, {}, 255, false, -1},
      {L"fade='-4'", L"", u, u, {}, 0, false, -1},
      {L"fade='abc'", L"", u, u, {}, 255, false, -1},
      {L"xtiled='TRUE' playcount='-3'", L"", u, u, {}, 255, false, -3},
      {L"res='b.png' xtiled='true'", L"b.png", u, u, {}, 255, true, -1},
      {L"file=''", L"", u, u, {}, 255, false, -1},
      {L"file=\"a.png\" fade='10'", L"", u, u, {}, 255, false, -1},
      {L"file='a.png',corner='1,2,3,4'", L"a.png", u, u, {}, 255, false, -1},
      {L"file='a.png'  corner='1,2,3,4'", L"a.png", u, u, {1, 2, 3, 4}, 255, false, -1},
      {L"source='1,2'", L"", u, {1, 2, -1, -1}, {}, 255, false, -1},
      {L"dest='", L"", u, u, {}, 255, false, -1},
      {L"dest='1,2'", L"", {1, 2, -1, -1}, u, {}, 255, false, -1},  // incomplete: not scaled
      {L"corner='99999999999,0,0,0'", L"", u, u, {}, 255, false, -1},
      {L"source='5,6,7,8' fade='12", L"", u, {5, 6, 7, 8}, {}, 255, false, -1},
      {L"  file = 'a b.png' ", L"a b.png", u, u, {}, 255, false, -1},
  };
  for (const Case& c : cases) {
    ImageSpec spec;
    spec.Parse(c.text);
    // Narrowed character by character for the failure message, which works because the table's
    // texts are plain ASCII.
    SCOPED_TRACE(testing::Message() << std::string(c.text, c.text + wcslen(c.text)));
    EXPECT_EQ(spec.file, c.file);
    EXPECT_EQ(spec.dest, c.dest);
    EXPECT_EQ(spec.source, c.source);
    EXPECT_EQ(spec.corner, c.corner);
    EXPECT_EQ(spec.fade, c.fade);
    EXPECT_EQ(spec.xtiled, c.xtiled);
    EXPECT_EQ(spec.playcount, c.playcount);
  }
}

TEST_F(ImageSpecTest, BareFileNameIsACompleteDescription) {
  StateImageTable table;
  table.SetImageString(kStateImageBackground, kControlStateNormal, L"bg.png");
  ControlImage& image = table[kStateImageBackground][kControlStateNormal];
  EXPECT_EQ(image.spec.file, L"bg.png");
  EXPECT_EQ(image.spec.dest, (UiRect{-1, -1, -1, -1}));
  EXPECT_EQ(image.spec.fade, 255);
  table.SetImageString(kStateImageForeground, kControlStateDisabled, L"file='d.png' fade='9'");
  // Only the Disabled image is set, so the search has to pass the three blank states before it
  // finds this one.
  ControlImage* first = table.FirstAvailableImage(kStateImageForeground);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->spec.file, L"d.png");
  EXPECT_EQ(table.FirstAvailableImage(kStateImageSelectedBackground), nullptr);
}

// A control stand-in: a 10 × 10 control at the origin with its images in memory.
class FakeOwner : public IStateImageOwner {
 public:
  // The cache reads through this function whenever it needs a file, so a test may fill `files_`
  // after the owner is built.
  FakeOwner()
      : cache_([this](const std::wstring& path, std::string* bytes) {
          auto it = files_.find(path);
          // An unknown name is reported as a failed read, which is how a test gets a missing
          // image.
          if (it == files_.end()) return false;
          *bytes = it->second;
          return true;
        }) {}
  int GetHotAlpha() const override { return hot_alpha; }
  bool HasFadeHot() const override { return fade_hot; }
  bool DrawImage(IRenderContext* rc, ControlImage& image, const std::wstring& extra,
                 int fade_override) override {
    // Counted so that a test can tell one blended drawing from two drawings laid over each other.
    ++draws;
    return DrawControlImage(rc, cache_, image, {0, 0, 10, 10}, {0, 0, 10, 10}, extra,
                            fade_override);
  }
  std::map<std::wstring, std::string> files_;
  int hot_alpha = 0;
  bool fade_hot = false;
  int draws = 0;

 private:
  // Declared after `files_`, so it is destroyed first and its read function never outlives the map
  // it looks in.
  ImageCache cache_;
};

class StateImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_.files_[L"red.png"] = MakePng(10, 10, kRed);
    owner_.files_[L"blue.png"] = MakePng(10, 10, kBlue);
    // Hands all four image sets their owner; a set without one paints nothing and returns false.
    table_.SetOwner(&owner_);
    rc_ = factory_->CreateRenderContext();
    ASSERT_TRUE(rc_->Resize(10, 10));
    rc_->Clear();
  }
  StateImageSet& set() { return table_[kStateImageBackground]; }

  BasicRenderResources resources_;
  // The factory is given the address of `resources_`, so that member is declared before it and
  // destroyed after it; the context made from the factory comes later still.
  std::unique_ptr<IRenderFactory> factory_ = CreateRenderFactory(&resources_);
  std::unique_ptr<IRenderContext> rc_;
  FakeOwner owner_;
  StateImageTable table_;
};

TEST_F(StateImageTest, PushedBorrowsHotOpaqueWithoutChangingItsFade) {
  table_.SetImageString(kStateImageBackground, kControlStateNormal, L"red.png");
  table_.SetImageString(kStateImageBackground, kControlStateHot, L"file='blue.png' fade='128'");
  // No Pushed image is set, so Hot is drawn with an override of 255 and its own fade of 128 is
  // passed over.
  EXPECT_TRUE(set().Paint(rc_.get(), kControlStatePushed));
  EXPECT_EQ(PixelAt(*rc_, 5, 5), kBlue);
  rc_->Clear();
  // Still 128 after the borrowed drawing: the override travelled as an argument and was not
  // written into the description.
  EXPECT_TRUE(set().Paint(rc_.get(), kControlStateHot));
  EXPECT_EQ(AlphaOf(PixelAt(*rc_, 5, 5)), 128);
  rc_->Clear();
  // Disabled has no image either and falls back to Normal, not to Hot.
  EXPECT_TRUE(set().Paint(rc_.get(), kControlStateDisabled));
  EXPECT_EQ(PixelAt(*rc_, 5, 5), kRed);
}

TEST_F(StateImageTest, HotFadeBlendsNormalAndHot) {
  owner_.fade_hot = true;
  table_.SetImageString(kStateImageBackground, kControlStateNormal, L"red.png");
  table_.SetImageString(kStateImageBackground, kControlStateHot, L"blue.png");
  struct Case {
    int hot_alpha;
    uint32_t pixel;
  };
  // At 128 the blue goes over opaque red with a fade of 128, which leaves 255 - 128 = 127 (0x7F)
  // of red and adds 128 (0x80) of blue.
  for (Case c : std::vector<Case>{{0, kRed}, {255, kBlue}, {128, 0xFF7F0080}}) {
    owner_.hot_alpha = c.hot_alpha;
    rc_->Clear();
    set().Paint(rc_.get(), kControlStateNormal);
    uint32_t p = PixelAt(*rc_, 5, 5);
    // Stays opaque at every step of the fade, because Normal is drawn in full underneath.
    EXPECT_EQ(AlphaOf(p), 255);
    EXPECT_NEAR(test::RedOf(p), test::RedOf(c.pixel), 2) << c.hot_alpha;
    EXPECT_NEAR(test::BlueOf(p), test::BlueOf(c.pixel), 2) << c.hot_alpha;
  }

  // Same file and source: one drawing with the blended fade.
  table_.SetImageString(kStateImageBackground, kControlStateNormal, L"file='blue.png' fade='0'");
  table_.SetImageString(kStateImageBackground, kControlStateHot, L"file='blue.png'");
  owner_.hot_alpha = 128;
  owner_.draws = 0;
  rc_->Clear();
  set().Paint(rc_.get(), kControlStateHot);
  EXPECT_EQ(owner_.draws, 1);
  // From a Normal fade of 0 to a Hot fade of 255, a hot alpha of 128 gives 0 + 128. Two drawings
  // would not show this, so the count above matters as well.
  EXPECT_EQ(AlphaOf(PixelAt(*rc_, 5, 5)), 128);
}

TEST_F(StateImageTest, MissingImageResetsTheDescriptionAndDrawsNothing) {
  table_.SetImageString(kStateImageBackground, kControlStateNormal, L"file='gone.png' fade='7'");
  EXPECT_FALSE(set().Paint(rc_.get(), kControlStateNormal));
  // The failed drawing empties the description, so a later Paint stops at HasImage and does not
  // try the file again.
  EXPECT_TRUE(set()[kControlStateNormal].spec.file.empty());
  EXPECT_EQ(PixelAt(*rc_, 5, 5), 0u);
}

TEST_F(StateImageTest, ColourSetFallsBackAndBlends) {
  // The set stores colour names; they are looked up in the resources the factory was created with.
  resources_.SetColor(L"n", kRed);
  resources_.SetColor(L"h", kBlue);
  StateColorSet colors;
  colors.SetOwner(&owner_);
  colors[kControlStateNormal] = L"n";
  // Hot has no colour yet, so Pushed falls through it to Normal.
  colors.Paint(rc_.get(), {0, 0, 10, 10}, kControlStatePushed);
  EXPECT_EQ(PixelAt(*rc_, 5, 5), kRed);
  colors[kControlStateHot] = L"h";
  // No Clear is needed between these fills, since an opaque colour covers the previous one.
  colors.Paint(rc_.get(), {0, 0, 10, 10}, kControlStatePushed);
  EXPECT_EQ(PixelAt(*rc_, 5, 5), kBlue);
  owner_.fade_hot = true;
  owner_.hot_alpha = 0;
  // Although Hot is asked for, a hot alpha of 0 leaves Normal alone: the overlay is drawn from 1
  // upwards.
  colors.Paint(rc_.get(), {0, 0, 10, 10}, kControlStateHot);
  EXPECT_EQ(PixelAt(*rc_, 5, 5), kRed);
}

}  // namespace
}  // namespace ui
