// Labels and buttons: alignment words, auto sizes with a fake measurer, text colours by state,
// keyboard activation and context requests.

#include <memory>
#include <string>
#include <vector>

#include "ui/controls/builtin_controls.h"
#include "ui/controls/button.h"
#include "ui/controls/label.h"
#include "ui/controls/text_measurer.h"
#include "ui/core/tests/ui_fixture.h"
#include "ui/core/vbox.h"

namespace ui {
namespace {

// Checks labels and buttons through attribute strings, painted pixels and raised events. A fixture
// swaps in a measurer with fixed character and line sizes, so expected layout sizes are plain
// arithmetic instead of depending on a font. Tests that need layout or paint hand a new control
// tree to MakeWindow and call PaintAll before reading positions or pixels. The others set
// attributes on a bare control or raise events directly and look at the resulting state or
// counters.
constexpr int kAdvance = 7;
constexpr int kLineHeight = 14;

// Every character kAdvance wide, lines kLineHeight high, wrapping at |width| when given.
UiRect FakeMeasure(const std::wstring& text, const std::wstring&, int, int width) {
  const int full = kAdvance * static_cast<int>(text.size());
  if (width <= 0 || full <= width) return {0, 0, full, kLineHeight};
  // At least one character goes on a line, so a width below kAdvance neither divides by zero nor
  // loops on nothing; the result is then wider than asked.
  const int perLine = std::max(1, width / kAdvance);
  // Rounds up, so a partly filled last line counts: 20 characters at 10 per line give (20 + 9) /
  // 10 = 2, and 21 give 3.
  const int lines = (static_cast<int>(text.size()) + perLine - 1) / perLine;
  return {0, 0, perLine * kAdvance, lines * kLineHeight};
}

class LabelButtonTest : public test::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    SetTextMeasurerForTesting(&FakeMeasure);
  }
  void TearDown() override {
    // Undoes SetUp in reverse order, so the fake does not stay installed for tests outside this
    // fixture.
    SetTextMeasurerForTesting(nullptr);
    UiFixture::TearDown();
  }
};

TEST_F(LabelButtonTest, AlignWordsAccumulateInTheirFixedOrder) {
  struct Case {
    bool button;
    const wchar_t* align;
    int style;
  };
  const Case cases[] = {
      {false, L"center", kLabelDefaultStyle | kDtCenter},
      {false, L"right", (kLabelDefaultStyle & ~kDtSingleLine) | kDtRight},
      // "vcenter" contains "center": centred both ways.
      {false, L"left vcenter", kLabelDefaultStyle | kDtCenter | kDtVCenter},
      {false, L"bottom", kLabelDefaultStyle | kDtBottom},
      {true, L"center", kButtonDefaultStyle},
      // "left" on a button drops its vertical centring too.
      {true, L"left", kButtonDefaultStyle & ~(kDtCenter | kDtVCenter | kDtSingleLine)},
  };
  for (const Case& c : cases) {
    // These controls never join a window, so the test owns them and frees them itself.
    std::unique_ptr<Label> control(c.button ? new Button : new Label);
    control->SetAttribute(L"align", c.align);
    EXPECT_EQ(control->GetTextStyle(), c.style) << c.button << " " << c.align;
  }
}

TEST_F(LabelButtonTest, AutoSizesArePaddingPlusText) {
  auto* root = new VBox;
  auto* label = new Label;
  label->ApplyAttributeString(L"text=\"abcd\" textpadding=\"1,2,3,4\"");
  auto* button = new Button;
  button->SetAttribute(L"text", L"abcd");
  auto* wrapping = new Label;
  wrapping->ApplyAttributeString(
      L"singleline=\"false\" maxwidth=\"stretch\" text=\"aaaaaaaaaaaaaaaaaaaa\"");
  root->Add(label);
  root->Add(button);
  root->Add(wrapping);
  // The 70-pixel width is what makes the third label wrap: its 20 characters need 140 on one line.
  MakeWindow(root, 70, 200);
  window_->PaintAll();
  // 1 + 3 + 28 = 32 wide; the height below is 2 + 4 + 14 = 20, so the padding string reads left,
  // top, right, bottom.
  EXPECT_EQ(label->GetPos().Width(), 1 + 3 + 4 * kAdvance);
  EXPECT_EQ(label->GetPos().Height(), 2 + 4 + kLineHeight);
  EXPECT_EQ(button->GetPos().Height(), kLineHeight + 5);  // the button's text lift
  // 20 characters in 70 pixels: wrapped at the width the box gives, 10 per line.
  EXPECT_EQ(wrapping->GetPos().Width(), 70);
  EXPECT_EQ(wrapping->GetPos().Height(), 2 * kLineHeight);
}

TEST_F(LabelButtonTest, TextColoursFallBackByState) {
  struct Case {
    const wchar_t* attributes;
    ControlState state;
    const wchar_t* expected;
  };
  // Pushed takes the hot colour when there is one, otherwise the normal one. Disabled does not
  // fall back to the normal colour but to a grey of its own.
  const Case cases[] = {
      {L"normaltextcolor=\"blue\" hottextcolor=\"green\"", kControlStatePushed, L"green"},
      {L"normaltextcolor=\"blue\"", kControlStatePushed, L"blue"},
      {L"normaltextcolor=\"blue\"", kControlStateHot, L"blue"},
      {L"normaltextcolor=\"blue\"", kControlStateDisabled, L"textgrey"},
  };
  for (const Case& c : cases) {
    auto* button = new Button;
    button->ApplyAttributeString(std::wstring(L"text=\"H\" font=\"big\" ") + c.attributes);
    button->SetAttribute(L"fadehot", L"false");
    button->SetAttribute(L"width", L"40");
    button->SetAttribute(L"height", L"40");
    MakeWindow(button, 40, 40);
    window_->PaintAll();
    button->SetAttribute(L"state", c.state == kControlStatePushed ? L"pushed"
                                   : c.state == kControlStateHot  ? L"hot"
                                                                  : L"disabled");
    // The first paint showed the normal state, so this one must pick up the state change for the
    // sampled pixels to match.
    window_->PaintAll();
    // The glyph's most opaque pixel, unpremultiplied, has the chosen colour.
    const UiColor want = GlobalManager::GetTextColor(c.expected);
    uint32_t best = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        // Compares the alpha bytes only. Glyph edges are partly transparent and carry little
        // colour, so the most opaque pixel gives the most exact reading; on a tie the first one
        // found stays.
        if ((Pixel(x, y) >> 24) > (best >> 24)) best = Pixel(x, y);
      }
    }
    const int alpha = static_cast<int>(best >> 24);
    // Also guards the division below: a glyph that drew nothing leaves alpha at 0 and ends the
    // test here.
    ASSERT_GT(alpha, 128) << c.attributes;
    for (int shift : {16, 8, 0}) {
      // Undoes the premultiplication: a stored 100 at alpha 200 becomes 100 * 255 / 200 = 127.
      const int got = static_cast<int>((best >> shift) & 0xFF) * 255 / alpha;
      EXPECT_NEAR(got, static_cast<int>((want >> shift) & 0xFF), 40)
          << c.attributes << " state " << c.state << " channel " << shift;
    }
  }
}

TEST_F(LabelButtonTest, SpaceAndEnterClickAKeyboardEnabledButton) {
  struct Case {
    bool keyboard;
    char16_t key;
    int clicks;
  };
  for (const Case& c :
       {Case{true, u' ', 1}, Case{true, u'\r', 1}, Case{true, u'a', 0}, Case{false, u' ', 0}}) {
    auto* button = new Button;
    button->SetKeyboardEnabled(c.keyboard);
    MakeWindow(button);
    int clicks = 0;
    // Counts the click and returns true in one expression.
    button->AttachEventHandler(EventType::Click, [&](EventArgs*) { return ++clicks > 0; });
    button->RaiseEvent(EventType::KeyDown, 0, 0, c.key);
    EXPECT_EQ(clicks, c.clicks) << c.keyboard << " " << static_cast<int>(c.key);
    EXPECT_EQ(button->GetTabStopFlags(), c.keyboard ? 1 : 0);
  }
}

TEST_F(LabelButtonTest, AContextRequestStopsAtAButton) {
  auto* root = new VBox;
  auto* button = new Button;
  root->Add(button);
  MakeWindow(root);
  int menus = 0;
  int bubbled = 0;
  button->AttachEventHandler(EventType::Menu, [&](EventArgs*) { return ++menus > 0; });
  // Listens for all event types, so if either InternalMenu request bubbled up, the final count
  // would exceed one.
  root->AttachBubbledEventHandler(EventType::All, [&](EventArgs*) { return ++bubbled > 0; });
  button->RaiseEvent(EventType::InternalMenu);
  EXPECT_EQ(menus, 0);
  button->SetAttribute(L"menu", L"true");
  button->RaiseEvent(EventType::InternalMenu);
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(bubbled, 1);  // the Menu event's bubbling, never the request's
}

TEST_F(LabelButtonTest, ShortGradientListsAreIgnored) {
  Label label;
  // Three entries are too few for the text gradient, though the same number is enough for the
  // outline below.
  label.SetAttribute(L"gradient_text", L"red,blue,0.5");
  label.SetAttribute(L"gradient_outline", L"red,blue");
  EXPECT_FALSE(label.HasTextEffect());
  label.SetAttribute(L"gradient_outline", L"red,blue,2");
  EXPECT_TRUE(label.HasTextEffect());
}

}  // namespace
}  // namespace ui
