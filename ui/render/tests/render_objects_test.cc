/*
 * Exercises the objects a render factory hands out, judging them by returned values, by geometry
 * and by the pixels they leave on a Cairo surface. Tests get their objects from the fixture's
 * factory and probe points just inside and just outside a boundary. The clip tests share a cleared
 * 200 by 100 context and depend on call order: clips and saves pile up, and undoing one brings
 * back the state set before it.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <vector>

#include "ui/render/auto_clip.h"
#include "ui/render/render_factory.h"
#include "ui/render/tests/pixel_util.h"

namespace ui {
namespace {

using test::AlphaOf;
using test::PixelAt;

// Both colours are opaque, so premultiplying leaves them unchanged and a painted pixel can be
// compared with them exactly.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;

class RenderObjectsTest : public ::testing::Test {
 protected:
  // Must stay declared before factory_, whose initialiser takes its address; destruction runs in
  // reverse, so the resources outlive the factory.
  BasicRenderResources resources_;
  std::unique_ptr<IRenderFactory> factory_ = CreateRenderFactory(&resources_);
};

TEST_F(RenderObjectsTest, BitmapInitRejectsEmptySizesAndIsTopDown) {
  auto bitmap = factory_->CreateBitmap();
  // One bitmap goes through the bad sizes and then a good one, so a failed Init must leave it
  // empty yet usable.
  for (auto [w, h] : std::vector<std::pair<int, int>>{{0, 10}, {10, 0}, {-3, 5}}) {
    EXPECT_FALSE(bitmap->Init(w, h, true));
    EXPECT_EQ(bitmap->GetBitmap(), nullptr);
    EXPECT_EQ(bitmap->GetWidth(), 0);
    EXPECT_EQ(bitmap->GetHeight(), 0);
  }
  ASSERT_TRUE(bitmap->Init(4, 3, true));
  bitmap->Clear();
  uint8_t* bits = bitmap->GetBits();
  bits[0] = 0x11, bits[1] = 0x22, bits[2] = 0x33, bits[3] = 0xFF;  // blue, green, red, alpha
  // The bytes were written behind Cairo's back, so it has to be told before the surface is read
  // again.
  cairo_surface_mark_dirty(bitmap->GetBitmap());
  // The first bytes in memory are the top left pixel; a bottom-up bitmap would show them in row 2.
  EXPECT_EQ(PixelAt(bitmap->GetBitmap(), 0, 0), 0xFF332211u);
  EXPECT_EQ(PixelAt(bitmap->GetBitmap(), 1, 0), 0u);

  // Ownership of the surface passes to the caller, hence the explicit destroy below.
  cairo_surface_t* detached = bitmap->DetachBitmap();
  ASSERT_NE(detached, nullptr);
  EXPECT_EQ(bitmap->GetBitmap(), nullptr);
  EXPECT_EQ(bitmap->GetWidth(), 0);
  cairo_surface_destroy(detached);
}

TEST_F(RenderObjectsTest, ClearAlphaClampsToTheBitmapAndClearsAllFourBytes) {
  auto bitmap = factory_->CreateBitmap();
  ASSERT_TRUE(bitmap->Init(10, 10, true));
  std::memset(bitmap->GetBits(), 0x7F, 400);
  // Clamping leaves columns 0 to 2 and rows 0 to 1, so (2, 1) is the last pixel cleared and (3, 1)
  // and (0, 2) lie just outside.
  bitmap->ClearAlpha({-5, -5, 3, 2}, 0);
  EXPECT_EQ(PixelAt(bitmap->GetBitmap(), 0, 0), 0u);
  EXPECT_EQ(PixelAt(bitmap->GetBitmap(), 2, 1), 0u);
  EXPECT_EQ(PixelAt(bitmap->GetBitmap(), 3, 1), 0x7F7F7F7Fu);
  EXPECT_EQ(PixelAt(bitmap->GetBitmap(), 0, 2), 0x7F7F7F7Fu);
  bitmap->ClearAlpha({20, 20, 30, 30}, 0);  // wholly outside: nothing, no crash
}

TEST_F(RenderObjectsTest, RestoreAlphaKeepsInsetCornersAndZeroesKeyedPixels) {
  auto bitmap = factory_->CreateBitmap();
  ASSERT_TRUE(bitmap->Init(100, 100, true));
  uint8_t* bits = bitmap->GetBits();
  for (int i = 0; i < 100 * 100; ++i)
    bits[i * 4] = 20, bits[i * 4 + 1] = 0, bits[i * 4 + 2] = 0, bits[i * 4 + 3] = 37;
  // Insets of 10 protect only the 10 by 10 corner squares, not the whole border: (9, 9) keeps 37,
  // while (10, 0) on the top edge becomes 255.
  bitmap->RestoreAlpha({0, 0, 100, 100}, {10, 10, 10, 10}, 0);
  struct Sample {
    int x, y;
    uint8_t alpha;
  };
  for (Sample s : std::vector<Sample>{{0, 0, 37},
                                      {9, 9, 37},
                                      {95, 5, 37},
                                      {5, 95, 37},
                                      {99, 99, 37},
                                      {10, 0, 255},
                                      {0, 10, 255},
                                      {50, 50, 255},
                                      {99, 50, 255}}) {
    EXPECT_EQ(AlphaOf(PixelAt(bitmap->GetBitmap(), s.x, s.y)), s.alpha) << s.x << "," << s.y;
  }

  // A keyed pixel becomes transparent black (a valid premultiplied pixel), others opaque.
  bits = bitmap->GetBits();
  // Pixel 0 matches the key 128 and loses its blue byte of 20 along with its alpha; pixel 1, one
  // below the key, turns opaque.
  bits[3] = 128;
  bits[4 + 3] = 127;
  bitmap->RestoreAlpha({0, 0, 2, 1}, {0, 0, 0, 0}, 128);
  EXPECT_EQ(PixelAt(bitmap->GetBitmap(), 0, 0), 0u);
  EXPECT_EQ(AlphaOf(PixelAt(bitmap->GetBitmap(), 1, 0)), 255);
}

class ClipTest : public RenderObjectsTest {
 protected:
  void SetUp() override {
    rc_ = factory_->CreateRenderContext();
    // A fatal failure in SetUp keeps the test body from running on a context without a surface.
    ASSERT_TRUE(rc_->Resize(200, 100));
    rc_->Clear();
  }
  std::unique_ptr<IRenderContext> rc_;
};

TEST_F(ClipTest, NestedClipsIntersectAndClearInReverseOrder) {
  const UiRect a{10, 10, 110, 60};
  const UiRect b{60, 20, 160, 90};
  rc_->SetClip(a);
  rc_->SetRoundClip(b, 10, 10);
  rc_->DrawColor({0, 0, 200, 100}, kRed, 255);
  EXPECT_EQ(PixelAt(*rc_, 80, 40), kRed);  // A ∩ B
  EXPECT_EQ(PixelAt(*rc_, 30, 40), 0u);
  // Takes off only the rounded clip, the last one set, so the blue fill is still held to A.
  rc_->ClearClip();
  rc_->DrawColor({0, 0, 200, 100}, kBlue, 255);
  rc_->ClearClip();
  EXPECT_EQ(PixelAt(*rc_, 30, 40), kBlue);  // A \ B
  EXPECT_EQ(PixelAt(*rc_, 120, 70), 0u);    // B \ A: never painted
  EXPECT_EQ(PixelAt(*rc_, 0, 0), 0u);
  rc_->ClearClip();  // one too many: ignored, the context keeps working
  rc_->DrawColor({0, 0, 1, 1}, kRed, 255);
  EXPECT_EQ(PixelAt(*rc_, 0, 0), kRed);
}

TEST_F(ClipTest, ClipFollowsTheWindowOrigin) {
  rc_->SetWindowOrg({10, 20});
  // With the origin at (10, 20) the right edge lands at device x 100 - 10 = 90 and the bottom at
  // 50 - 20 = 30, both exclusive.
  rc_->SetClip({0, 0, 100, 50});
  rc_->DrawColor({-50, -50, 300, 300}, kRed, 255);
  rc_->ClearClip();
  EXPECT_EQ(PixelAt(*rc_, 89, 29), kRed);
  EXPECT_EQ(PixelAt(*rc_, 90, 29), 0u);
  EXPECT_EQ(PixelAt(*rc_, 89, 30), 0u);
  EXPECT_EQ(PixelAt(*rc_, 0, 0), kRed);

  // The rounded clip reaches one pixel further right and down.
  rc_->Clear();
  // Radius 0 keeps the corner square, so the corner pixel itself can be probed.
  rc_->SetRoundClip({0, 0, 100, 50}, 0, 0);
  rc_->DrawColor({-50, -50, 300, 300}, kBlue, 255);
  rc_->ClearClip();
  EXPECT_EQ(PixelAt(*rc_, 90, 30), kBlue);
  EXPECT_EQ(PixelAt(*rc_, 91, 30), 0u);
  EXPECT_EQ(PixelAt(*rc_, 90, 31), 0u);
}

TEST_F(ClipTest, SavesNestAndRestoreDropsLaterClips) {
  EXPECT_EQ(rc_->Save(), 1);
  rc_->SetWindowOrg({5, 5});
  rc_->SetClip({0, 0, 10, 10});
  EXPECT_EQ(rc_->Save(), 2);
  rc_->SetWindowOrg({50, 50});
  rc_->SetClip({0, 0, 100, 100});
  // Restore returns the depth that remains and undoes both origin and clip. The first clip was set
  // at origin (5, 5), so it ends at device 10 - 5 = 5: (4, 4) is painted, (5, 5) is not.
  EXPECT_EQ(rc_->Restore(), 1);
  EXPECT_EQ(rc_->GetWindowOrg(), (UiPoint{5, 5}));
  rc_->DrawColor({0, 0, 200, 100}, kRed, 255);  // still clipped by the first clip
  EXPECT_EQ(PixelAt(*rc_, 4, 4), kRed);
  EXPECT_EQ(PixelAt(*rc_, 5, 5), 0u);
  EXPECT_EQ(rc_->Restore(), 0);
  EXPECT_EQ(rc_->GetWindowOrg(), (UiPoint{0, 0}));
  rc_->DrawColor({0, 0, 200, 100}, kBlue, 255);
  EXPECT_EQ(PixelAt(*rc_, 150, 90), kBlue);
}

TEST_F(ClipTest, AutoClipScopesNest) {
  {
    // Both clips hold at once, leaving x 25 to 50. At the closing brace inner is destroyed before
    // outer, the reverse order that nested clips need.
    AutoClip outer(rc_.get(), {0, 0, 50, 50});
    AutoClip inner(rc_.get(), {25, 0, 100, 100});
    rc_->DrawColor({0, 0, 200, 100}, kRed, 255);
  }
  {
    AutoClip inactive(rc_.get(), {0, 0, 1, 1}, false);
    rc_->DrawColor({0, 90, 200, 100}, kBlue, 255);
  }
  EXPECT_EQ(PixelAt(*rc_, 30, 10), kRed);
  EXPECT_EQ(PixelAt(*rc_, 10, 10), 0u);
  EXPECT_EQ(PixelAt(*rc_, 150, 95), kBlue);
}

TEST_F(RenderObjectsTest, PathGeometry) {
  auto path = factory_->CreatePath();
  path->AddRect({10, 20, 30, 60});
  EXPECT_EQ(path->GetBounds(nullptr), (UiRect{10, 20, 30, 60}));
  auto pen = factory_->CreatePen(kRed, 4);
  // Half the pen's width of 4 is added on each side: 10 - 2 = 8 and 30 + 2 = 32.
  EXPECT_EQ(path->GetBounds(pen.get()), (UiRect{8, 18, 32, 62}));

  path->AddRect({15, 30, 25, 50});  // under even-odd the inner rectangle is a hole
  EXPECT_TRUE(path->ContainsPoint(12, 25));
  EXPECT_FALSE(path->ContainsPoint(20, 40));
  path->SetFillMode(kFillWinding);
  EXPECT_TRUE(path->ContainsPoint(20, 40));

  EXPECT_TRUE(path->StrokeContainsPoint(10, 40, *pen));
  EXPECT_TRUE(path->StrokeContainsPoint(16, 40, *pen));
  // Filled, but 5 away from the nearest edges, beyond the 2 that the stroke reaches.
  EXPECT_FALSE(path->StrokeContainsPoint(20, 25, *pen));

  auto matrix = factory_->CreateMatrix();
  // The matrix call made last acts on the point first: 1 * 2 + 10 = 12. Scaling after the shift
  // would give 22.
  matrix->Translate(10, 0);
  matrix->Scale(2, 2);
  double x = 1, y = 1;
  matrix->TransformPoint(&x, &y);
  EXPECT_DOUBLE_EQ(x, 12);
  EXPECT_DOUBLE_EQ(y, 2);

  auto moved = factory_->CreatePath();
  moved->AddRect({0, 0, 10, 10});
  moved->Transform(*matrix);
  EXPECT_EQ(moved->GetBounds(nullptr), (UiRect{10, 0, 30, 20}));

  auto empty = factory_->CreatePath();
  EXPECT_EQ(empty->GetBounds(nullptr), (UiRect{}));
}

TEST_F(RenderObjectsTest, EllipseAndCurveStayInTheirBounds) {
  auto path = factory_->CreatePath();
  path->AddEllipse({0, 0, 40, 20});
  UiRect b = path->GetBounds(nullptr);
  EXPECT_EQ(b, (UiRect{0, 0, 40, 20}));
  EXPECT_TRUE(path->ContainsPoint(20, 10));
  EXPECT_FALSE(path->ContainsPoint(1, 1));

  UiPoint pts[] = {{0, 0}, {10, 10}, {20, 0}};
  auto curve = factory_->CreatePath();
  // A single quadratic curve with (10, 10) as its control point would peak at y 5 and miss the
  // stroke test there.
  curve->AddCurve(pts, 3);
  auto pen = factory_->CreatePen(kRed, 1);
  EXPECT_TRUE(curve->StrokeContainsPoint(10, 10, *pen));  // passes through every point
  EXPECT_TRUE(curve->StrokeContainsPoint(20, 0, *pen));
}

TEST_F(RenderObjectsTest, DashedPenDrawsThreeToOneRuns) {
  auto rc = factory_->CreateRenderContext();
  ASSERT_TRUE(rc->Resize(40, 3));
  rc->Clear();
  auto pen = factory_->CreatePen(kRed, 1);
  pen->SetDashStyle(kDashDash);
  EXPECT_EQ(pen->GetDashStyle(), kDashDash);
  auto copy = pen->Clone();
  EXPECT_EQ(copy->GetDashStyle(), kDashDash);
  rc->DrawPenLine(*copy, 0, 1, 40, 1);  // centred on row 1 boundary: read row 0 and 1 sums
  std::string runs;
  // Adding both rows finds the line even if its coverage is split between them. Sixteen pixels
  // hold four periods of three on, one off.
  for (int x = 0; x < 16; ++x)
    runs += AlphaOf(PixelAt(*rc, x, 0)) + AlphaOf(PixelAt(*rc, x, 1)) > 128 ? '#' : '.';
  EXPECT_EQ(runs, "###.###.###.###.");
}

TEST_F(RenderObjectsTest, BrushesFillWithTheirColourOrTexture) {
  auto rc = factory_->CreateRenderContext();
  ASSERT_TRUE(rc->Resize(8, 8));
  rc->Clear();
  cairo_surface_t* tex = test::MakeImage(2, 1, [](int x, int) { return x ? kBlue : kRed; });
  auto brush = factory_->CreateBitmapBrush(tex);
  cairo_surface_destroy(tex);  // the brush keeps its own copy
  auto clone = brush->Clone();
  // A texture brush's clone reports neither bitmap nor colour, so only painting with it shows that
  // the texture was carried over.
  EXPECT_EQ(clone->GetBitmap(), nullptr);
  EXPECT_EQ(clone->GetColor(), 0u);
  auto path = factory_->CreatePath();
  path->AddRect({0, 0, 8, 8});
  rc->FillPath(*path, *clone);
  EXPECT_EQ(PixelAt(*rc, 0, 3), kRed);
  EXPECT_EQ(PixelAt(*rc, 1, 3), kBlue);
  // The 2 by 1 tile repeats both ways: column 6 is even, hence red, in every row.
  EXPECT_EQ(PixelAt(*rc, 6, 7), kRed);
  auto solid = factory_->CreateSolidBrush(0xFF00FF00);
  EXPECT_EQ(solid->GetColor(), 0xFF00FF00u);
}

}  // namespace
}  // namespace ui
