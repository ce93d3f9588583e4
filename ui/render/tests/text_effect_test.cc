/*
 * Checks text effects at two levels: the helpers that choose outline colours and gap positions,
 * called directly, and finished text drawn through a render context. The drawing tests share a 400
 * by 120 canvas, reduce it to a box around the visible ink or a row of colour letters, and compare
 * that with the geometry asked for. Widths are compared as differences between two drawings, with
 * a small tolerance, so that no test depends on the exact size of a glyph.
 */
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "ui/render/pango_text.h"
#include "ui/render/render_factory.h"
#include "ui/render/tests/pixel_util.h"
#include "ui/render/text_effect_pango.h"
#include "ui/render/text_spacing.h"

namespace ui {
namespace {

using test::AlphaOf;
using test::BlueOf;
using test::GreenOf;
using test::PixelAt;
using test::RedOf;

constexpr UiColor kRed = 0xFFFF0000;
constexpr UiColor kBlue = 0xFF0000FF;
constexpr UiColor kWhite = 0xFFFFFFFF;

TEST(TextEffectColorsTest, OutlineColoursSplitOrBlendTheTwoColours) {
  // An odd count gives the extra stroke to the second colour: 5 splits into 2 red and 3 blue.
  EXPECT_EQ(TextEffect_Pango::BuildOutlineColors(kRed, kBlue, 5, false),
            (std::vector<UiColor>{kRed, kRed, kBlue, kBlue, kBlue}));
  EXPECT_TRUE(TextEffect_Pango::BuildOutlineColors(kRed, kBlue, 0, false).empty());
  EXPECT_TRUE(TextEffect_Pango::BuildOutlineColors(kRed, kBlue, -2, true).empty());
  // The half-transparent inputs must still come out opaque. The ends are held to thresholds, not
  // to the pure input colours.
  auto blend = TextEffect_Pango::BuildOutlineColors(0x80FF0000, 0x800000FF, 8, true);
  ASSERT_EQ(blend.size(), 8u);
  EXPECT_GT(ColorRed(blend.front()), 230);
  EXPECT_LT(ColorBlue(blend.front()), 25);
  EXPECT_GT(ColorBlue(blend.back()), 230);
  for (UiColor c : blend) EXPECT_EQ(ColorAlpha(c), 255);
}

TEST(TextSpacingTest, BreaksFallBetweenGraphemesThatDoNotJoin) {
  struct Case {
    const char* text;
    // Byte offsets into the UTF-8 text, each the start of the grapheme that follows a gap. A Thai
    // letter takes 3 bytes and an Arabic one 2, so hah, the third letter of its word, starts at 4.
    std::vector<int> breaks;
  };
  const std::vector<Case> cases = {
      {"AAAA", {1, 2, 3}},
      {"\u0E01\u0E34\u0E48", {}},  // Thai base + vowel + tone: one grapheme
      {"\u0E01\u0E01", {3}},
      // meem joins reh; reh never joins forward; hah, beh and alef join: one gap, before hah
      {"\u0645\u0631\u062D\u0628\u0627", {4}},
      {"\u0628\u064E\u0628", {}},  // a vowel mark between joined letters keeps them joined
      {"ab\ncd", {1, 4}},          // no gap at a line break
      {"12", {1}},
  };
  for (const Case& c : cases) EXPECT_EQ(SpacingBreaks(c.text), c.breaks) << c.text;
}

// x of the character at byte `index` of the layout's text.
int XOf(PangoLayout* layout, const std::string& text, const std::string& what) {
  PangoRectangle pos;
  // The string looked for must occur in the text, since a failed find would be passed on as index
  // -1. The result is in Pango units, which is enough for comparing order.
  pango_layout_index_to_pos(layout, static_cast<int>(text.find(what)), &pos);
  return pos.x;
}

TEST(TextSpacingTest, SpacedMixedTextKeepsDigitAndLatinOrder) {
  // The default font map belongs to Pango and is not released here; the context made from it is.
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  RenderFont font{"", 24};
  PangoLayout* layout = CreateTextLayout(
      context, font, L"\u0645\u0631\u062D\u0628\u0627 123\nLatin", kDtLeft, 400, 100);
  ApplyCharSpacing(layout, 10);
  // Offsets are searched in the layout's own UTF-8 text, because the wide string passed in has
  // different indices.
  const std::string text = pango_layout_get_text(layout);
  // Digits run left to right even inside a right-to-left line, and the gaps put between them must
  // not change that.
  EXPECT_LT(XOf(layout, text, "1"), XOf(layout, text, "2"));
  EXPECT_LT(XOf(layout, text, "2"), XOf(layout, text, "3"));
  EXPECT_LT(XOf(layout, text, "L"), XOf(layout, text, "n"));
  // Reading right to left: meem is right of hah.
  EXPECT_GT(XOf(layout, text, "\u0645"), XOf(layout, text, "\u062D"));
  g_object_unref(layout);
  g_object_unref(context);
}

class TextEffectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resources_.AddFont(L"big", {"", 60});
    resources_.AddFont(L"body", {"", 24});
    rc_ = factory_->CreateRenderContext();
    ASSERT_TRUE(rc_->Resize(400, 120));
    rc_->Clear();
  }
  UiRect InkBox() {
    // Starts inside out so that the first inked pixel sets every side. Right and bottom are
    // exclusive: a lone pixel at (12, 7) gives {12, 7, 13, 8}. With no ink the box stays inside
    // out, so callers check IsEmpty before using its corners.
    UiRect box{1 << 20, 1 << 20, -1, -1};
    for (int y = 0; y < rc_->GetHeight(); ++y)
      for (int x = 0; x < rc_->GetWidth(); ++x)
        if (AlphaOf(PixelAt(*rc_, x, y)) > 64) {
          box.left = std::min(box.left, x), box.top = std::min(box.top, y);
          box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
        }
    return box;
  }
  int InkWidth(const std::wstring& text, int spacing, int style = kDtSingleLine) {
    // The context is shared between calls, and ink left from the last one would widen the box.
    rc_->Clear();
    auto effect = factory_->CreateTextEffect();
    effect->SetCharSpacing(spacing);
    rc_->DrawTextWithEffect({10, 0, 390, 120}, text, 0xFF000000, L"body", style, effect.get());
    return InkBox().Width();
  }

  BasicRenderResources resources_;
  std::unique_ptr<IRenderFactory> factory_ = CreateRenderFactory(&resources_);
  std::unique_ptr<IRenderContext> rc_;
};

// Dominant colour of a pixel: 'R', 'G', 'B', 'W' or '.' for (nearly) nothing.
char Classify(uint32_t p) {
  // Requiring high alpha keeps the premultiplied channels close to the true colour; fainter edge
  // pixels count as nothing.
  if (AlphaOf(p) < 200) return '.';
  int r = RedOf(p), g = GreenOf(p), b = BlueOf(p);
  if (r > 200 && g > 200 && b > 200) return 'W';
  if (r > 150 && g < 100 && b < 100) return 'R';
  if (g > 150 && r < 100 && b < 100) return 'G';
  if (b > 150 && r < 100 && g < 100) return 'B';
  return '?';
}

TEST_F(TextEffectTest, OutlinesStackAsRingsAroundTheFill) {
  auto effect = factory_->CreateTextEffect();
  effect->AddOutline(kRed, kBlue, 6, false);  // strokes 1-3 red, 4-6 blue: blue outermost
  rc_->DrawTextWithEffect({20, 0, 200, 120}, L"I", kWhite, L"big", kDtSingleLine | kDtVCenter,
                          effect.get());
  // Walk the middle row from the left edge to the first white pixel of the stem.
  int y = 60;
  std::string seen;
  for (int x = 0; x < 200; ++x) {
    char c = Classify(PixelAt(*rc_, x, y));
    // Records only changes of colour and skips the mixed pixels where two rings meet, so the
    // string does not depend on how wide each ring is.
    if (c == '?' || (!seen.empty() && seen.back() == c)) continue;
    seen += c;
    if (c == 'W') break;
  }
  EXPECT_EQ(seen, ".BRW");
}

TEST_F(TextEffectTest, GradientFillChangesAlongTheDiagonal) {
  auto effect = factory_->CreateTextEffect();
  // The gradient has to replace the white text colour: in white, red and blue would be equal and
  // both comparisons below would fail.
  effect->SetGradient(kRed, kBlue, 1.0f, 1.0f);
  rc_->DrawTextWithEffect({0, 0, 400, 120}, L"██████████", kWhite, L"big",
                          kDtSingleLine | kDtVCenter, effect.get());
  UiRect ink = InkBox();
  ASSERT_FALSE(ink.IsEmpty());
  // Samples sit 3 pixels inside opposite corners, clear of soft edges; the far one subtracts 4
  // because right and bottom are exclusive.
  uint32_t near = PixelAt(*rc_, ink.left + 3, ink.top + 3);
  uint32_t far = PixelAt(*rc_, ink.right - 4, ink.bottom - 4);
  EXPECT_GT(RedOf(near), BlueOf(near));
  EXPECT_GT(BlueOf(far), RedOf(far));
}

TEST_F(TextEffectTest, SpacingWidensBetweenGraphemesOnly) {
  // Four letters gain three gaps.
  EXPECT_NEAR(InkWidth(L"AAAA", 10) - InkWidth(L"AAAA", 0), 30, 2);
  // A Thai base with a vowel and a tone mark is one grapheme: nothing is inserted inside it.
  EXPECT_NEAR(InkWidth(L"\u0E01\u0E34\u0E48", 10), InkWidth(L"\u0E01\u0E34\u0E48", 0), 2);
  EXPECT_NEAR(InkWidth(L"\u0E01\u0E01", 10) - InkWidth(L"\u0E01\u0E01", 0), 10, 2);
}

TEST_F(TextEffectTest, SpacedRightAlignedTextEndsAtTheRightEdge) {
  auto effect = factory_->CreateTextEffect();
  effect->SetCharSpacing(8);
  rc_->DrawTextWithEffect({10, 0, 300, 120}, L"ABCD", 0xFF000000, L"body", kDtSingleLine | kDtRight,
                          effect.get());
  // A gap of 8 left after the last letter would end the ink near 292, outside the tolerance of 3.
  EXPECT_NEAR(InkBox().right, 300, 3);
}

TEST_F(TextEffectTest, MixedArabicAndLatinTextStaysInsideItsBox) {
  auto effect = factory_->CreateTextEffect();
  effect->SetCharSpacing(4);
  // The box leaves 10 pixels of canvas on each side, so text that spills over still shows up as
  // ink and is caught.
  const UiRect box{10, 10, 390, 110};
  rc_->DrawTextWithEffect(box, L"\u0645\u0631\u062D\u0628\u0627 123\nLatin line", 0xFF000000,
                          L"body", kDtLeft, effect.get());
  UiRect ink = InkBox();
  ASSERT_FALSE(ink.IsEmpty());
  EXPECT_GE(ink.left, box.left);
  EXPECT_LE(ink.right, box.right);
  EXPECT_GT(ink.Height(), 40);  // both lines drawn
}

}  // namespace
}  // namespace ui
