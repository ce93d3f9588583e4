#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ui/render/render_factory.h"
#include "ui/render/text_layout_pango.h"
#include "ui/render/text_layout_paragraphs.h"

namespace ui {
namespace {

// How the edit sets a layout up: no wrapping in a box, or words wrapped at a narrow box, with
// or without a line height of its own and centred.
struct Box {
  const char* name;
  int box_width;
  bool wrap;
  int line_height;
  int align;
};
const Box kBoxes[] = {
    {"unwrapped", 400, false, 0, kDtLeft},
    {"wrapped at 90 px", 90, true, 0, kDtLeft},
    {"line height 30, centred", 300, false, 30, kDtCenter},
};

// Texts of several paragraphs: empty ones, a trailing break, every kind of break, both
// directions (a paragraph of digits takes the direction of the one before it), marks and
// emoji clusters at a paragraph's ends, and words across breaks.
struct Text {
  const char* name;
  std::wstring text;
};
const Text kTexts[] = {
    {"Latin, an empty paragraph, a trailing break",
     L"Line one of the notes\nLine two, longer than the first one\n\nfour\n"},
    {"every kind of break", L"one\r\ntwo\rthree\u2029four\n\r\nsix"},
    {"both directions",
     L"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645\n"
     L"12 34, 56\n\nHello \u0645\u0631\u062d\u0628\u0627 world (3)\n"
     L"\u0639\u0631\u0628\u064a 45% done"},
    {"clusters at the ends", L"caf\u00e9\u0301\n\U0001F44D\U0001F3FD x \U0001F1EF\U0001F1F5\n  "},
};

bool IsBreak(wchar_t c) { return c == L'\n' || c == L'\r' || c == L'\u2029'; }

class ParagraphsLayoutTest : public ::testing::Test {
 protected:
  ParagraphsLayoutTest() { resources_.AddFont(L"", RenderFont{}); }

  std::unique_ptr<ITextLayout> Whole(const Box& box) {
    auto layout = CreatePlainPangoTextLayout(&resources_);
    Apply(*layout, box);
    return layout;
  }

  std::unique_ptr<ITextLayout> Paragraphs(const Box& box) {
    auto layout =
        CreateParagraphsLayout([this] { return CreateParagraphPangoTextLayout(&resources_); });
    Apply(*layout, box);
    return layout;
  }

  static void Apply(ITextLayout& layout, const Box& box) {
    layout.SetBoxWidth(box.box_width, box.wrap);
    layout.SetLineHeight(box.line_height);
    layout.SetAlignment(box.align);
  }

  // Everything the edit asks of a layout is what one Pango layout of the whole text gives:
  // lines, the caret before every index, cursor, visual and word steps, hit tests over the
  // whole box (so Up and Down, which hit-test the line above or below at the caret's column,
  // land alike), and the pixels of selections within a paragraph, across breaks and over all.
  void ExpectSameAsWhole(ITextLayout& layout, const std::wstring& text, const Box& box) {
    auto whole = Whole(box);
    whole->SetText(text);
    ASSERT_GT(ParagraphCount(layout), 1u);
    ASSERT_EQ(layout.GetNaturalSize().cx, whole->GetNaturalSize().cx);
    ASSERT_EQ(layout.GetNaturalSize().cy, whole->GetNaturalSize().cy);
    ASSERT_EQ(layout.GetLineCount(), whole->GetLineCount());
    for (int line = 0; line < whole->GetLineCount(); ++line) {
      SCOPED_TRACE(testing::Message() << "line " << line);
      const TextLineMetrics a = layout.GetLine(line);
      const TextLineMetrics b = whole->GetLine(line);
      ASSERT_EQ(a.start, b.start);
      ASSERT_EQ(a.end, b.end);
      ASSERT_EQ(a.left, b.left);
      ASSERT_EQ(a.width, b.width);
      ASSERT_EQ(a.top, b.top);
      ASSERT_EQ(a.height, b.height);
    }
    for (size_t i = 0; i <= text.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "index " << i);
      ASSERT_EQ(layout.GetLineOfIndex(i), whole->GetLineOfIndex(i));
      const UiRect a = layout.GetCursorRect(i);
      const UiRect b = whole->GetCursorRect(i);
      ASSERT_EQ(a.left, b.left);
      ASSERT_EQ(a.top, b.top);
      ASSERT_EQ(a.bottom, b.bottom);
      ASSERT_EQ(layout.NextCursorPosition(i), whole->NextCursorPosition(i));
      ASSERT_EQ(layout.PreviousCursorPosition(i), whole->PreviousCursorPosition(i));
      const bool caret_may_stand =
          i == 0 || whole->NextCursorPosition(whole->PreviousCursorPosition(i)) == i;
      if (caret_may_stand) {
        const size_t expected = whole->MoveVisually(i, true);
        // Right at a right-to-left paragraph's start leaves it for the paragraph above: one
        // layout carries the visual count of the line it leaves over to that one's and lands
        // somewhere within it; the caret lands at its end, as Left at a left-to-right start does.
        const bool leaves_backwards = i > 0 && expected < i && IsBreak(text[i - 1]);
        if (leaves_backwards) {
          size_t end = i - 1;
          if (end > 0 && text[end] == L'\n' && text[end - 1] == L'\r') --end;
          ASSERT_EQ(layout.MoveVisually(i, true), end) << "right, leaving the paragraph";
        } else {
          ASSERT_EQ(layout.MoveVisually(i, true), expected) << "right";
        }
        ASSERT_EQ(layout.MoveVisually(i, false), whole->MoveVisually(i, false)) << "left";
      }
      ASSERT_EQ(layout.NextWordStart(i), whole->NextWordStart(i));
      ASSERT_EQ(layout.PreviousWordStart(i), whole->PreviousWordStart(i));
      ASSERT_EQ(layout.WordEnd(i), whole->WordEnd(i));
      ASSERT_EQ(layout.IsWordStart(i), whole->IsWordStart(i));
    }
    const UiSize size = whole->GetNaturalSize();
    for (int y = -3; y <= size.cy + 3; y += 4) {
      for (int x = -5; x <= std::max(size.cx, box.box_width) + 5; x += 7) {
        SCOPED_TRACE(testing::Message() << "point " << x << "," << y);
        ASSERT_EQ(layout.HitTest({x, y}), whole->HitTest({x, y}));
      }
    }
    const size_t n = text.size();
    const std::pair<size_t, size_t> selections[] = {{0, 0}, {1, 4},     {2, n - 2},
                                                    {0, n}, {n / 2, n}, {0, n / 3}};
    for (const auto& [from, to] : selections) {
      SCOPED_TRACE(testing::Message() << "selection " << from << "-" << to);
      ASSERT_TRUE(Drawn(layout, size, from, to) == Drawn(*whole, size, from, to));
    }
  }

  // The layout drawn at (10, 6) with a selection, clipped to a band across the middle of the
  // text; the pixels.
  std::vector<uint32_t> Drawn(ITextLayout& layout, const UiSize& size, size_t selection_start,
                              size_t selection_end) {
    const int width = size.cx + 120;
    const int height = size.cy + 12;
    auto rc = factory_->CreateRenderContext();
    rc->Resize(width, height);
    rc->Clear();
    cairo_t* cr = rc->GetDC();
    const int band_top = height / 5;
    const int band_height = height / 2;
    cairo_rectangle(cr, 0, band_top, width, band_height);
    cairo_clip(cr);
    layout.Draw(rc.get(), {10, 6}, 0xFF000000, selection_start, selection_end, 0xFF3399FF,
                0xFFFFFFFF);
    cairo_surface_t* surface = rc->GetSurface();
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      std::memcpy(&pixels[static_cast<size_t>(y) * width],
                  cairo_image_surface_get_data(surface) + y * stride, width * 4);
    }
    return pixels;
  }

  BasicRenderResources resources_;
  std::unique_ptr<IRenderFactory> factory_ = CreateRenderFactory(&resources_);
};

TEST_F(ParagraphsLayoutTest, AgreesWithOneLayoutOfTheWholeText) {
  for (const Box& box : kBoxes) {
    SCOPED_TRACE(box.name);
    for (const Text& text : kTexts) {
      SCOPED_TRACE(text.name);
      auto layout = Paragraphs(box);
      layout->SetText(text.text);
      ExpectSameAsWhole(*layout, text.text, box);
    }
  }
}

// Edits as the edit makes them, each on a layout that held the text before: a letter typed and
// deleted, a break typed (splitting a paragraph) and deleted (joining two), a line feed after a
// carriage return (which joins them into one break), lines pasted, a paragraph's direction
// changed (which the digits' paragraph after it follows), everything replaced.
TEST_F(ParagraphsLayoutTest, AnEditAgreesWithOneLayoutOfTheNewText) {
  const std::wstring notes = L"First line\nsecond line\n\nfourth line\n12 34\nlast";
  const std::wstring arabic = L"\u0645\u0631\u062d\u0628\u0627";
  struct Edit {
    const char* name;
    std::wstring before;
    std::wstring after;
  };
  const Edit edits[] = {
      {"a letter typed", notes, L"First line\nsecondX line\n\nfourth line\n12 34\nlast"},
      {"a letter typed at a paragraph's start", notes,
       L"First line\nXsecond line\n\nfourth line\n12 34\nlast"},
      {"a break typed", notes, L"First line\nsec\nond line\n\nfourth line\n12 34\nlast"},
      {"a break deleted", notes, L"First line\nsecond line\nfourth line\n12 34\nlast"},
      {"two paragraphs joined", notes, L"First linesecond line\n\nfourth line\n12 34\nlast"},
      {"a trailing break typed", notes, notes + L"\n"},
      {"a line feed after a carriage return", L"one\rtwo\nthree", L"one\r\ntwo\nthree"},
      {"a carriage return before a line feed", L"one\ntwo", L"one\r\ntwo"},
      {"lines pasted", notes, L"First line\nsecond\na\nb\n\nc line\n\nfourth line\n12 34\nlast"},
      {"a paragraph turned right to left", notes,
       L"First line\nsecond line\n\n" + arabic + L"\n12 34\nlast"},
      {"everything replaced", notes, L"x\ny"},
  };
  for (const Box& box : kBoxes) {
    SCOPED_TRACE(box.name);
    for (const Edit& edit : edits) {
      SCOPED_TRACE(edit.name);
      auto layout = Paragraphs(box);
      layout->SetText(edit.before);
      layout->GetNaturalSize();
      layout->SetText(edit.after);
      ExpectSameAsWhole(*layout, edit.after, box);
    }
  }
}

// A click on a right-to-left line that a wider line beside it leaves short (one layout aligns it
// to the text's right edge and shifts it back) lands on the caret drawn under the pointer, in one
// layout of the whole text as in the paragraphs' layout.
TEST_F(ParagraphsLayoutTest, AClickOnAShortRightToLeftLineFindsTheCaretUnderIt) {
  const std::wstring text =
      L"A left-to-right line wider than the next one\n\u0645\u0631\u062d\u0628\u0627 "
      L"\u0628\u0627\u0644\u0639\u0627\u0644\u0645";
  const size_t start = text.find(L'\n') + 1;
  for (const Box& box : kBoxes) {
    SCOPED_TRACE(box.name);
    std::unique_ptr<ITextLayout> layouts[] = {Whole(box), Paragraphs(box)};
    for (auto& layout : layouts) {
      layout->SetText(text);
      for (size_t i = start; i <= text.size(); ++i) {
        const UiRect caret = layout->GetCursorRect(i);
        EXPECT_EQ(layout->HitTest({caret.left, (caret.top + caret.bottom) / 2}), i);
      }
    }
  }
}

TEST_F(ParagraphsLayoutTest, FindsTheBreaksOneLayoutBreaksAt) {
  struct Case {
    std::wstring text;
    size_t from;
    ParagraphEnd expected;
  };
  const Case cases[] = {
      {L"ab\ncd", 0, {2, 1}},
      {L"ab\r\ncd", 0, {2, 2}},
      {L"ab\rcd", 0, {2, 1}},
      {L"ab\u2029cd", 0, {2, 1}},
      {L"ab\r", 0, {2, 1}},
      {L"ab\ncd", 3, {5, 0}},
      {L"a\u2028b\u0085c\v", 0, {6, 0}},
  };
  for (const Case& c : cases) {
    const ParagraphEnd end = FindParagraphEnd(c.text, c.from);
    EXPECT_EQ(end.end, c.expected.end);
    EXPECT_EQ(end.break_length, c.expected.break_length);
  }
  // The same breaks as one layout: as many lines.
  for (const Case& c : cases) {
    auto whole = CreatePlainPangoTextLayout(&resources_);
    whole->SetText(c.text);
    auto layout =
        CreateParagraphsLayout([this] { return CreateParagraphPangoTextLayout(&resources_); });
    layout->SetText(c.text);
    EXPECT_EQ(layout->GetLineCount(), whole->GetLineCount());
  }
}

}  // namespace
}  // namespace ui
