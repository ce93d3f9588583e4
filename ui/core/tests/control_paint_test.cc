// How controls paint: skipped at alpha 0, through a temporary layer when translucent (children
// fade with them), through a kept layer with "cache", the border geometry and the background
// colour's extent.

#include <memory>

#include "ui/core/box.h"
#include "ui/core/control.h"
#include "ui/core/tests/ui_fixture.h"

namespace ui {
namespace {

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;

class ControlPaintTest : public test::UiFixture {
 protected:
  // A 100 x 100 window with a box at (10, 10, 90, 90) holding a red child over all of it.
  Box* MakeBoxWithChild(const wchar_t* boxAttributes) {
    auto* root = new Box;
    box_ = new Box;
    box_->ApplyAttributeString(std::wstring(L"margin=\"10,10,10,10\" ") + boxAttributes);
    child_ = new Control;
    child_->SetAttribute(L"bkcolor", L"red");
    root->Add(box_);
    box_->Add(child_);
    MakeWindow(root, 100, 100);
    return box_;
  }

  Box* box_ = nullptr;
  Control* child_ = nullptr;
};

TEST_F(ControlPaintTest, AlphaZeroPaintsNeitherTheControlNorItsChildren) {
  MakeBoxWithChild(L"bkcolor=\"blue\" alpha=\"0\"");
  window_->PaintAll();
  EXPECT_EQ(Pixel(50, 50), 0u);
  EXPECT_EQ(child_->paintCount(), 0);
}

TEST_F(ControlPaintTest, ATranslucentBoxFadesItsChildren) {
  MakeBoxWithChild(L"alpha=\"128\"");
  window_->PaintAll();
  const uint32_t pixel = Pixel(50, 50);
  EXPECT_NEAR(static_cast<int>(pixel >> 24), 128, 2);
  EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 128, 2);  // premultiplied red
  EXPECT_EQ(Pixel(5, 5), 0u);
}

TEST_F(ControlPaintTest, ACachedControlIsBlendedFromItsLayerUntilInvalidated) {
  MakeBoxWithChild(L"bkcolor=\"blue\" cache=\"true\" padding=\"10,10,10,10\"");
  window_->PaintAll();
  EXPECT_EQ(Pixel(15, 15), kBlue);
  EXPECT_EQ(Pixel(50, 50), kRed);
  EXPECT_EQ(box_->paintCount(), 1);
  window_->PaintAll();
  window_->PaintAll();
  EXPECT_EQ(box_->paintCount(), 1);    // the layer served
  EXPECT_EQ(child_->paintCount(), 3);  // children are painted outside the layer every time
  EXPECT_EQ(Pixel(15, 15), kBlue);
  box_->SetAttribute(L"bkcolor", L"green");
  window_->PaintAll();
  EXPECT_EQ(box_->paintCount(), 2);
  EXPECT_EQ(Pixel(15, 15), 0xFF00FF00u);
}

TEST_F(ControlPaintTest, RoundCornersClipChildrenUnlessCached) {
  struct Case {
    const wchar_t* attributes;
    bool cornerPainted;
  };
  for (const Case& c : {Case{L"borderround=\"30,30\"", false},
                        Case{L"borderround=\"30,30\" cache=\"true\"", true}}) {
    MakeBoxWithChild(c.attributes);
    window_->PaintAll();
    EXPECT_EQ(Pixel(11, 11) == kRed, c.cornerPainted) << c.attributes;
    EXPECT_EQ(Pixel(50, 50), kRed);
  }
}

TEST_F(ControlPaintTest, BorderGeometry) {
  struct Case {
    const wchar_t* attributes;
    struct Probe {
      int x, y;
      bool red;
    };
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      // A 1-pixel left line ends one pixel early at the bottom.
      {L"leftbordersize=\"1\"", {{0, 0, true}, {0, 18, true}, {0, 19, false}, {1, 5, false}}},
      // A 3-pixel frame: its outline is one pixel further in at the right and bottom, so with
      // the exclusive right edge both sides are three pixels inside the control.
      {L"bordersize=\"3\"",
       {{0, 5, true},
        {2, 5, true},
        {3, 5, false},
        {19, 5, true},
        {17, 5, true},
        {16, 5, false},
        {5, 19, true},
        {5, 16, false}}},
      // Side widths suppress the all-round border.
      {L"bordersize=\"3\" topbordersize=\"2\"",
       {{0, 10, false}, {10, 0, true}, {10, 1, true}, {10, 2, false}}},
  };
  for (const Case& c : cases) {
    Control control;
    control.SetAttribute(L"bordercolor", L"red");
    control.ApplyAttributeString(c.attributes);
    control.SetPos({0, 0, 20, 20});
    std::unique_ptr<IRenderContext> rc = GlobalManager::GetRenderFactory()->CreateRenderContext();
    rc->Resize(20, 20);
    rc->Clear();
    control.Paint(rc.get(), {0, 0, 20, 20});
    for (const auto& p : c.probes) {
      EXPECT_EQ(PixelOf(*rc, p.x, p.y) == kRed, p.red)
          << c.attributes << " at " << p.x << "," << p.y;
    }
  }
}

TEST_F(ControlPaintTest, ATranslucentBackgroundFillsTheWholeControlOnAPartialPaint) {
  struct Case {
    const wchar_t* color;
    bool outsideFilled;
  };
  for (const Case& c : {Case{L"red", false}, Case{L"halfred", true}}) {
    Control control;
    control.SetAttribute(L"bkcolor", c.color);
    control.SetPos({0, 0, 20, 20});
    std::unique_ptr<IRenderContext> rc = GlobalManager::GetRenderFactory()->CreateRenderContext();
    rc->Resize(20, 20);
    rc->Clear();
    control.Paint(rc.get(), {0, 0, 10, 10});
    EXPECT_NE(PixelOf(*rc, 5, 5), 0u) << c.color;
    EXPECT_EQ(PixelOf(*rc, 15, 15) != 0, c.outsideFilled) << c.color;
  }
}

}  // namespace
}  // namespace ui
