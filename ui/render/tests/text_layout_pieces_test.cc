#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ui/render/render_factory.h"
#include "ui/render/text_layout_long_line.h"
#include "ui/render/text_layout_pango.h"

namespace ui {
namespace {

// Small pieces, so a short text crosses many piece edges.
constexpr size_t kPiece = 12;

std::wstring Words(size_t length) {
  std::wstring text;
  for (int i = 0; text.size() < length; ++i) text += L"word" + std::to_wstring(i) + L", ";
  text.resize(length);
  return text;
}

// `unit` again and again, cut to `length` code points.
std::wstring Repeat(const std::wstring& unit, size_t length) {
  std::wstring text;
  while (text.size() < length) text += unit;
  text.resize(length);
  return text;
}

// The lines a player types that have no space to cut after: Latin letters run together (with
// pairs the font kerns and ligatures), Japanese (with brackets that pair up), Arabic (whose
// letters join), and lines where both directions mix; and lines without any letter, whose digits
// and signs take their direction from what stands before them: digits with separators and signs,
// and emoji (with skin tones, joined families, flags and presentation selectors); and those two
// after a word, which gives them its script in the line and not in a piece cut from its run.
struct Script {
  const char* name;
  std::wstring unit;
  std::wstring word = L"";  // in front of the repeated unit
};
const Script kScripts[] = {
    {"Latin without spaces", L"AVATARWaveToYouTypewriterffiflLTAVoyage.Yes!"},
    {"Japanese",
     L"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3092\u5165\u529b\u3057"
     L"\u307e\u3059\u3002\u300c\u62ec\u5f27\u300d\u3068\u30ab\u30bf\u30ab"
     L"\u30ca\u3001"},
    {"Arabic",
     L"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644"
     L"\u0645\u060c \u0647\u0630\u0627 \u0646\u064e\u0635\u0651 \u0639\u0631"
     L"\u0628\u064a \u0637\u0648\u064a\u0644 \u0644\u0627 "},
    {"Arabic with Latin words, digits and brackets",
     L"\u0643\u062a\u0628\u062a 12 \u0631\u0633\u0627\u0644\u0629 \u0625\u0644\u0649 "
     L"John Smith (\u0635\u062f\u064a\u0642\u064a) \u0627\u0644\u064a\u0648\u0645. "},
    {"Latin with Arabic words",
     L"Hello \u0645\u0631\u062d\u0628\u0627 world, (test 3) "
     L"\u0639\u0631\u0628\u064a 45% done; "},
    {"Digits and signs", L"3.14159 2,653 58% 97 +9 -323 $846 264338327950288 "},
    {"Emoji",
     L"\U0001F600\U0001F44D\U0001F3FD\U0001F468\u200D\U0001F469\u200D\U0001F467 "
     L"\U0001F1EF\U0001F1F5\U0001F389\u2764\uFE0F\U0001F680\U0001F600 "},
    {"Digits and spaces after a word", L"3141592653 5897932384 6264338327 ", L"ID "},
    {"Arabic-Indic digits and spaces", L"\u0663\u0661\u0664\u0661\u0665 \u0669\u0662\u0666\u0665 "},
    {"Arabic-Indic digits after a word",
     L"\u0663\u0661\u0664\u0661\u0665 \u0669\u0662\u0666\u0665 ", L"ID "},
    {"Emoji after a word",
     L"\U0001F600\U0001F44D\U0001F3FD\U0001F468\u200D\U0001F469\u200D\U0001F467 "
     L"\U0001F1EF\U0001F1F5\U0001F389\u2764\uFE0F\U0001F680\U0001F600 ",
     L"ok "},
};

// The script's line, `length` code points.
std::wstring Line(const Script& script, size_t length) {
  return script.word + Repeat(script.unit, length - script.word.size());
}

class PiecewiseLayoutTest : public ::testing::Test {
 protected:
  PiecewiseLayoutTest() { resources_.AddFont(L"", RenderFont{}); }

  // Everything the edit asks of a layout agrees with plain Pango's layout of the same text: the
  // caret before every index, hit tests along the line, cursor and word steps, size. The
  // paragraph layout's visual steps, which measure carets themselves, agree too.
  void ExpectSameAsParagraph(ITextLayout& pieces, const std::wstring& text) {
    auto whole = CreatePlainPangoTextLayout(&resources_);
    whole->SetBoxWidth(600, false);
    whole->SetText(text);
    auto own = CreateParagraphPangoTextLayout(&resources_);
    own->SetText(text);
    EXPECT_EQ(pieces.GetNaturalSize().cx, whole->GetNaturalSize().cx);
    EXPECT_EQ(pieces.GetNaturalSize().cy, whole->GetNaturalSize().cy);
    EXPECT_EQ(pieces.GetLine(0).height, whole->GetLine(0).height);
    for (size_t i = 0; i <= text.size(); ++i) {
      SCOPED_TRACE(i);
      const UiRect a = pieces.GetCursorRect(i);
      const UiRect b = whole->GetCursorRect(i);
      ASSERT_EQ(a.left, b.left);
      ASSERT_EQ(a.top, b.top);
      ASSERT_EQ(a.bottom, b.bottom);
      ASSERT_EQ(pieces.NextCursorPosition(i), whole->NextCursorPosition(i));
      ASSERT_EQ(pieces.PreviousCursorPosition(i), whole->PreviousCursorPosition(i));
      // A caret only ever stands at a cursor position.
      const bool caret_may_stand =
          i == 0 || whole->NextCursorPosition(whole->PreviousCursorPosition(i)) == i;
      if (caret_may_stand) {
        for (const bool right : {true, false}) {
          SCOPED_TRACE(right ? "right" : "left");
          const size_t expected = whole->MoveVisually(i, right);
          ASSERT_EQ(own->MoveVisually(i, right), expected);
          ASSERT_EQ(pieces.MoveVisually(i, right), expected);
        }
      }
      ASSERT_EQ(pieces.NextWordStart(i), whole->NextWordStart(i));
      ASSERT_EQ(pieces.PreviousWordStart(i), whole->PreviousWordStart(i));
      ASSERT_EQ(pieces.WordEnd(i), whole->WordEnd(i));
      ASSERT_EQ(pieces.IsWordStart(i), whole->IsWordStart(i));
    }
    const int width = whole->GetNaturalSize().cx;
    for (int x = -5; x <= width + 5; x += 3) {
      SCOPED_TRACE(x);
      ASSERT_EQ(pieces.HitTest({x, 5}), whole->HitTest({x, 5}));
    }
  }

  // The layout drawn at `origin` into a 200 x 40 surface with a selection; the pixels.
  std::vector<uint32_t> Drawn(ITextLayout& layout, int origin_x, size_t selection_start,
                              size_t selection_end) {
    auto rc = factory_->CreateRenderContext();
    rc->Resize(200, 40);
    rc->Clear();
    layout.Draw(rc.get(), {origin_x, 10}, 0xFF000000, selection_start, selection_end, 0xFF3399FF,
                0xFFFFFFFF);
    cairo_surface_t* surface = rc->GetSurface();
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<uint32_t> pixels(200 * 40);
    for (int y = 0; y < 40; ++y) {
      std::memcpy(&pixels[y * 200], cairo_image_surface_get_data(surface) + y * stride, 200 * 4);
    }
    return pixels;
  }

  BasicRenderResources resources_;
  std::unique_ptr<IRenderFactory> factory_ = CreateRenderFactory(&resources_);
};

TEST_F(PiecewiseLayoutTest, AgreesWithTheParagraphLayoutAcrossPieceEdges) {
  const std::wstring cases[] = {
      Words(200),
      // Marks and clusters next to spaces, where no piece may start, and spaces in a row.
      L"caf\u00e9 na\u0301ive  x  \u0301y emoji \U0001F44D\U0001F3FD here, (quoted) \"words\" "
      L"end. " +
          Words(60),
      // No space to cut at: cut between digits where shaping allows.
      std::wstring(80, L'7'),
  };
  for (const std::wstring& text : cases) {
    auto pieces = CreatePiecewisePangoTextLayout(&resources_, kPiece);
    pieces->SetBoxWidth(600, false);
    pieces->SetText(text);
    ExpectSameAsParagraph(*pieces, text);
  }
}

// Lines without a space to cut after, in either direction: cut where the text allows a break or
// at a grapheme boundary, never where shaping reaches across, and still the whole line's carets,
// hit tests, steps and words.
TEST_F(PiecewiseLayoutTest, CutsAnyScriptWhereShapingAllowsAndAgreesWithTheParagraphLayout) {
  for (const Script& script : kScripts) {
    SCOPED_TRACE(script.name);
    const std::wstring text = Line(script, 200);
    auto pieces = CreatePiecewisePangoTextLayout(&resources_, kPiece);
    pieces->SetBoxWidth(600, false);
    pieces->SetText(text);
    // Cut, not one piece: a keystroke lays out a piece, not the line.
    EXPECT_GE(PieceCount(*pieces), 200 / kPiece / 3);
    ExpectSameAsParagraph(*pieces, text);
  }
}

// Digits after a word of another script than Latin, whose language or font may place them
// otherwise (a Japanese word's taller font lowers the baseline of the whole line): the line gives
// them the word's script, a piece cut from their run would not. Cut or not, carets, hit tests,
// steps and pixels are the whole line's.
TEST_F(PiecewiseLayoutTest, RunsAfterAWordOfAnyScriptDrawAsTheParagraphLayoutDoes) {
  struct Case {
    Script script;
    bool cut;  // whether the run must be cut (where its script changes nothing)
  };
  const std::wstring digits = L"3141592653 5897932384 6264338327 ";
  const Case cases[] = {
      {{"Japanese", digits, L"\u756a\u53f7 "}, false},
      {{"Greek", digits, L"\u03b1\u03c1 "}, true},
      {{"Latin then Arabic", digits, L"ID \u0645 "}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.name);
    const std::wstring text = Line(c.script, 300);
    auto pieces = CreatePiecewisePangoTextLayout(&resources_, kPiece);
    auto whole = CreatePlainPangoTextLayout(&resources_);
    pieces->SetBoxWidth(600, false);
    pieces->SetText(text);
    whole->SetText(text);
    if (c.cut) {
      EXPECT_GE(PieceCount(*pieces), 300 / kPiece / 3);
    }
    ExpectSameAsParagraph(*pieces, text);
    const int width = whole->GetNaturalSize().cx;
    for (const int origin_x : {0, -width / 2, 200 - width}) {
      EXPECT_EQ(Drawn(*pieces, origin_x, 100, 180), Drawn(*whole, origin_x, 100, 180));
    }
  }
}

TEST_F(PiecewiseLayoutTest, EditsLayOutAgainOnlyWhatChangedAndStayInStep) {
  auto pieces = CreatePiecewisePangoTextLayout(&resources_, kPiece);
  pieces->SetBoxWidth(600, false);
  std::wstring text = Words(150);
  pieces->SetText(text);
  struct Edit {
    const char* what;
    size_t at, erase;
    std::wstring insert;
  };
  const Edit edits[] = {
      {"typed at the end", 150, 0, L"x"},
      {"space deleted where a piece starts", 13, 1, L""},
      {"space typed in the middle of a word", 30, 0, L" "},
      {"span across several pieces replaced", 20, 60, L"new words here"},
      {"mark typed after a space", 10, 0, L"\u0301"},
      {"first character deleted", 0, 1, L""},
      {"everything but a word deleted", 4, 200, L""},
      {"long text typed back", 4, 0, Words(120)},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    const size_t at = std::min(e.at, text.size());
    text.replace(at, std::min(e.erase, text.size() - at), e.insert);
    pieces->SetText(text);
    ExpectSameAsParagraph(*pieces, text);
  }
}

TEST_F(PiecewiseLayoutTest, EditsInAnyScriptStayInStepWithTheParagraphLayout) {
  struct Edit {
    const char* what;
    size_t at, erase;
    std::wstring insert;
  };
  const Edit edits[] = {
      {"typed at the end", 200, 0, L"x"},
      {"letter typed in the middle", 57, 0, L"\u0644"},
      {"mark typed in the middle", 80, 0, L"\u0651"},
      {"kana typed near the start", 13, 0, L"\u306e"},
      {"span across several pieces deleted", 20, 60, L""},
      {"opening bracket typed", 30, 0, L"("},
      {"its closing one typed far on: the pair reaches over cuts", 120, 0, L")"},
      {"the opening one deleted again", 30, 1, L""},
      {"Arabic typed at the start: the line turns right to left", 0, 0, L"\u0639"},
      {"and deleted again", 0, 1, L""},
  };
  for (const Script& script : kScripts) {
    SCOPED_TRACE(script.name);
    std::wstring text = Line(script, 200);
    auto pieces = CreatePiecewisePangoTextLayout(&resources_, kPiece);
    pieces->SetBoxWidth(600, false);
    pieces->SetText(text);
    for (const Edit& e : edits) {
      SCOPED_TRACE(e.what);
      const size_t at = std::min(e.at, text.size());
      text.replace(at, std::min(e.erase, text.size() - at), e.insert);
      pieces->SetText(text);
      ExpectSameAsParagraph(*pieces, text);
    }
  }
}

// A letter typed into a line of digits and spaces: what stands before it takes its script, as
// the digits after a word do. Typed at the end, in the middle, at the start, or in another script
// and deleted again, the line stays cut (the letter's script draws these digits as their own) and
// draws and steps as the whole line.
TEST_F(PiecewiseLayoutTest, ALetterTypedIntoDigitsKeepsTheLineCut) {
  struct Edit {
    const char* what;
    size_t at, erase;
    std::wstring insert;
    bool cut;
  };
  const Edit edits[] = {
      {"Latin letter typed at the end", 200, 0, L"x", true},
      {"deleted again", 200, 1, L"", true},
      {"typed in the middle", 100, 0, L"x", true},
      {"another typed before it", 40, 0, L"y", true},
      {"that one deleted", 40, 1, L"", true},
      {"and the first", 100, 1, L"", true},
      {"typed at the start", 0, 0, L"x", true},
      {"deleted", 0, 1, L"", true},
      {"Greek letter typed at the end", 200, 0, L"\u03b1", true},
      {"Latin letter typed in the middle", 100, 0, L"x", true},
      {"both deleted", 100, 1, L"", true},
      {"", 200, 1, L"", true},
  };
  std::wstring text = Repeat(L"3141592653 5897932384 6264338327 ", 200);
  auto pieces = CreatePiecewisePangoTextLayout(&resources_, kPiece);
  pieces->SetText(text);
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    const size_t at = std::min(e.at, text.size());
    text.replace(at, std::min(e.erase, text.size() - at), e.insert);
    pieces->SetText(text);
    if (e.cut) {
      EXPECT_GE(PieceCount(*pieces), 200 / kPiece / 3);
    }
    ExpectSameAsParagraph(*pieces, text);
    auto whole = CreatePlainPangoTextLayout(&resources_);
    whole->SetText(text);
    const int width = whole->GetNaturalSize().cx;
    EXPECT_EQ(Drawn(*pieces, -width / 2, 90, 110), Drawn(*whole, -width / 2, 90, 110));
  }
}

// A long run of Arabic-Indic digits in a left-to-right line stands right to left as a whole; its
// pieces stand in reverse. Edits that move the run's ends, split it in two, join it again or end
// it keep carets, steps, hit tests and pixels the whole line's, and the run cut.
TEST_F(PiecewiseLayoutTest, EditsInANumberRunStayInStepWithTheParagraphLayout) {
  struct Edit {
    const char* what;
    size_t at, erase;
    std::wstring insert;
    bool cut;  // whether the line must still be cut into pieces
  };
  const Edit edits[] = {
      {"digit typed at the end", 200, 0, L"\u0667", true},
      {"space and digit typed at the end: the run grows", 200, 0, L" \u0668", true},
      {"digit typed in the middle", 70, 0, L"\u0661", true},
      {"space typed in a group", 50, 0, L" ", true},
      {"that space deleted: the groups join", 50, 1, L"", true},
      {"Latin letter typed: two runs", 64, 0, L"x", true},
      {"it deleted: one run again", 64, 1, L"", true},
      {"span across several pieces deleted", 20, 40, L"", true},
      {"spaces typed at the start", 0, 0, L"  ", true},
      {"an Arabic letter: the run's direction comes from the line", 30, 0, L"\u0644", false},
      {"deleted again", 30, 1, L"", true},
  };
  const Script lines[] = {
      {"digits and spaces", L"\u0663\u0661\u0664\u0661\u0665 \u0669\u0662\u0666\u0665 "},
      {"with separators and signs",
       L"\u0663\u066b\u0661\u0664 \u0662,\u0665\u0660\u0660 - \u0669\u066a  \u0667 "},
      {"after a word", L"\u0663\u0661\u0664\u0661\u0665 \u0669\u0662\u0666\u0665 ", L"ID "},
  };
  for (const Script& line : lines) {
    SCOPED_TRACE(line.name);
    // Short: a line of many levels is slow to ask of the paragraph layout at every index.
    std::wstring text = Line(line, 130);
    auto pieces = CreatePiecewisePangoTextLayout(&resources_, kPiece);
    pieces->SetBoxWidth(600, false);
    pieces->SetText(text);
    ExpectSameAsParagraph(*pieces, text);
    for (const Edit& e : edits) {
      SCOPED_TRACE(e.what);
      const size_t at = std::min(e.at, text.size());
      text.replace(at, std::min(e.erase, text.size() - at), e.insert);
      pieces->SetText(text);
      if (e.cut) {
        EXPECT_GE(PieceCount(*pieces), 100 / kPiece / 3);
      }
      ExpectSameAsParagraph(*pieces, text);
      auto whole = CreatePlainPangoTextLayout(&resources_);
      whole->SetText(text);
      const int width = whole->GetNaturalSize().cx;
      EXPECT_EQ(Drawn(*pieces, -width / 3, 40, 90), Drawn(*whole, -width / 3, 40, 90));
    }
  }
}

// Arrow keys held from where a player presses them: the line's end, its middle, and either side
// of a number run's end. Each press lands where Pango's own step on the whole line lands, in the
// pieces and in the paragraph layout alike; the caret stands, and a shift-arrow's selection
// draws, as on plain Pango's layout of the whole line.
TEST_F(PiecewiseLayoutTest, ArrowsLandAndDrawAsOnTheWholeLine) {
  const std::wstring indic = L"\u0663\u0661\u0664\u0661\u0665 \u0669\u0662\u0666\u0665 ";
  std::vector<Script> lines(std::begin(kScripts), std::end(kScripts));
  lines.push_back({"Latin words", Words(200)});
  // A run of Arabic-Indic digits between Latin words: right to left inside a left-to-right line.
  lines.push_back({"Latin words around a number run", Words(40) + Repeat(indic, 70) + Words(60)});
  constexpr int kPresses = 10;
  for (const Script& line : lines) {
    SCOPED_TRACE(line.name);
    const std::wstring text = Line(line, 170);
    auto pieces = CreatePiecewisePangoTextLayout(&resources_, kPiece);
    auto whole = CreatePlainPangoTextLayout(&resources_);
    auto own = CreateParagraphPangoTextLayout(&resources_);
    pieces->SetText(text);
    whole->SetText(text);
    own->SetText(text);
    std::vector<size_t> starts = {text.size(), whole->PreviousCursorPosition(text.size() / 2)};
    for (const NumberRun& run : LongNumberRuns(text, 2 * kPiece)) {
      starts.insert(starts.end(), {run.start, run.end - 1, run.end});
      if (run.end < text.size()) starts.push_back(run.end + 1);
    }
    for (const size_t start : starts) {
      for (const bool right : {false, true}) {
        SCOPED_TRACE(testing::Message() << "from " << start << (right ? " right" : " left"));
        size_t caret = start;
        for (int press = 0; press < kPresses; ++press) {
          const size_t expected = whole->MoveVisually(caret, right);
          ASSERT_EQ(own->MoveVisually(caret, right), expected) << "press " << press;
          ASSERT_EQ(pieces->MoveVisually(caret, right), expected) << "press " << press;
          caret = expected;
          const UiRect a = pieces->GetCursorRect(caret);
          const UiRect b = whole->GetCursorRect(caret);
          ASSERT_EQ(a.left, b.left) << "press " << press;
          ASSERT_EQ(a.top, b.top);
          ASSERT_EQ(a.bottom, b.bottom);
        }
        // Shift held: the selection from the start to the caret, scrolled to the caret.
        const int origin_x = 100 - whole->GetCursorRect(caret).left;
        const size_t from = std::min(start, caret);
        const size_t to = std::max(start, caret);
        const std::vector<uint32_t> expected = Drawn(*whole, origin_x, from, to);
        EXPECT_EQ(Drawn(*pieces, origin_x, from, to), expected);
        EXPECT_EQ(Drawn(*own, origin_x, from, to), expected);
      }
    }
  }
}

// A short line in a box it wraps in, aligned: Pango places a right-to-left line at the box's
// right end. The paragraph layout's own steps, carets and selections are plain Pango's there too.
TEST_F(PiecewiseLayoutTest, AShortLineInAWrappingBoxStepsAndDrawsAsPlainPango) {
  int one_line = 0;
  for (const Script& script : kScripts) {
    SCOPED_TRACE(script.name);
    const std::wstring text = Line(script, 24);
    for (const int align : {kDtLeft, kDtCenter}) {
      auto whole = CreatePlainPangoTextLayout(&resources_);
      auto own = CreateParagraphPangoTextLayout(&resources_);
      for (ITextLayout* layout : {whole.get(), own.get()}) {
        layout->SetBoxWidth(190, true);
        layout->SetAlignment(align);
        layout->SetText(text);
      }
      if (whole->GetLineCount() != 1) continue;  // wider than the box in this font
      ++one_line;
      for (size_t i = 0; i <= text.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(own->MoveVisually(i, true), whole->MoveVisually(i, true));
        ASSERT_EQ(own->MoveVisually(i, false), whole->MoveVisually(i, false));
        ASSERT_EQ(own->GetCursorRect(i).left, whole->GetCursorRect(i).left);
      }
      EXPECT_EQ(Drawn(*own, 5, 3, 17), Drawn(*whole, 5, 3, 17));
    }
  }
  EXPECT_GE(one_line, 12) << "most lines fit the box";
}

TEST_F(PiecewiseLayoutTest, DrawsWhatTheParagraphLayoutDrawsScrolledAndSelected) {
  const std::wstring text = Words(300);
  auto pieces = CreatePiecewisePangoTextLayout(&resources_, kPiece);
  auto whole = CreatePlainPangoTextLayout(&resources_);
  pieces->SetText(text);
  whole->SetText(text);
  struct Case {
    const char* what;
    int origin_x;
    size_t selection_start, selection_end;
  };
  const Case cases[] = {
      {"start of the line, no selection", 0, 0, 0},
      {"scrolled far in, selection across piece edges", -1000, 100, 180},
      {"selection starting and ending at piece edges", -300, 36, 72},
      {"scrolled to the end, selection to the end", 200 - whole->GetNaturalSize().cx, 250, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Drawn(*pieces, c.origin_x, c.selection_start, c.selection_end),
              Drawn(*whole, c.origin_x, c.selection_start, c.selection_end));
  }
}

TEST_F(PiecewiseLayoutTest, DrawsAnyScriptAsTheParagraphLayoutDoesScrolledAndSelected) {
  for (const Script& script : kScripts) {
    SCOPED_TRACE(script.name);
    const std::wstring text = Line(script, 300);
    auto pieces = CreatePiecewisePangoTextLayout(&resources_, kPiece);
    auto whole = CreatePlainPangoTextLayout(&resources_);
    auto own = CreateParagraphPangoTextLayout(&resources_);
    pieces->SetText(text);
    whole->SetText(text);
    own->SetText(text);
    ASSERT_GT(PieceCount(*pieces), 1u);
    const int width = whole->GetNaturalSize().cx;
    struct Case {
      const char* what;
      int origin_x;
      size_t selection_start, selection_end;
    };
    const Case cases[] = {
        {"left end of the line, no selection", 0, 0, 0},
        {"scrolled in, selection across piece edges", -width / 3, 100, 180},
        {"scrolled in further, a short selection", -width / 2, 140, 150},
        {"right end of the line, selection to the end", 200 - width, 250, 300},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const std::vector<uint32_t> expected =
          Drawn(*whole, c.origin_x, c.selection_start, c.selection_end);
      EXPECT_EQ(Drawn(*pieces, c.origin_x, c.selection_start, c.selection_end), expected);
      EXPECT_EQ(Drawn(*own, c.origin_x, c.selection_start, c.selection_end), expected);
    }
  }
}

TEST(LongLineLayoutTest, FitsPiecewiseLayoutOnlyForOneLineWithoutDirectionControls) {
  struct Case {
    const wchar_t* text;
    bool fits;
  };
  const Case cases[] = {
      {L"plain words, digits 123 and caf\u00e9", true},
      {L"emoji \U0001F44D and Thai \u0E17\u0E35\u0E48", true},
      {L"Hebrew \u05E9\u05DC\u05D5\u05DD inside", true},
      {L"Arabic \u0645\u0631\u062D\u0628\u0627", true},
      {L"a right-to-left mark \u200F", false},
      {L"an embedding \u202Bx\u202C", false},
      {L"an isolate \u2067x\u2069", false},
      {L"a tab\there", false},
      {L"two\nlines", false},
      {L"a line separator \u2028", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<const void*>(c.text));
    EXPECT_EQ(FitsPiecewiseLayout(c.text), c.fits);
  }
}

TEST(LongLineLayoutTest, CutsOnlyBetweenCharactersThatKeepTheParagraphsOrder) {
  EXPECT_FALSE(StartsRightToLeft(L"12, (x) \u0645\u0631"));
  EXPECT_TRUE(StartsRightToLeft(L"12, (\u0645) x"));
  EXPECT_FALSE(StartsRightToLeft(L"123 ..."));
  struct Case {
    const wchar_t* text;
    size_t index;
    bool rtl, allowed;
  };
  const Case cases[] = {
      {L"ab", 1, false, true},           // letter after letter
      {L"a b", 2, false, true},          // after a space
      {L"a.b", 2, false, true},          // after a separator
      {L"a!b", 2, false, true},          // after a neutral sign
      {L"a\u0301b", 2, false, true},     // after a letter's mark
      {L"\u0645 1b", 3, false, false},   // a digit's level depends on what came before it
      {L"\u0645 1%b", 4, false, false},  // and so does a sign that goes with digits
      {L"12", 1, false, true},           // a line of digits cuts between them
      {L"1 2", 2, false, true},          // or after a space
      {L"1 2a", 2, false, true},         // before a first letter they take its script, the
                                         // script the piece is checked against
      {L"1 2\u0645b", 2, false, false},  // not when that letter is right to left
      {L"\u0661 2a", 2, false, false},   // nor after an Arabic digit
      {L"12 ab cd", 3, false, false},    // nor right before that letter
      {L"12 ab cd", 6, false, true},     // after it, as in any line
      {L"\u0661 1 2", 4, false, false},  // Arabic-Indic digits have a script of their own
      {L"1\u0661", 1, false, false},
      {L"ID 12 34", 4, false, true},          // in a run of digits after a left-to-right word
      {L"ID 12 34", 6, false, true},          // before a space in it
      {L"ID12", 2, false, true},              // right after the word
      {L"ID 12 \u0645 34", 8, false, false},  // not after a right-to-left letter
      {L"ID \u0661 12", 6, false, false},     // nor after an Arabic digit
      {L"ID 12", 4, true, false},             // nor right to left
      {L"\u0645 ID 12", 6, true, false},
      {L"ok \U0001F600\U0001F389", 4, false, true},      // emoji after a word
      {L"\U0001F600\U0001F389", 1, false, true},         // emoji are neutrals: between two of them
      {L"\u0645\U0001F600\U0001F389", 2, false, false},  // but not after an Arabic letter
      {L"\U0001F600\U0001F389", 1, true, false},         // nor right to left
      {L"a\u0645", 1, false, false},      // a letter of the other direction starts no piece
      {L"\u0645b", 1, false, false},      // nor does one right after it
      {L"\u0645 b", 2, false, true},      // a space between them takes the paragraph's level
      {L"\u0645 \u0628", 2, true, true},  // right to left: an Arabic letter after a space
      {L"a \u0628", 2, true, true},       // ... whatever stands before the space
      {L"\u0645b", 1, true, false},       // a Latin letter in Arabic starts no piece
      {L"a\u200Db", 2, false, false},     // never after a joiner
      {L"\U0001F1EF\U0001F1F5", 1, false, false},  // nor inside a flag
      {L"ab", 0, false, false},                    // nor at either end
      {L"ab", 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<const void*>(c.text) << " at " << c.index);
    EXPECT_EQ(DirectionCuts(c.text, c.rtl).AllowsCutBefore(c.text, c.index), c.allowed);
  }
  // Paired brackets and quotes hold their inside together, however far apart; unpaired ones and
  // a closing one of another kind do not.
  const std::wstring text = L"a(b[c)d]e \u201cf\u201d g) \u300ch\u300d ((";
  const std::vector<bool> inside = InsidePairedBrackets(text);
  std::wstring marks;
  for (bool in : inside) marks += in ? L'x' : L'.';
  EXPECT_EQ(marks, L"..xxxx.....xx.....xx....");
}

// Where the bidi rules set Arabic numbers and the neutrals between them right to left in a
// left-to-right line, and where such a run may be cut: only where the characters make it certain.
TEST(LongLineLayoutTest, FindsNumberRunsOnlyWhereTheirLevelsAreCertain) {
  struct Case {
    const wchar_t* text;
    std::vector<std::pair<size_t, size_t>> runs;
  };
  const Case cases[] = {
      {L"\u0661\u0662 \u0663", {{0, 4}}},      // digits, a space, a digit
      {L"  \u0661 \u0662  ", {{2, 5}}},        // spaces outside its ends stay out
      {L"\u0661 x \u0662", {{0, 1}, {4, 5}}},  // a letter ends it
      {L"\u0661 1 \u0662", {{0, 1}, {4, 5}}},  // and so does a European digit
      {L"\u0661,\u0662 - \u0663", {{0, 7}}},   // separators and signs between
      {L"ID \u0661 \u0662", {{3, 6}}},         // after a word
      {L"\u0661 \u0644 \u0662", {}},           // none with an Arabic letter
      {L"\u0661 (\u0662) \u0663", {}},         // nor with brackets
      {L"\u0661\u0651 \u0662", {}},            // nor with a mark
      {L"12 34", {}},                          // nor without Arabic numbers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<const void*>(c.text));
    std::vector<std::pair<size_t, size_t>> found;
    for (const NumberRun& run : LongNumberRuns(c.text, 1)) found.emplace_back(run.start, run.end);
    EXPECT_EQ(found, c.runs);
  }
  EXPECT_TRUE(LongNumberRuns(L"\u0661 \u0662", 4).empty()) << "shorter than asked for";
  // Cuts inside a run: between a space and a digit, never inside a group or at an end.
  const std::wstring text = L"\u0661\u0662 \u0663\u0664 \u0665";
  const NumberRun run{0, text.size()};
  std::wstring marks;
  for (size_t i = 0; i <= text.size(); ++i) marks += AllowsCutInRun(text, run, i) ? L'|' : L'.';
  EXPECT_EQ(marks, L"...|..|.");
}

// Records what it was given; answers with its own id as the line count.
class RecordingLayout : public ITextLayout {
 public:
  explicit RecordingLayout(int id) : id(id) {}
  void SetText(const std::wstring& t) override { text = t; }
  void SetFont(const std::wstring& f) override { font = f; }
  void SetAlignment(int a) override { align = a; }
  void SetBoxWidth(int w, bool) override { width = w; }
  void SetLineHeight(int) override {}
  UiSize GetNaturalSize() override { return {}; }
  int GetLineCount() override { return id; }
  TextLineMetrics GetLine(int) override { return {}; }
  int GetLineOfIndex(size_t) override { return 0; }
  UiRect GetCursorRect(size_t) override { return {}; }
  size_t HitTest(const UiPoint&) override { return 0; }
  size_t NextCursorPosition(size_t i) override { return i; }
  size_t PreviousCursorPosition(size_t i) override { return i; }
  size_t MoveVisually(size_t i, bool) override { return i; }
  size_t NextWordStart(size_t i) override { return i; }
  size_t PreviousWordStart(size_t i) override { return i; }
  size_t WordEnd(size_t i) override { return i; }
  bool IsWordStart(size_t) override { return false; }
  void Draw(IRenderContext*, const UiPoint&, UiColor, size_t, size_t, UiColor, UiColor) override {}
  int id;
  std::wstring text, font;
  int align = 0, width = 0;
};

TEST(LongLineLayoutTest, ChoosesPiecesForLongUnwrappedLinesOnly) {
  auto* whole = new RecordingLayout(1);
  auto* pieces = new RecordingLayout(2);
  auto layout = CreateLongLineLayout(std::unique_ptr<ITextLayout>(whole),
                                     std::unique_ptr<ITextLayout>(pieces), {10, 4});
  layout->SetFont(L"f");
  layout->SetAlignment(kDtRight);
  EXPECT_EQ(whole->font, L"f");
  EXPECT_EQ(pieces->font, L"f");
  EXPECT_EQ(pieces->align, kDtRight);
  struct Step {
    const char* what;
    std::wstring text;
    bool wrap;
    int expected;  // the layout in use
  };
  const Step steps[] = {
      {"short", L"short", false, 1},
      {"long", L"a long line of text", false, 2},
      {"long and wrapped", L"a long line of text", true, 1},
      {"long again", L"a long line of text", false, 2},
      {"long with Hebrew", L"a long line \u05E9\u05DC", false, 2},
      {"long with an embedding", L"a long line \u202B\u05E9\u202C", false, 1},
      {"long with a break", L"a long line\nof text", false, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    layout->SetText(s.text);
    layout->SetBoxWidth(100, s.wrap);
    EXPECT_EQ(layout->GetLineCount(), s.expected);
    RecordingLayout* used = s.expected == 1 ? whole : pieces;
    RecordingLayout* unused = s.expected == 1 ? pieces : whole;
    EXPECT_EQ(used->text, s.text);
    EXPECT_EQ(unused->text, L"") << "the layout not in use lets its text go";
    EXPECT_EQ(unused->width, 100) << "but keeps every setting";
  }
}

}  // namespace
}  // namespace ui
