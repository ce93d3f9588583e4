// Progress bars: the paint-time repair of range and value (kept after the paint), the filled part
// by colour in both directions, the fill image squeezed or revealed, and the launcher's
// "progress_white" bar built from a skin.

#include <climits>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "ui/controls/builtin_controls.h"
#include "ui/controls/progress.h"
#include "ui/core/skin_builder.h"
#include "ui/core/tests/ui_fixture.h"
#include "ui/core/vbox.h"
#include "ui/render/png_writer.h"

namespace ui {
namespace {

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kNothing = 0u;
constexpr int kBarWidth = 100;
constexpr int kBarHeight = 20;

class ProgressTest : public test::UiFixture {
 protected:
  // A kBarWidth x kBarHeight bar with |attributes| alone in a window of its size, painted once.
  Progress* PaintBar(const std::wstring& attributes) {
    auto* root = new VBox;
    auto* bar = new Progress;
    bar->ApplyAttributeString(L"width=\"100\" height=\"20\" " + attributes);
    root->Add(bar);
    MakeWindow(root, kBarWidth, kBarHeight);
    window_->PaintAll();
    return bar;
  }
};

TEST_F(ProgressTest, PaintRepairsRangeAndValueAndKeepsTheRepair) {
  struct Sample {
    int x;
    int y;
    uint32_t pixel;
  };
  struct Case {
    const wchar_t* attributes;
    int min;
    int max;
    double value;
    Sample inside;
    Sample outside;
  };
  const Case cases[] = {
      // Above the maximum: painted full, stored as the maximum.
      {L"value=\"150\"", 0, 100, 100, {99, 10, kRed}, {0, 10, kRed}},
      {L"value=\"50\"", 0, 100, 50, {49, 10, kRed}, {50, 10, kNothing}},
      {L"value=\"-5\"", 0, 100, 0, {0, 10, kNothing}, {99, 10, kNothing}},
      // An empty range gets one unit above its minimum.
      {L"min=\"50\" max=\"50\" value=\"50\"", 50, 51, 50, {0, 10, kNothing}, {99, 10, kNothing}},
      // Vertical bars fill from the bottom: a quarter is the bottom five rows.
      {L"hor=\"false\" value=\"25\"", 0, 100, 25, {50, 15, kRed}, {50, 14, kNothing}},
      // A boolean is true only as "true": "True" turns the bar upright.
      {L"hor=\"True\" value=\"50\"", 0, 100, 50, {99, 10, kRed}, {0, 9, kNothing}},
      // An empty range at the top of int: no overflow, the range ends at INT_MAX.
      {L"min=\"2147483647\" max=\"2147483647\" value=\"2147483647\"",
       INT_MAX - 1,
       INT_MAX,
       INT_MAX,
       {99, 10, kRed},
       {0, 10, kRed}},
      // Numbers too long for an int read as 0, words as 0.
      {L"max=\"99999999999\" value=\"abc\"", 0, 1, 0, {0, 10, kNothing}, {99, 10, kNothing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attributes, c.attributes + std::wcslen(c.attributes)));
    Progress* bar = PaintBar(L"progresscolor=\" red\" " + std::wstring(c.attributes));
    EXPECT_EQ(bar->GetMinValue(), c.min);
    EXPECT_EQ(bar->GetMaxValue(), c.max);
    EXPECT_EQ(bar->GetValue(), c.value);
    EXPECT_EQ(Pixel(c.inside.x, c.inside.y), c.inside.pixel);
    EXPECT_EQ(Pixel(c.outside.x, c.outside.y), c.outside.pixel);
  }
}

TEST_F(ProgressTest, ValueSetInCodeIsRepairedAtTheNextPaint) {
  Progress* bar = PaintBar(L"progresscolor=\"red\"");
  bar->SetValue(std::nan(""));
  window_->PaintAll();
  EXPECT_EQ(bar->GetValue(), 0);
  EXPECT_EQ(Pixel(0, 10), kNothing);
  bar->SetValue(99.5);
  window_->PaintAll();
  EXPECT_EQ(bar->GetValue(), 99.5);
  EXPECT_EQ(Pixel(98, 10), kRed);
  EXPECT_EQ(Pixel(99, 10), kNothing);
  // An unknown colour name paints nothing.
  bar->SetAttribute(L"progresscolor", L"nosuchcolour");
  window_->PaintAll();
  EXPECT_EQ(Pixel(0, 10), kNothing);
}

TEST_F(ProgressTest, FillImageIsSqueezedOrRevealedFromTheLeft) {
  // Left half red, right half blue, as wide as the bar.
  {
    std::unique_ptr<IRenderContext> rc = GlobalManager::GetRenderFactory()->CreateRenderContext();
    rc->Resize(kBarWidth, kBarHeight);
    rc->Clear();
    rc->DrawColor({0, 0, kBarWidth / 2, kBarHeight}, kRed, 255);
    rc->DrawColor({kBarWidth / 2, 0, kBarWidth, kBarHeight}, kBlue, 255);
    std::filesystem::create_directories("resources/themes/default/img");
    ASSERT_TRUE(WritePng(*rc, "resources/themes/default/img/fill.png"));
  }
  struct Case {
    const wchar_t* stretch;
    uint32_t at40;
  };
  // Squeezed into the half-full bar the blue half shows at 40; revealed, 40 is still red.
  for (const Case& c : {Case{L"true", kBlue}, Case{L"false", kRed}}) {
    SCOPED_TRACE(c.stretch[0] == L't' ? "stretched" : "revealed");
    PaintBar(L"value=\"50\" progressimage=\"img/fill.png\" isstretchfore=\"" +
             std::wstring(c.stretch) + L"\"");
    EXPECT_EQ(Pixel(10, 10), kRed);
    EXPECT_EQ(Pixel(40, 10), c.at40);
    EXPECT_EQ(Pixel(60, 10), kNothing);
  }
  // A missing image paints nothing and does not fail the paint.
  PaintBar(L"value=\"50\" progressimage=\"img/missing.png\"");
  EXPECT_EQ(Pixel(10, 10), kNothing);
}

TEST_F(ProgressTest, LauncherWhiteBarFromTheSkin) {
  RegisterBuiltinControls();
  window_ = std::make_unique<Window>();
  ASSERT_TRUE(window_->CreateHeadless(kBarWidth, kBarHeight));
  window_->SetWindowAttribute(L"shadowattached", L"false");
  SkinBuilder builder;
  Control* root =
      builder
          .Create(
              L"<Window><Class name=\"progress_white\" height=\"3\" hor=\"true\" min=\"0\" "
              L"max=\"100\" bkcolor=\"halfred\" progresscolor=\"white\"/>"
              L"<VBox><Progress name=\"bar\" class=\"progress_white\" width=\"100\" value=\"40\"/>"
              L"</VBox></Window>",
              nullptr, window_.get())
          .release();
  ASSERT_NE(root, nullptr);
  window_->SetRoot(root);
  auto* bar = dynamic_cast<Progress*>(window_->FindControlByName(L"bar"));
  ASSERT_NE(bar, nullptr);
  window_->PaintAll();
  EXPECT_EQ(bar->GetPos().Height(), 3);
  EXPECT_EQ(Pixel(39, 1), kWhite);
  // The translucent background beside the fill, premultiplied.
  EXPECT_EQ(Pixel(40, 1) >> 24, 0x80u);
  EXPECT_EQ(Pixel(40, 3), kNothing);
}

}  // namespace
}  // namespace ui
