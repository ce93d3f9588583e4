/*
 * Draws through IRenderContext onto an in-memory Cairo surface and checks pixels read back from
 * it. The fixture makes a fresh 200 x 120 context per test and fills it with a grey sentinel, so a
 * pixel still holding that grey counts as not drawn on; tests that measure alpha or ink clear the
 * surface to transparent first. Source images are Cairo surfaces that the tests create and destroy
 * themselves. The DPI manager and the scaled-piece cache outlive a single test, so the fixture
 * resets the first, and the tests that look into the second clear it.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <vector>

#include "base/strings/dpi_manager.h"
#include "ui/render/image_rotation.h"
#include "ui/render/render_factory.h"
#include "ui/render/scaled_piece_cache.h"
#include "ui/render/tests/pixel_util.h"

namespace ui {
namespace {

using test::AlphaOf;
using test::BlueOf;
using test::GreenOf;
using test::PixelAt;
using test::RedOf;

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kSentinel = 0xFF808080;

// 40 × 40: red 10 × 10 corners, green edges, blue middle.
cairo_surface_t* MakeNineGridSource() {
  return test::MakeImage(40, 40, [](int x, int y) {
    bool edge_x = x < 10 || x >= 30, edge_y = y < 10 || y >= 30;
    if (edge_x && edge_y) return kRed;
    if (edge_x || edge_y) return kGreen;
    return kBlue;
  });
}

class RenderContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rc_ = factory_->CreateRenderContext();
    ASSERT_TRUE(rc_->Resize(200, 120));
    test::FillSurface(*rc_, kSentinel);
  }
  void TearDown() override {
    // DpiManager is one shared instance: without this reset the 150 % set by one test would scale
    // the corners in the tests after it.
    DpiManager::Instance().SetAdaptDpi(false);
    DpiManager::Instance().SetScale(100);
  }
  // Order matters: factory_ is built from the address of resources_, and members are destroyed in
  // reverse, so the resources outlive the factory and the context.
  BasicRenderResources resources_;
  std::unique_ptr<IRenderFactory> factory_ = CreateRenderFactory(&resources_);
  std::unique_ptr<IRenderContext> rc_;
};

TEST_F(RenderContextTest, ResizeReplacesOnlyOnAChangeAndCloneCopiesPixels) {
  rc_->DrawColor({0, 0, 1, 1}, kRed, 255);
  EXPECT_FALSE(rc_->Resize(200, 120));
  EXPECT_EQ(PixelAt(*rc_, 0, 0), kRed);
  auto copy = rc_->Clone();
  EXPECT_EQ(copy->GetWidth(), 200);
  EXPECT_EQ(PixelAt(*copy, 0, 0), kRed);
  EXPECT_EQ(PixelAt(*copy, 5, 5), kSentinel);
  EXPECT_TRUE(rc_->Resize(30, 20));
  EXPECT_EQ(rc_->GetWidth(), 30);
  EXPECT_EQ(rc_->GetHeight(), 20);
  // Detaching hands the surface to the caller, who destroys it, and leaves the context with width
  // 0; a second detach gives null.
  cairo_surface_t* s = rc_->DetachBitmap();
  ASSERT_NE(s, nullptr);
  cairo_surface_destroy(s);
  EXPECT_EQ(rc_->GetWidth(), 0);
  rc_->DrawColor({0, 0, 10, 10}, kRed, 255);  // no surface: nothing, no crash
  EXPECT_EQ(rc_->DetachBitmap(), nullptr);
}

TEST_F(RenderContextTest, NineGridKeepsCornersAndDoesNotBleed) {
  cairo_surface_t* src = MakeNineGridSource();
  // The 10 px corners keep their size, leaving a middle of 80 x 40 at x 10 to 89 and y 10 to 49
  // for the 20 x 20 source middle to stretch over.
  rc_->DrawImage({0, 0, 200, 120}, src, {0, 0, 100, 60}, {0, 0, 40, 40}, {10, 10, 10, 10}, 255,
                 false, false);
  EXPECT_EQ(PixelAt(*rc_, 5, 5), kRed);
  EXPECT_EQ(PixelAt(*rc_, 50, 5), kGreen);
  EXPECT_EQ(PixelAt(*rc_, 50, 30), kBlue);
  EXPECT_EQ(PixelAt(*rc_, 95, 55), kRed);
  EXPECT_EQ(PixelAt(*rc_, 9, 9), kRed);
  EXPECT_EQ(PixelAt(*rc_, 100, 30), kSentinel);  // nothing outside the destination
  // Filtering must not pull neighbouring pieces in: edges have no red, the middle no green.
  for (int x = 10; x < 90; ++x) {
    // Rows 0 and 9 are the first and last of the top edge, row 10 the first of the middle: the
    // places where interpolation would take in a neighbour's colour.
    EXPECT_EQ(RedOf(PixelAt(*rc_, x, 0)), 0) << x;
    EXPECT_EQ(RedOf(PixelAt(*rc_, x, 9)), 0) << x;
    EXPECT_EQ(GreenOf(PixelAt(*rc_, x, 10)), 0) << x;
  }
  for (int y = 10; y < 50; ++y) EXPECT_EQ(RedOf(PixelAt(*rc_, 99, y)), 0) << y;
  cairo_surface_destroy(src);
}

// Scaled pieces drawn again come from their kept form, which must give exactly the pixels of the
// direct drawing: at full and half fade, clipped to part of the destination, and moved.
TEST_F(RenderContextTest, KeptScaledPiecesDrawExactlyWhatTheDirectDrawingDoes) {
  // Translucent and varied, so filtering and blending both show.
  cairo_surface_t* src = test::MakeImage(40, 40, [](int x, int y) {
    // Alpha lies in 128 to 255 and each colour is reduced modulo alpha, which keeps the pixel
    // valid as premultiplied. At (10, 5) that gives a = 163, r = 60, g = 30 and b = 45.
    const uint32_t a = 0x80 + (x * 3 + y) % 0x80;
    const uint32_t r = (x * 6) % a, g = (y * 6) % a, b = ((x + y) * 3) % a;
    return (a << 24) | (r << 16) | (g << 8) | b;
  });
  struct Case {
    const char* name;
    UiRect paint;
    UiRect dest;
    uint8_t fade;
  };
  // The first four share one destination size, 170 x 96, so the same scaled pieces can serve them;
  // the last scales the 20 x 20 middle down to 10 x 5.
  const Case cases[] = {
      {"full fade", {0, 0, 200, 120}, {3, 5, 173, 101}, 255},
      {"half fade", {0, 0, 200, 120}, {3, 5, 173, 101}, 128},
      {"clipped", {40, 20, 120, 70}, {3, 5, 173, 101}, 255},
      {"moved", {0, 0, 200, 120}, {20, 11, 190, 107}, 200},
      {"shrunk", {0, 0, 200, 120}, {7, 9, 37, 34}, 255},
  };
  ScaledPieceCache& cache = ScaledPieceCache::ForThisThread();
  cache.Clear();
  std::vector<std::vector<uint32_t>> direct;
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(testing::Message() << c.name << ", drawing " << round + 1);
      test::FillSurface(*rc_, kSentinel);
      rc_->DrawImage(c.paint, src, c.dest, {0, 0, 40, 40}, {10, 10, 10, 10}, c.fade, false, false);
      std::vector<uint32_t> pixels;
      for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 200; ++x) pixels.push_back(PixelAt(*rc_, x, y));
      }
      // Round 0 records one picture per case, in case order, so direct[i] is the reference for
      // case i in the two later rounds.
      if (round == 0) {
        direct.push_back(std::move(pixels));
        continue;
      }
      int differing = 0;
      for (size_t p = 0; p < pixels.size(); ++p) differing += pixels[p] != direct[i][p];
      EXPECT_EQ(differing, 0);
    }
  }
  // The later drawings did come from kept pieces: the scaled edges and the middle.
  EXPECT_GE(cache.size(), 5u);
  cache.Clear();
  EXPECT_EQ(cache.bytes(), 0u);
  cairo_surface_destroy(src);
}

// Kept pieces stay within their budget, keep their images alive however the caller lets go of them,
// and a piece too large to keep is drawn directly every time.
TEST_F(RenderContextTest, KeptScaledPiecesStayWithinTheirBudget) {
  ScaledPieceCache& cache = ScaledPieceCache::ForThisThread();
  cache.Clear();
  // Forty pieces of 1.6 MB make 64 MB in all, so older ones have to go for the total to stay
  // within kMaxBytes.
  for (int i = 0; i < 40; ++i) {
    cairo_surface_t* image = test::MakeImage(8, 8, [i](int, int) { return 0xFF000000u | i; });
    // 1000 x 400 pixels, 1.6 MB each: ten of them would pass the budget.
    EXPECT_EQ(cache.Find(image, {0, 0, 8, 8}, 1000, 400), nullptr) << "first sight " << i;
    // The first request for an image, source and size gives null; the second, identical one yields
    // the kept piece.
    ASSERT_NE(cache.Find(image, {0, 0, 8, 8}, 1000, 400), nullptr) << i;
    cairo_surface_destroy(image);  // the kept piece holds it
    EXPECT_LE(cache.bytes(), ScaledPieceCache::kMaxBytes);
  }
  EXPECT_GT(cache.size(), 0u);
  // Never kept: a piece of 8 MB, and a small piece of an image of 4.4 MB.
  cairo_surface_t* small = test::MakeImage(8, 8, [](int, int) { return 0xFF0000FFu; });
  cairo_surface_t* large = test::MakeImage(1100, 1000, [](int, int) { return 0xFF0000FFu; });
  // Since a piece is kept from its second request on, three refusals in a row show that these two
  // are not kept at all.
  for (int drawing = 0; drawing < 3; ++drawing) {
    EXPECT_EQ(cache.Find(small, {0, 0, 8, 8}, 2000, 1000), nullptr);
    EXPECT_EQ(cache.Find(large, {0, 0, 1100, 1000}, 30, 20), nullptr);
  }
  cache.Clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.bytes(), 0u);
  cairo_surface_destroy(small);
  cairo_surface_destroy(large);
}

TEST_F(RenderContextTest, NineGridScalesDestinationCornersWithTheDpi) {
  // At 150 % the 10 px source corners become 15 px in the destination, while the source is still
  // cut at 10. In the 150 x 90 destination the bottom-right corner thus starts at (135, 75), the
  // very pixel checked below.
  DpiManager::Instance().SetScale(150);
  DpiManager::Instance().SetAdaptDpi(true);
  cairo_surface_t* src = MakeNineGridSource();
  rc_->DrawImage({0, 0, 200, 120}, src, {0, 0, 150, 90}, {0, 0, 40, 40}, {10, 10, 10, 10}, 255,
                 false, false);
  EXPECT_EQ(PixelAt(*rc_, 14, 14), kRed);
  EXPECT_NE(PixelAt(*rc_, 16, 16), kRed);
  EXPECT_EQ(PixelAt(*rc_, 135, 75), kRed);
  EXPECT_EQ(PixelAt(*rc_, 60, 40), kBlue);
  cairo_surface_destroy(src);
}

TEST_F(RenderContextTest, TiledMiddleRepeatsUnscaledColumns) {
  // Middle columns 10..29 each have their own blue value; corners 10 px, no rows inset.
  cairo_surface_t* src = test::MakeImage(40, 4, [](int x, int) {
    // Blue is 100 + x, so a pixel's blue value names its source column: 110 for column 10 up to
    // 129 for column 29.
    return 0xFF000000u | uint32_t(x < 10 || x >= 30 ? 0xFF0000 : 100 + x);
  });
  rc_->DrawImage({0, 0, 200, 120}, src, {0, 0, 70, 4}, {0, 0, 40, 4}, {10, 0, 10, 0}, 255, true,
                 false);
  // Destination middle is x 10..59: tiles at 10, 30 and 50, the last one 10 px wide.
  for (int dx : {0, 20, 40}) EXPECT_EQ(BlueOf(PixelAt(*rc_, 10 + dx, 1)), 110) << dx;
  // x = 59 is the last pixel of the cut tile: (59 - 10) % 20 = 9, source column 19, value 119. x =
  // 29 ends the first full tile at column 29.
  EXPECT_EQ(BlueOf(PixelAt(*rc_, 59, 1)), 119);
  EXPECT_EQ(BlueOf(PixelAt(*rc_, 29, 1)), 129);
  EXPECT_EQ(PixelAt(*rc_, 60, 1), kRed);
  EXPECT_EQ(PixelAt(*rc_, 70, 1), kSentinel);
  EXPECT_EQ(PixelAt(*rc_, 10, 4), kSentinel);

  // Only what meets the paint rectangle is drawn.
  test::FillSurface(*rc_, kSentinel);
  rc_->DrawImage({35, 0, 45, 4}, src, {0, 0, 70, 4}, {0, 0, 40, 4}, {10, 0, 10, 0}, 255, true,
                 false);
  // Tiles are counted from the destination's middle, not from the paint rectangle: (35 - 10) % 20
  // = 5, source column 15, value 115. The paint rectangle's right edge, 45, is exclusive.
  EXPECT_EQ(BlueOf(PixelAt(*rc_, 35, 1)), 115);
  EXPECT_EQ(PixelAt(*rc_, 34, 1), kSentinel);
  EXPECT_EQ(PixelAt(*rc_, 45, 1), kSentinel);
  cairo_surface_destroy(src);
}

TEST_F(RenderContextTest, DegenerateNineGridsDrawNothingOutsideTheDestination) {
  cairo_surface_t* src = MakeNineGridSource();
  struct Case {
    UiRect dest, source, corner;
    bool xt, yt;
  };
  // The first destination is 10 x 10 where the corners need 20; corners of 30 on both sides leave
  // 40 - 60 = -20 for the middle. What lands inside the destination is left open.
  const std::vector<Case> cases = {
      {{20, 20, 30, 30}, {0, 0, 40, 40}, {10, 10, 10, 10}, false, false},  // dest < corners
      {{20, 20, 60, 60}, {0, 0, 40, 40}, {20, 20, 20, 20}, true, true},    // empty middle
      {{20, 20, 60, 60}, {0, 0, 40, 40}, {30, 30, 30, 30}, true, false},   // negative middle
      {{20, 20, 60, 60}, {30, 30, 10, 10}, {0, 0, 0, 0}, false, false},    // inverted source
      {{20, 20, 60, 60}, {0, 0, 400, 400}, {0, 0, 0, 0}, false, false},    // source off image
  };
  for (const Case& c : cases) {
    test::FillSurface(*rc_, kSentinel);
    rc_->DrawImage({0, 0, 200, 120}, src, c.dest, c.source, c.corner, 255, c.xt, c.yt);
    for (int y = 0; y < 120; y += 3) {
      for (int x = 0; x < 200; x += 3) {
        bool inside = x >= c.dest.left && x < c.dest.right && y >= c.dest.top && y < c.dest.bottom;
        if (!inside) {
          ASSERT_EQ(PixelAt(*rc_, x, y), kSentinel) << x << "," << y;
        }
      }
    }
  }
  cairo_surface_destroy(src);
}

TEST_F(RenderContextTest, OnePixelTilesOverALargeAreaStayBounded) {
  ASSERT_TRUE(rc_->Resize(4000, 4000));
  cairo_surface_t* src =
      test::MakeImage(3, 3, [](int x, int y) { return (x == 1 && y == 1) ? kBlue : kRed; });
  // The source middle is a single pixel, so tiling both ways over 3998 x 3998 would take nearly 16
  // million draws if done tile by tile. The second call tiles the columns only and stretches the
  // rows.
  rc_->DrawImage({0, 0, 4000, 4000}, src, {0, 0, 4000, 4000}, {0, 0, 3, 3}, {1, 1, 1, 1}, 255, true,
                 true);
  EXPECT_EQ(PixelAt(*rc_, 2000, 2000), kBlue);
  rc_->DrawImage({0, 0, 4000, 4000}, src, {0, 0, 4000, 4000}, {0, 0, 3, 3}, {1, 1, 1, 1}, 255, true,
                 false);
  EXPECT_EQ(PixelAt(*rc_, 3998, 10), kBlue);
  cairo_surface_destroy(src);
}

TEST_F(RenderContextTest, FadesScaleAlpha) {
  rc_->Clear();
  rc_->DrawColor({0, 0, 10, 10}, 0x80FF0000, 128);
  EXPECT_EQ(AlphaOf(PixelAt(*rc_, 5, 5)), 64);  // trunc(128 × 128 / 255)
  rc_->DrawColor({10, 0, 20, 10}, 0x80FF0000, 255);
  EXPECT_EQ(AlphaOf(PixelAt(*rc_, 15, 5)), 128);

  cairo_surface_t* src = test::MakeImage(4, 4, [](int, int) { return kRed; });
  rc_->DrawImage({0, 0, 200, 120}, src, {20, 0, 24, 4}, {0, 0, 4, 4}, {}, 128, false, false);
  EXPECT_EQ(AlphaOf(PixelAt(*rc_, 21, 1)), 128);
  cairo_surface_destroy(src);

  resources_.SetColor(L"known", kGreen);
  rc_->DrawNamedColor({30, 0, 40, 10}, L"known", 255);
  EXPECT_EQ(PixelAt(*rc_, 35, 5), kGreen);
  // An unknown name leaves the transparent pixel as it was, yet afterwards the resources report
  // the name as present.
  rc_->DrawNamedColor({40, 0, 50, 10}, L"unknown", 255);
  EXPECT_EQ(PixelAt(*rc_, 45, 5), 0u);
  EXPECT_TRUE(resources_.HasColor(L"unknown"));
}

TEST_F(RenderContextTest, BlitsCopyAndBlend) {
  cairo_surface_t* src = test::MakeImage(4, 4, [](int x, int) { return x < 2 ? kRed : kBlue; });
  EXPECT_TRUE(rc_->BitBlt(10, 10, 2, 2, src, 2, 0));
  EXPECT_EQ(PixelAt(*rc_, 10, 10), kBlue);
  EXPECT_EQ(PixelAt(*rc_, 12, 10), kSentinel);
  rc_->Clear();
  EXPECT_TRUE(rc_->AlphaBlend(0, 0, 2, 2, src, 0, 0, 2, 2, 128));
  EXPECT_EQ(AlphaOf(PixelAt(*rc_, 1, 1)), 128);
  EXPECT_FALSE(rc_->AlphaBlend(0, 0, 0, 2, src, 0, 0, 2, 2, 128));
  cairo_surface_destroy(src);
}

TEST_F(RenderContextTest, DirectDrawingUsesTheWindowOrigin) {
  rc_->SetWindowOrg({10, 20});
  cairo_t* cr = rc_->GetDC();
  ASSERT_NE(cr, nullptr);
  // The cairo_t belongs to the context, so the changed source colour is undone before anything
  // else draws with it.
  cairo_save(cr);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 10, 20, 1, 1);
  cairo_fill(cr);
  cairo_restore(cr);
  // With the origin at (10, 20), drawing coordinates (10, 20) land on surface pixel (0, 0).
  EXPECT_EQ(PixelAt(*rc_, 0, 0), kRed);
  EXPECT_EQ(PixelAt(*rc_, 10, 20), kSentinel);
}

TEST_F(RenderContextTest, LinesAndRectanglesArePixelExact) {
  rc_->Clear();
  rc_->DrawRect({10, 10, 20, 15}, 1, kRed);
  EXPECT_EQ(PixelAt(*rc_, 10, 10), kRed);
  EXPECT_EQ(PixelAt(*rc_, 20, 15), kRed);  // the outline is width + 1 wide
  EXPECT_EQ(PixelAt(*rc_, 15, 12), 0u);
  EXPECT_EQ(PixelAt(*rc_, 9, 10), 0u);
  // A 1 px line at y = 5 must fill row 5 fully rather than spread half its strength over rows 4
  // and 5, as a Cairo stroke centred on the integer would.
  rc_->DrawLine({30, 5, 40, 5}, 1, kBlue);
  EXPECT_EQ(PixelAt(*rc_, 35, 5), kBlue);
  EXPECT_EQ(PixelAt(*rc_, 35, 4), 0u);
  EXPECT_EQ(PixelAt(*rc_, 35, 6), 0u);
  rc_->FillEllipse({50, 0, 70, 20}, kGreen);
  EXPECT_EQ(PixelAt(*rc_, 60, 10), kGreen);
  EXPECT_EQ(PixelAt(*rc_, 50, 0), 0u);
  rc_->DrawRoundRect({80, 10, 130, 40}, {20, 20}, 2, kRed);
  EXPECT_GT(AlphaOf(PixelAt(*rc_, 105, 10)), 200);
  EXPECT_EQ(PixelAt(*rc_, 105, 25), 0u);
  EXPECT_EQ(AlphaOf(PixelAt(*rc_, 80, 10)), 0);  // the corner is rounded off
}

class TextTest : public RenderContextTest {
 protected:
  void SetUp() override {
    RenderContextTest::SetUp();
    // InkBox and MaxAlpha take each pixel with alpha as ink, so the opaque sentinel has to go
    // first.
    rc_->Clear();
    resources_.AddFont(L"big", {"", 40, true});
    resources_.AddFont(L"body", {"", 16});
  }
  // Ink box of everything drawn so far (alpha > 0).
  UiRect InkBox() {
    // Starts inverted, so with nothing drawn right stays below left. Right and bottom are
    // exclusive, hence the + 1 for each ink pixel.
    UiRect box{1 << 20, 1 << 20, -1, -1};
    for (int y = 0; y < rc_->GetHeight(); ++y)
      for (int x = 0; x < rc_->GetWidth(); ++x)
        if (AlphaOf(PixelAt(*rc_, x, y))) {
          box.left = std::min(box.left, x), box.top = std::min(box.top, y);
          box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
        }
    return box;
  }
  int MaxAlpha() {
    int m = 0;
    for (int y = 0; y < rc_->GetHeight(); ++y)
      for (int x = 0; x < rc_->GetWidth(); ++x) m = std::max<int>(m, AlphaOf(PixelAt(*rc_, x, y)));
    return m;
  }
};

TEST_F(TextTest, OpaqueTextTopsOutAt254AndFadeScalesIt) {
  rc_->DrawText({0, 0, 200, 120}, L"I", 0xFF000000, L"big", 0, 255);
  // Opaque black at full fade peaks at 254, not 255, and the test pins that exact value. It relies
  // on some pixel being fully covered by the glyph.
  EXPECT_EQ(MaxAlpha(), 254);
  rc_->Clear();
  rc_->DrawText({0, 0, 200, 120}, L"I", 0xFF000000, L"big", 0, 128);
  EXPECT_EQ(MaxAlpha(), 128);
}

TEST_F(TextTest, UnknownFontDrawsNothingAndMeasuresOnePixel) {
  rc_->DrawText({0, 0, 200, 120}, L"Hello", 0xFF000000, L"missing", 0, 255);
  EXPECT_EQ(MaxAlpha(), 0);
  // The measured box is 1 x 1 rather than empty.
  EXPECT_EQ(rc_->MeasureText(L"Hello", L"missing", 0), (UiRect{0, 0, 1, 1}));
}

TEST_F(TextTest, AlignmentPlacesTheInkBox) {
  const UiRect box{20, 10, 180, 110};
  rc_->DrawText(box, L"HHH", 0xFF000000, L"big", kDtCenter | kDtVCenter | kDtSingleLine, 255);
  UiRect ink = InkBox();
  EXPECT_NEAR((ink.left + ink.right) / 2.0, (box.left + box.right) / 2.0, 1.5);
  // H has no descender, so its ink sits off the centre of the line's box; hence the wider vertical
  // tolerance.
  EXPECT_NEAR((ink.top + ink.bottom) / 2.0, (box.top + box.bottom) / 2.0, 4.0);

  rc_->Clear();
  rc_->DrawText(box, L"HHH", 0xFF000000, L"big", kDtRight | kDtSingleLine, 255);
  EXPECT_NEAR(InkBox().right, box.right, 5);
  rc_->Clear();
  rc_->DrawText(box, L"HHH", 0xFF000000, L"big", kDtLeft | kDtSingleLine, 255);
  EXPECT_NEAR(InkBox().left, box.left, 5);
  rc_->Clear();
  rc_->DrawText(box, L"HHH", 0xFF000000, L"big", kDtBottom | kDtSingleLine, 255);
  EXPECT_LE(InkBox().bottom, box.bottom);
  EXPECT_GT(InkBox().bottom, box.bottom - 15);
}

TEST_F(TextTest, MeasureWrapsAtTheWidthAndEllipsisStaysInside) {
  UiRect one = rc_->MeasureText(L"Hello world", L"body", kDtSingleLine);
  EXPECT_GT(one.right, 40);
  EXPECT_LT(one.bottom, 30);
  UiRect wrapped = rc_->MeasureText(L"Hello world Hello world", L"body", 0, 60);
  EXPECT_LE(wrapped.right, 61);
  EXPECT_GT(wrapped.bottom, 2 * one.bottom - 4);
  UiRect capped = rc_->MeasureText(L"Hello world Hello world", L"body", kDtSingleLine, 60);
  EXPECT_LE(capped.right, 61);
  EXPECT_EQ(capped.bottom, one.bottom);

  const UiRect box{10, 10, 70, 40};
  // With kDtNoClip nothing cuts the text at the box, so the ink stays inside only if the ellipsis
  // shortens it.
  rc_->DrawText(box, L"A long line that cannot fit", 0xFF000000, L"body",
                kDtSingleLine | kDtEndEllipsis | kDtNoClip, 255);
  UiRect ink = InkBox();
  EXPECT_GE(ink.left, box.left);
  EXPECT_LE(ink.right, box.right);
}

TEST_F(TextTest, LineLimitDrawsOnlyWholeLines) {
  int line = rc_->MeasureText(L"Hg", L"body", kDtSingleLine).bottom - 1;
  const UiRect box{0, 0, 200, line * 2 + line / 2};
  rc_->DrawText(box, L"one\ntwo\nthree\nfour", 0xFF000000, L"body", kDtNoClip, 255, true);
  EXPECT_LE(InkBox().bottom, line * 2 + 1);
  rc_->Clear();
  rc_->DrawText(box, L"one\ntwo\nthree\nfour", 0xFF000000, L"body", kDtNoClip, 255, false);
  EXPECT_GT(InkBox().bottom, line * 3);
}

// The additions for the circular progress: a gradient stroke, an image drawn under a rotation,
// and an image turned by quarter turns.
TEST_F(RenderContextTest, GradientStrokeRunsFromStartToEnd) {
  auto path = factory_->CreatePath();
  path->AddLine(20, 10, 20, 110);  // a vertical line 10 wide, top to bottom
  auto pen = factory_->CreatePen(kRed, 10);
  // The axis is vertical, so only y counts. Row 60 has its centre at 60.5, a fraction of 0.505,
  // which gives red about 126 and blue about 129. The stroke covers x 15 to 24.
  rc_->DrawPathGradient(*path, *pen, {0, 10}, {0, 110}, {{0, kRed}, {1, kBlue}});
  EXPECT_GT(RedOf(PixelAt(*rc_, 20, 12)), 240);
  EXPECT_LT(BlueOf(PixelAt(*rc_, 20, 12)), 15);
  EXPECT_GT(BlueOf(PixelAt(*rc_, 20, 108)), 240);
  const uint32_t middle = PixelAt(*rc_, 20, 60);
  EXPECT_NEAR(RedOf(middle), 127, 8);
  EXPECT_NEAR(BlueOf(middle), 127, 8);
  EXPECT_EQ(PixelAt(*rc_, 30, 60), kSentinel);  // nothing beside the stroke
}

TEST_F(RenderContextTest, TransformedImageTurnsAroundTheCentre) {
  // 20 x 10, left half red, right half blue, drawn at (90, 50) and turned 90 degrees around
  // (100, 55): it stands upright, red above, blue below.
  cairo_surface_t* image =
      test::MakeImage(20, 10, [](int x, int) { return x < 10 ? kRed : kBlue; });
  auto matrix = factory_->CreateMatrix();
  matrix->RotateAt(90, {100, 55});
  rc_->DrawImageTransformed(image, 90, 50, *matrix, 255);
  // The turned image covers x 95 to 104 and y 45 to 64, with the colours meeting at y = 55. The
  // turn is clockwise as y points down, which brings the left half up.
  EXPECT_EQ(PixelAt(*rc_, 100, 48), kRed);
  EXPECT_EQ(PixelAt(*rc_, 100, 62), kBlue);
  EXPECT_EQ(PixelAt(*rc_, 92, 55), kSentinel);  // where it lay before the turn
  cairo_surface_destroy(image);
}

TEST_F(RenderContextTest, RotateImageTurnsByQuarterTurns) {
  // 3 x 2: red at the top-left pixel, green elsewhere.
  cairo_surface_t* image =
      test::MakeImage(3, 2, [](int x, int y) { return x == 0 && y == 0 ? kRed : kGreen; });
  struct Case {
    ImageRotation rotation;
    // redX and redY tell where the red top-left pixel must land. Clockwise, (0, 0) of the 3 x 2
    // image goes to (1, 0) at 90, (2, 1) at 180 and (0, 2) at 270 degrees; width and height swap
    // at 90 and 270.
    int width, height, redX, redY;
  };
  for (const Case& c :
       {Case{ImageRotation::kNone, 3, 2, 0, 0}, Case{ImageRotation::kRotate90, 2, 3, 1, 0},
        Case{ImageRotation::kRotate180, 3, 2, 2, 1}, Case{ImageRotation::kRotate270, 2, 3, 0, 2}}) {
    SCOPED_TRACE(static_cast<int>(c.rotation));
    SurfacePtr turned = RotateImage(image, c.rotation);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(turned.get()), c.width);
    EXPECT_EQ(cairo_image_surface_get_height(turned.get()), c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        EXPECT_EQ(PixelAt(turned.get(), x, y), x == c.redX && y == c.redY ? kRed : kGreen);
      }
    }
  }
  // A null image gives null back instead of a crash.
  EXPECT_EQ(RotateImage(nullptr, ImageRotation::kRotate90), nullptr);
  cairo_surface_destroy(image);
}

}  // namespace
}  // namespace ui
