// The attributes every control understands, attribute strings, classes, channels, the image
// paths of language variants and the pace of animated images.

#include <memory>
#include <string>
#include <vector>

#include "ui/core/box.h"
#include "ui/core/control.h"
#include "ui/core/tests/ui_fixture.h"
#include "ui/core/vbox.h"
#include "ui/render/animation_manager.h"

namespace ui {
namespace {

class ControlAttributeTest : public test::UiFixture {};

// Boolean attributes accept the exact lowercase "true"; "True" and "1" both switch `enabled` off.
TEST_F(ControlAttributeTest, ValueForms) {
  Control control;
  control.SetAttribute(L"enabled", L"True");
  EXPECT_FALSE(control.IsEnabled());
  control.SetAttribute(L"enabled", L"true");
  EXPECT_TRUE(control.IsEnabled());
  control.SetAttribute(L"enabled", L"1");
  EXPECT_FALSE(control.IsEnabled());

  control.SetAttribute(L"width", L"40");
  // A negative width other than stretch is ignored, so the earlier 40 survives, while 0 below is a
  // valid width.
  control.SetAttribute(L"width", L"-3");
  EXPECT_EQ(control.GetFixedWidth(), 40);
  control.SetAttribute(L"width", L"0");
  EXPECT_EQ(control.GetFixedWidth(), 0);
  // The scale is applied when the attribute is set: 100 at 150 percent is stored as 150.
  DpiManager::Instance().SetScale(150);
  control.SetAttribute(L"width", L"100");
  EXPECT_EQ(control.GetFixedWidth(), 150);
  // The DPI manager is shared by the whole process, so the scale goes back to 100 before the next
  // test reads a size.
  DpiManager::Instance().SetScale(100);

  control.SetAttribute(L"nofocus", L"false");
  // The attribute takes effect even when its value is "false".
  EXPECT_TRUE(control.IsNoFocus());
  control.SetAttribute(L"minwidth", L"-1");
  EXPECT_EQ(control.GetMinWidth(), -1);
}

TEST_F(ControlAttributeTest, AlphaIsClampedToAByte) {
  struct Case {
    const wchar_t* value;
    int alpha;
  };
  // One value beyond each end of the byte range and one inside it, which must come through
  // unchanged.
  for (const Case& c : {Case{L"300", 255}, Case{L"-5", 0}, Case{L"128", 128}}) {
    Control control;
    control.SetAttribute(L"alpha", c.value);
    EXPECT_EQ(control.GetAlpha(), c.alpha) << c.value;
  }
}

// Setting a hot colour switches the fade on, so the last attribute wins: "fadehot" must follow
// "hotcolor" in a skin to turn the fade off.
TEST_F(ControlAttributeTest, HotColourAndFadeHotDependOnTheirOrder) {
  Control instant;
  instant.SetAttribute(L"hotcolor", L"red");
  instant.SetAttribute(L"fadehot", L"false");
  EXPECT_FALSE(instant.HasFadeHot());
  Control fading;
  fading.SetAttribute(L"fadehot", L"false");
  fading.SetAttribute(L"hotcolor", L"red");
  EXPECT_TRUE(fading.HasFadeHot());
}

// A negative maximum ("stretch", "auto") is no limit: the control keeps its height.
TEST_F(ControlAttributeTest, MaxHeightStretchDoesNotCollapseTheControl) {
  auto* root = new VBox;
  auto* child = new Control;
  child->SetAttribute(L"height", L"30");
  child->SetAttribute(L"maxheight", L"stretch");
  root->Add(child);
  MakeWindow(root);
  window_->PaintAll();
  // Reads the height the child was given in the laid-out window, not the stored attribute, since a
  // wrong limit would show up there.
  EXPECT_EQ(child->GetPos().Height(), 30);
}

TEST_F(ControlAttributeTest, AttributeStrings) {
  struct Case {
    const wchar_t* text;
    const wchar_t* name;     // what "name" ends as
    const wchar_t* tooltip;  // what "tooltiptext" ends as
  };
  // In the first row the value runs to the same kind of quote that opened it, so double quotes
  // survive inside single ones. In the last row a value without quotes is not applied at all.
  const Case cases[] = {
      {L"name='say \"hi\"' tooltiptext=\"x\"", L"say \"hi\"", L"x"},
      // Two blanks: the next name starts with a blank and matches nothing.
      {L"name=\"a\"  tooltiptext=\"x\"", L"a", L""},
      // An unterminated value stops there; earlier pairs stay applied.
      {L"name=\"a\" tooltiptext=\"x", L"a", L""},
      {L"name=a", L"", L""},
  };
  for (const Case& c : cases) {
    // A fresh control per row, so an empty name or tooltip means that the pair was not applied.
    Control control;
    control.ApplyAttributeString(c.text);
    EXPECT_EQ(control.GetName(), c.name) << c.text;
    EXPECT_EQ(control.GetTooltipText(), c.tooltip) << c.text;
  }
}

TEST_F(ControlAttributeTest, ClassesApplyInOrderAndTheGlobalTableWins) {
  GlobalManager::classes[L"wide"] = L"width=\"50\" height=\"10\"";
  GlobalManager::classes[L"narrow"] = L"width=\"20\"";
  auto* root = new Box;
  MakeWindow(root);
  window_->classMap()[L"wide"] = L"width=\"99\"";
  window_->classMap()[L"own"] = L"height=\"7\"";
  Control* control = new Control;
  // The control is not in the tree yet, so it needs the window first: "own" exists only in that
  // window's class table.
  control->SetWindow(window_.get());
  // Later classes override earlier ones: the width from "wide" gives way to 20 from "narrow", and
  // its height to 7 from "own". The double blank and the unknown "missing" change nothing.
  control->SetAttribute(L"class", L"wide  narrow own missing");
  EXPECT_EQ(control->GetFixedWidth(), 20);
  EXPECT_EQ(control->GetFixedHeight(), 7);
  // Adding the control hands it to the tree, which frees it together with the window.
  root->Add(control);
  // The class table is global, so entries left here would reach the tests that run after this one.
  GlobalManager::classes.clear();
}

TEST_F(ControlAttributeTest, ChannelHidesControlsOfOtherEditions) {
  struct Case {
    const wchar_t* channels;
    bool visible;
  };
  // The value is a blank-separated list, and the control stays visible when this build's channel
  // is in it; here that is AppStore. An empty list names no channel and therefore hides the
  // control.
  for (const Case& c : {Case{L"Steam AppStore", true}, Case{L"Steam", false}, Case{L"", false}}) {
    Control control;
    control.SetAttribute(L"channel", c.channels);
    EXPECT_EQ(control.IsVisible(), c.visible) << c.channels;
  }
}

TEST_F(ControlAttributeTest, BorderSizeFormsReplaceEachOther) {
  Control control;
  // Four numbers set the sides one by one in the order left, top, right, bottom; a single number
  // sets a frame all round.
  control.SetAttribute(L"bordersize", L"0,0,0,1");
  control.SetAttribute(L"bordersize", L"2");
  control.SetAttribute(L"bordercolor", L"red");
  control.SetPos({0, 0, 10, 10});
  std::unique_ptr<IRenderContext> rc = GlobalManager::GetRenderFactory()->CreateRenderContext();
  rc->Resize(10, 10);
  rc->Clear();
  control.Paint(rc.get(), {0, 0, 10, 10});
  // "2" cleared the side widths: an all-round 2-pixel frame.
  EXPECT_EQ(PixelOf(*rc, 0, 5), 0xFFFF0000u);
  EXPECT_EQ(PixelOf(*rc, 9, 5), 0xFFFF0000u);
  control.SetAttribute(L"bordersize", L"0,0,0,1");
  // Without clearing, the red frame of the first paint would still be at (0, 5) and the check for
  // an empty pixel would fail.
  rc->Clear();
  control.Paint(rc.get(), {0, 0, 10, 10});
  // Only a bottom line; the all-round size stays but is not drawn.
  EXPECT_EQ(PixelOf(*rc, 0, 5), 0u);
  EXPECT_EQ(PixelOf(*rc, 4, 9), 0xFFFF0000u);
}

// The variant's name is the file name with "_" and the language put before the extension.
// "plain.png" has no such file, so the original is used even with adapting switched on.
TEST_F(ControlAttributeTest, LanguageVariantOfAnImageIsUsedOnlyWhenItExists) {
  WritePngResource("img/logo.png", 4, 4, 0xFFFF0000);
  WritePngResource("img/logo_ja.png", 4, 4, 0xFF0000FF);
  WritePngResource("img/plain.png", 4, 4, 0xFF00FF00);
  GlobalManager::imageLanguage = L"ja";
  struct Case {
    const wchar_t* file;
    bool adapt;
    const wchar_t* suffix;
  };
  for (const Case& c :
       {Case{L"img/logo.png", true, L"logo_ja.png"}, Case{L"img/logo.png", false, L"logo.png"},
        Case{L"img/plain.png", true, L"plain.png"}}) {
    Control control;
    control.SetAttribute(L"bkimageadaptlanguage", c.adapt ? L"true" : L"false");
    const std::wstring path = control.ResolveImagePath(c.file);
    // Compares just the end of the path, because the folder in front depends on where the
    // resources are.
    EXPECT_TRUE(path.ends_with(c.suffix)) << c.file;
  }
  // The image language is global state and would change how later tests resolve their images.
  GlobalManager::imageLanguage.clear();
}

TEST_F(ControlAttributeTest, AnimatedImagePaceAndPlayCount) {
  struct Pace {
    int hundredths;
    int ms;
  };
  // Delays come in hundredths of a second. 7 gives 70 ms and 5 gives 50 ms unchanged, 4 is raised
  // from 40 to 50 ms, and 2 is slowed from 20 to 100 ms.
  for (const Pace& p : {Pace{2, 100}, Pace{4, 50}, Pace{5, 50}, Pace{7, 70}}) {
    EXPECT_EQ(Control::GifFrameIntervalMs(p.hundredths), p.ms) << p.hundredths;
  }
  // Three frames, play count 2: two cycles, then it rests on the last frame and the end list
  // runs once. The frame timer's ticks are played by hand.
  auto image = std::make_shared<ImageInfo>();
  image->width = image->height = 2;
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<IRenderContext> rc = GlobalManager::GetRenderFactory()->CreateRenderContext();
    rc->Resize(2, 2);
    image->frames.emplace_back(rc->DetachBitmap());
    image->frame_delays.push_back(2);
  }
  Control control;
  control.SetBackgroundImage(L"file='anim.gif' playcount='2'");
  // The string supplies the play count; the image built above is then put in by hand, so no
  // "anim.gif" has to exist.
  control.GetBackgroundImage().image = image;
  int ends = 0;
  control.AttachAnimationEndHandler([&](EventArgs*) { return ++ends > 0; });
  control.PlayGif();
  EXPECT_TRUE(control.GetBackgroundImage().playing);
  // Two cycles of three frames show six frames, so the last of these ten ticks arrive after
  // playing has stopped; they must neither restart it nor run the end list again.
  for (int tick = 0; tick < 10; ++tick) control.PlayGif();
  EXPECT_FALSE(control.GetBackgroundImage().playing);
  EXPECT_EQ(control.GetBackgroundImage().cycles, 2);
  // Frames count from 0, so 2 is the last of the three.
  EXPECT_EQ(control.GetBackgroundImage().frame, 2);
  EXPECT_EQ(ends, 1);
}

}  // namespace
}  // namespace ui
