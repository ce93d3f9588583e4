// Sliders and circular progress: the slider's mapping from a point to a value in both
// directions, drag and click-to-jump with one ValueChange, the wheel kept inside the range,
// input before any paint repaired the range; the ring, arc, gradient and indicator of the
// circular progress as pixels.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls/circle_progress.h"
#include "ui/controls/slider.h"
#include "ui/core/tests/ui_fixture.h"
#include "ui/core/vbox.h"

namespace ui {
namespace {

constexpr int kLeft = 20;  // the slider's left edge in the window
constexpr int kSliderWidth = 210;

class SliderTest : public test::UiFixture {
 protected:
  // A 210 x 20 slider (10 x 10 thumb, 0..100) at x = 20 in a 250 x 40 window; vertical: 20 x
  // 210 at y = 20 in a 40 x 250 window.
  Slider* MakeSlider(const std::wstring& attributes = L"", bool vertical = false) {
    auto* root = new VBox;
    root->SetAttribute(L"padding", vertical ? L"10,20,10,20" : L"20,10,20,10");
    auto* slider = new Slider;
    slider->ApplyAttributeString(vertical ? L"width=\"20\" height=\"210\" hor=\"false\" "
                                          : L"width=\"210\" height=\"20\" ");
    slider->ApplyAttributeString(attributes);
    slider->AttachEventHandler(EventType::ValueChange, [this, slider](EventArgs*) {
      changes_.push_back(slider->GetValue());
      return true;
    });
    root->Add(slider);
    if (vertical) {
      MakeWindow(root, 40, kSliderWidth + 40);
    } else {
      MakeWindow(root, kSliderWidth + 40, 40);
    }
    window_->PaintAll();
    return slider;
  }

  static void Send(Slider* slider, EventType type, UiPoint point, std::intptr_t wParam = 0) {
    EventArgs args;
    args.type = type;
    args.sender = slider;
    args.mousePoint = point;
    args.wParam = static_cast<std::uintptr_t>(wParam);
    slider->HandleEvent(&args);
  }

  std::vector<double> changes_;
};

TEST_F(SliderTest, AReleaseJumpsToThePointUnderIt) {
  struct Case {
    bool vertical;
    int at;  // offset from the slider's left (or top) edge
    double value;
  };
  const Case cases[] = {
      {false, 110, 52.5},  // (110 - 5) * 100 / 200
      {false, 3, 0},
      {false, kSliderWidth - 2, 100},
      {false, 5, 0},
      {false, kSliderWidth - 5, 100},
      {true, kSliderWidth - 3, 0},
      {true, 2, 100},
      {true, 100, 52.5},  // (205 - 100) * 100 / 200
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.vertical ? "vertical " : "horizontal ") << c.at);
    changes_.clear();
    Slider* slider = MakeSlider(L"", c.vertical);
    const UiPoint point = c.vertical ? UiPoint{20, kLeft + c.at} : UiPoint{kLeft + c.at, 20};
    Send(slider, EventType::ButtonUp, point);
    EXPECT_DOUBLE_EQ(slider->GetValue(), c.value);
    EXPECT_EQ(changes_, std::vector<double>{c.value});
  }
}

TEST_F(SliderTest, ADragFollowsTheMouseFromThePressOnTheThumb) {
  Slider* slider = MakeSlider(L"value=\"0\"");
  EXPECT_EQ(slider->GetThumbRect().left, kLeft);
  EXPECT_EQ(slider->GetThumbRect().Width(), 10);
  // A press beside the thumb holds nothing: moves do nothing.
  Send(slider, EventType::ButtonDown, {kLeft + 50, 20});
  Send(slider, EventType::MouseMove, {kLeft + 80, 20});
  EXPECT_EQ(slider->GetValue(), 0);
  Send(slider, EventType::ButtonDown, {kLeft + 4, 20});
  ASSERT_TRUE(slider->IsMouseHeld());
  Send(slider, EventType::MouseMove, {kLeft + 55, 20});
  EXPECT_DOUBLE_EQ(slider->GetValue(), 25);
  EXPECT_TRUE(changes_.empty());
  Send(slider, EventType::ButtonUp, {kLeft + 110, 20});
  EXPECT_FALSE(slider->IsMouseHeld());
  EXPECT_EQ(changes_, std::vector<double>{52.5});
  EXPECT_EQ(slider->GetThumbRect().left, kLeft + 105);
}

TEST_F(SliderTest, TheWheelStaysInsideTheRangeBeforeAnyoneHearsOfIt) {
  Slider* slider = MakeSlider(L"value=\"99\" step=\"1\"");
  Send(slider, EventType::ScrollWheel, {}, 120);
  Send(slider, EventType::ScrollWheel, {}, 120);
  Send(slider, EventType::ScrollWheel, {}, -120);
  EXPECT_EQ(changes_, (std::vector<double>{100, 100, 99}));
}

TEST_F(SliderTest, InputBeforeThePaintRepairedTheRangeDividesByNothing) {
  // min = max = 50, never painted, and a bar no wider than its thumb.
  for (const wchar_t* attributes :
       {L"min=\"50\" max=\"50\" value=\"50\"", L"thumbsize=\"210,10\" value=\"30\""}) {
    SCOPED_TRACE(testing::Message() << std::wstring(attributes).size());
    auto* root = new VBox;
    auto* slider = new Slider;
    slider->ApplyAttributeString(L"width=\"210\" height=\"20\" ");
    slider->ApplyAttributeString(attributes);
    root->Add(slider);
    MakeWindow(root, 210, 20);
    slider->SetPos({0, 0, 210, 20});
    const UiRect thumb = slider->GetThumbRect();
    EXPECT_GE(thumb.left, 0);
    EXPECT_LE(thumb.right, 210);
    Send(slider, EventType::ButtonDown, {5, 10});
    Send(slider, EventType::ButtonUp, {150, 10});
    EXPECT_FALSE(std::isnan(slider->GetValue()));
    EXPECT_GE(slider->GetValue(), slider->GetMinValue());
    EXPECT_LE(slider->GetValue(), std::max(slider->GetMaxValue(), slider->GetMinValue() + 1));
  }
}

// --- circular progress ---

constexpr int kCircle = 100;

class CircleProgressTest : public test::UiFixture {
 protected:
  CircleProgress* PaintCircle(const std::wstring& attributes) {
    auto* root = new VBox;
    auto* circle = new CircleProgress;
    circle->ApplyAttributeString(
        L"width=\"100\" height=\"100\" circlewidth=\"10\" bgcolor=\"blue\" fgcolor=\"red\" ");
    circle->ApplyAttributeString(attributes);
    root->Add(circle);
    MakeWindow(root, kCircle, kCircle);
    window_->PaintAll();
    return circle;
  }
  bool IsRed(int x, int y) const { return Pixel(x, y) == 0xFFFF0000u; }
  bool IsBlue(int x, int y) const { return Pixel(x, y) == 0xFF0000FFu; }
};

TEST_F(CircleProgressTest, TheArcRunsFromTheTopInEitherDirection) {
  // Ring radius 44 around (50, 50): the 45-degree points are about (81, 19) and (19, 19).
  PaintCircle(L"value=\"25\"");
  EXPECT_TRUE(IsRed(81, 19));
  EXPECT_TRUE(IsRed(93, 50 - 3));  // just above three o'clock
  EXPECT_TRUE(IsBlue(50, 93));
  EXPECT_TRUE(IsBlue(6, 50));
  EXPECT_TRUE(IsBlue(19, 19));
  EXPECT_EQ(Pixel(50, 50), 0u);  // the middle stays empty
  PaintCircle(L"value=\"25\" clockwise=\"false\"");
  EXPECT_TRUE(IsRed(19, 19));
  EXPECT_TRUE(IsBlue(81, 19));
  EXPECT_TRUE(IsBlue(93, 50));
  PaintCircle(L"value=\"0\"");
  EXPECT_TRUE(IsBlue(81, 19));
  PaintCircle(L"value=\"100\"");
  EXPECT_TRUE(IsRed(6, 50));
  EXPECT_TRUE(IsRed(50, 93));
}

TEST_F(CircleProgressTest, TheGradientRunsFromTheForegroundAtTheTopToItsColourAtTheBottom) {
  PaintCircle(L"value=\"100\" gradientcolor=\"green\"");
  const uint32_t top = Pixel(50, 6);
  const uint32_t bottom = Pixel(50, 93);
  const uint32_t side = Pixel(6, 50);
  EXPECT_GT((top >> 16) & 0xFF, 200u);  // mostly red
  EXPECT_LT((top >> 8) & 0xFF, 60u);
  EXPECT_GT((bottom >> 8) & 0xFF, 200u);  // mostly green
  EXPECT_LT((bottom >> 16) & 0xFF, 60u);
  EXPECT_NEAR(static_cast<int>((side >> 16) & 0xFF), 128, 20);  // half way
  EXPECT_NEAR(static_cast<int>((side >> 8) & 0xFF), 128, 20);
}

TEST_F(CircleProgressTest, TheIndicatorSitsOnTheRingAtTheArcsEnd) {
  WritePngResource("indicator.png", 6, 6, 0xFF00FF00u);
  CircleProgress* circle =
      PaintCircle(L"value=\"25\" circlewidth=\"2\" indicator=\"indicator.png\"");
  ASSERT_TRUE(circle->HasIndicator());
  // At 25 % clockwise the arc ends at three o'clock: ring radius 46 with a 6-px indicator.
  EXPECT_EQ(Pixel(96, 50), 0xFF00FF00u);
  EXPECT_NE(Pixel(50, 4), 0xFF00FF00u);
  // Counter-clockwise the arc and the indicator run to nine o'clock.
  circle->SetAttribute(L"clockwise", L"false");
  ASSERT_TRUE(circle->HasIndicator());
  window_->PaintAll();
  EXPECT_EQ(Pixel(4, 50), 0xFF00FF00u);
  EXPECT_NE(Pixel(96, 50), 0xFF00FF00u);
  // A missing file leaves no indicator and paints the ring as before.
  circle->SetIndicator(L"missing.png");
  EXPECT_FALSE(circle->HasIndicator());
}

}  // namespace
}  // namespace ui
