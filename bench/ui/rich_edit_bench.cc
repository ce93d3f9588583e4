// What the edit costs per keystroke, paste, caret blink and scroll frame, in a headless window
// with the real text layout (Pango):
//
//   qm_rich_edit_bench [rounds]
//
// - the speed field (a 120 x 30 number edit): a digit typed and one deleted, each with the
//   edit's repaint;
// - a single line of 32,766 characters in four scripts (Latin words, Latin without spaces,
//   Japanese, Arabic), without letters (digits and spaces, emoji, Arabic-Indic digits and
//   spaces) and with one word in front of digits or emoji: a character of the line's
//   own kind typed and deleted at the end and in the middle, each with the
//   edit's repaint. Its peer, in the same run: the same edit laying the whole line out again on
//   every key (the paragraph layout), which is what a line the pieces cannot cut costs; and a
//   Latin letter typed into the line of digits and spaces;
// - arrow keys in those lines, in a line of Latin words around a 30,000-character run of
//   Arabic-Indic digits, and in lines of 500 to 2,047 characters (laid out whole): left and right
//   in turn, the same with shift (a one-character selection made and undone), Home and End in
//   turn, each with the edit's repaint; at the line's end, in its middle and beside a number
//   run's end. Its peer, in the same run: Pango's own visual step on the same line (the plain
//   paragraph layout), one press on the long lines, where it takes seconds;
// - a paste of 32,767 digits into the empty number edit;
// - a caret blink (only the caret's column repaints);
// - a multi-line edit of 2,000 lines scrolled by 3 lines a frame, a key typed into it and deleted,
//   left and right, up and down; its peer, in the same run: one layout of the whole text laying
//   the notes out again (what a key cost when the edit had one), beside which the notes set into
//   a new layout a paragraph at a time.
//
//   qm_rich_edit_bench [rounds] [quick]
//
// "quick" leaves out the peer's press on the long lines (minutes of the run: one press each, in
// the middle or beside the number run's end).
// Beside the other texts the floor: the same text drawn once through the render layer in the
// same rectangle (what a label showing it costs). Median and 95th percentile in ms; run it from
// a Release build, pinned to one core.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/message_loop.h"
#include "bench/common/machine_load.h"
#include "platform/window_constants.h"
#include "ui/controls/builtin_controls.h"
#include "ui/controls/rich_edit.h"
#include "ui/core/global_manager.h"
#include "ui/core/vbox.h"
#include "ui/core/window.h"
#include "ui/render/render_resources.h"
#include "ui/render/text_layout_long_line.h"
#include "ui/render/text_layout_pango.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kLines = 2000;
constexpr int kWheelStep = 60;

struct Stats {
  double median, p95;
};

Stats Measure(int rounds, const std::function<void()>& work) {
  std::vector<double> ms;
  work();  // warm-up: first shaping
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

void Send(ui::Control* target, ui::EventType type, std::uintptr_t wParam) {
  ui::EventArgs args;
  args.type = type;
  args.sender = target;
  args.wParam = wParam;
  target->HandleEvent(&args);
}

// One window holding `edit` alone at `width` x `height`.
std::unique_ptr<ui::Window> Host(ui::RichEdit* edit, int width, int height) {
  auto window = std::make_unique<ui::Window>();
  window->CreateHeadless(kWidth, kHeight);
  window->SetWindowAttribute(L"shadowattached", L"false");
  auto* root = new ui::VBox;
  edit->SetFixedWidth(width, false, false);
  edit->SetFixedHeight(height, false);
  root->Add(edit);
  window->SetRoot(root);
  window->PaintAll();
  window->SetFocusedControl(edit);
  window->OnPaint();
  return window;
}

// With a floor, the median's ratio to the floor's median too.
void Print(const char* what, const Stats& s, const char* goal, const Stats* floor = nullptr) {
  if (floor && floor->median > 0) {
    std::printf("  %-36s %7.3f / %7.3f   %5.2f x floor  %s\n", what, s.median, s.p95,
                s.median / floor->median, goal);
  } else {
    std::printf("  %-36s %7.3f / %7.3f   %s\n", what, s.median, s.p95, goal);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bench_common::LoadAverageReport load;
  const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  const bool quick = argc > 2 && std::string(argv[2]) == "quick";
  const fs::path dir =
      fs::temp_directory_path() / ("qm_rich_edit_bench_" + std::to_string(getpid()));
  fs::create_directories(dir / "resources/themes/default");
  fs::current_path(dir);
  std::ofstream("resources/themes/default/global.xml")
      << "<Global><Font id=\"0\" name=\"Noto Sans\" size=\"14\" default=\"true\"/>"
         "<TextColor name=\"text\" value=\"#FF000000\"/></Global>";
  setenv("QM_DPI", "96", 1);
  base::MessageLoop loop;
  ui::RegisterBuiltinControls();
  ui::GlobalManager::Startup(L"resources/", nullptr, L"themes/default", L"en");

  // The speed field.
  auto* speed = new ui::RichEdit;
  speed->ApplyAttributeString(
      L"number=\"true\" multiline=\"false\" wantreturnmsg=\"true\" align=\"hcenter,vcenter\"");
  auto window = Host(speed, 120, 30);
  bool typed = false;
  const Stats key = Measure(rounds, [&] {
    typed = !typed;
    if (typed)
      Send(speed, ui::EventType::Char, '5');
    else
      Send(speed, ui::EventType::KeyDown, ui::TextEngine::kBack);
    window->OnPaint();
  });
  ui::IRenderContext* rc = window->GetRenderContext();
  const Stats keyFloor = Measure(rounds, [&] {
    rc->DrawText({0, 0, 120, 30}, L"5", 0xFF000000, L"", 0x25, 255);
  });

  const std::wstring digits(ui::RichEdit::kMaxLength, L'7');
  const Stats paste = Measure(rounds / 4 + 5, [&] {
    speed->SetText(L"");
    ui::SetClipboardText(digits);
    speed->host()->engine()->Paste();
    window->OnPaint();
  });
  speed->SetText(L"");

  // Caret blink in the speed field.
  const Stats blink = Measure(rounds, [&] {
    speed->ShowCaret(!speed->IsCaretOn());
    window->OnPaint();
  });

  // The long line in four scripts and without letters, each typed into by the piecewise layout
  // and by the whole one.
  struct LineText {
    const char* name;
    std::wstring unit;        // repeated to the edit's length
    char32_t letter;          // what is typed: a character of the line's own script or kind
    std::wstring word = L"";  // in front of the repeated unit
  };
  const LineText texts[] = {
      {"Latin words", L"", U'x'},
      {"Latin, no spaces", L"Thequickbrownfoxjumpsoverthelazydog,AVATARWaveToYou.", U'x'},
      {"Japanese",
       L"\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3092\u5165\u529b\u3057\u307e"
       L"\u3059\u3002\u30ab\u30bf\u30ab\u30ca\u3068\u3072\u3089\u304c\u306a"
       L"\u3001\u6f22\u5b57\u3082\u6df7\u305c\u3066\u3002",
       U'\u3042'},
      {"Arabic",
       L"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644"
       L"\u0645\u060c \u0647\u0630\u0627 \u0646\u0635 \u0639\u0631\u0628\u064a "
       L"\u0637\u0648\u064a\u0644 \u0644\u0644\u062a\u062c\u0631\u0628\u0629. ",
       U'\u0628'},
      {"Digits and spaces", L"3141592653 5897932384 6264338327 ", U'7'},
      {"Emoji",
       L"\U0001F600\U0001F44D\U0001F3FD\U0001F389\u2764\uFE0F\U0001F680 "
       L"\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F1EF\U0001F1F5",
       U'\U0001F600'},
      {"Arabic-Indic digits", L"\u0663\u0661\u0664\u0661\u0665 \u0669\u0662\u0666\u0665 ",
       U'\u0667'},
      {"ID + digits", L"3141592653 5897932384 6264338327 ", U'7', L"ID "},
      {"ok + emoji",
       L"\U0001F600\U0001F44D\U0001F3FD\U0001F389\u2764\uFE0F\U0001F680 "
       L"\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F1EF\U0001F1F5",
       U'\U0001F600', L"ok "},
      {"x into digits", L"3141592653 5897932384 6264338327 ", U'x'},
  };
  // The peer's layout: the whole paragraph, in the font the skin gives the edit.
  ui::BasicRenderResources peerFonts;
  peerFonts.AddFont(L"", ui::RenderFont{"Noto Sans", 14});
  struct LineRow {
    std::string name;
    Stats end, mid, wholeEnd, wholeMid;
    double firstEnd = 0, wholeFirstEnd = 0;  // the first key typed at the end, ms
  };
  std::vector<LineRow> lineRows;
  Stats lineFloor{};
  for (const LineText& t : texts) {
    std::wstring text = t.word;
    for (int i = 0; text.size() < ui::RichEdit::kMaxLength - 1; ++i) {
      text += t.unit.empty() ? L"word" + std::to_wstring(i) + L" " : t.unit;
    }
    text.resize(ui::RichEdit::kMaxLength - 1);
    LineRow row{t.name, {}, {}, {}, {}};
    for (const bool whole : {false, true}) {
      if (whole) {
        ui::RichEdit::SetTextLayoutFactoryForTesting(
            [&peerFonts] { return ui::CreateParagraphPangoTextLayout(&peerFonts); });
      }
      auto* line = new ui::RichEdit;
      line->ApplyAttributeString(L"multiline=\"false\"");
      window = Host(line, 600, 30);
      ui::RichEdit::SetTextLayoutFactoryForTesting(nullptr);
      line->SetText(text);
      window->OnPaint();
      ui::TextEngine* engine = line->host()->engine();
      const auto letter = static_cast<std::uintptr_t>(t.letter);
      const auto typeAndDelete = [&] {
        typed = !typed;
        if (typed)
          Send(line, ui::EventType::Char, letter);
        else
          Send(line, ui::EventType::KeyDown, ui::TextEngine::kBack);
        window->OnPaint();
      };
      typed = false;
      // The first key on its own: a letter's script checked against the line's pieces once.
      const auto firstStart = Clock::now();
      typeAndDelete();
      (whole ? row.wholeFirstEnd : row.firstEnd) =
          std::chrono::duration<double, std::milli>(Clock::now() - firstStart).count();
      typeAndDelete();
      (whole ? row.wholeEnd : row.end) = Measure(whole ? rounds / 4 + 5 : rounds, typeAndDelete);
      engine->SetSelection(static_cast<long>(text.size() / 2), static_cast<long>(text.size() / 2));
      (whole ? row.wholeMid : row.mid) = Measure(whole ? rounds / 4 + 5 : rounds, typeAndDelete);
      if (lineRows.empty() && !whole) {
        rc = window->GetRenderContext();
        lineFloor = Measure(rounds / 4 + 5, [&] {
          rc->DrawText({0, 0, 600, 30}, text, 0xFF000000, L"", 0x20, 255);
        });
      }
    }
    lineRows.push_back(row);
  }

  // Arrow keys, Home and End, in the long lines, a Latin line around a long number run and lines
  // laid out whole.
  bool shiftDown = false;
  ui::RichEdit::SetKeyStateForTesting(
      [&shiftDown](int key) { return shiftDown && key == platform::VK_SHIFT; });
  const auto longText = [](const LineText& t, size_t length) {
    std::wstring text = t.word;
    for (int i = 0; text.size() < length; ++i) {
      text += t.unit.empty() ? L"word" + std::to_wstring(i) + L" " : t.unit;
    }
    text.resize(length);
    return text;
  };
  const auto wordsAroundRun = [&](size_t length, size_t run) {
    const LineText words{"", L"", U'x'};
    const LineText digits{"", L"\u0663\u0661\u0664\u0661\u0665 \u0669\u0662\u0666\u0665 ", U'x'};
    const size_t before = (length - run) / 3;
    std::wstring text = longText(words, before) + longText(digits, run);
    // A number run ends with a digit: the line goes on after its last one.
    while (!text.empty() && text.back() == L' ') text.pop_back();
    text += L' ';
    std::wstring after;
    for (int i = 0; text.size() + after.size() < length; ++i) {
      after += L"tail" + std::to_wstring(i) + L" ";
    }
    return text + after.substr(0, length - text.size());
  };
  struct ArrowLine {
    std::string name;
    std::wstring text;
    bool whole;  // shorter than a piecewise line: laid out whole
  };
  std::vector<ArrowLine> arrowLines;
  for (const LineText& t : texts) {
    if (std::string(t.name) == "x into digits") continue;
    arrowLines.push_back({t.name, longText(t, ui::RichEdit::kMaxLength - 1), false});
  }
  arrowLines.push_back(
      {"Latin + 30,000 AI digits", wordsAroundRun(ui::RichEdit::kMaxLength - 1, 30000), false});
  for (const size_t length : {500, 1000, 2000, 2047}) {
    const std::string n = std::to_string(length);
    arrowLines.push_back({"Latin words, " + n, longText(texts[0], length), true});
    arrowLines.push_back({"Latin + AI digits, " + n, wordsAroundRun(length, length / 2), true});
  }
  struct Spot {
    const char* name;
    size_t index;
  };
  struct ArrowRow {
    std::string line;
    std::string spot;
    Stats arrows, shifted, homeEnd;
    double peer = -1;  // one left press, ms; -1 not measured
  };
  std::vector<ArrowRow> arrowRows;
  for (const ArrowLine& a : arrowLines) {
    std::vector<Spot> spots = {{"end", a.text.size()}, {"middle", a.text.size() / 2}};
    const std::vector<ui::NumberRun> runs = ui::LongNumberRuns(a.text, 200);
    if (!runs.empty()) spots.push_back({"run's end", runs.front().end});
    auto* line = new ui::RichEdit;
    line->ApplyAttributeString(L"multiline=\"false\"");
    window = Host(line, 600, 30);
    line->SetText(a.text);
    window->OnPaint();
    ui::TextEngine* engine = line->host()->engine();
    for (const Spot& spot : spots) {
      ArrowRow row{a.name, spot.name, {}, {}, {}};
      const auto at = static_cast<long>(spot.index);
      const auto pressInTurn = [&](int first, int second, bool shift) {
        engine->SetSelection(at, at);
        window->OnPaint();
        bool toggle = false;
        shiftDown = shift;
        const Stats stats = Measure(rounds, [&] {
          toggle = !toggle;
          Send(line, ui::EventType::KeyDown, toggle ? first : second);
          window->OnPaint();
        });
        shiftDown = false;
        return stats;
      };
      row.arrows = pressInTurn(ui::TextEngine::kLeft, ui::TextEngine::kRight, false);
      row.shifted = pressInTurn(ui::TextEngine::kLeft, ui::TextEngine::kRight, true);
      row.homeEnd = pressInTurn(ui::TextEngine::kHome, ui::TextEngine::kEnd, false);
      arrowRows.push_back(row);
    }
    // The peer: the same edit stepping with Pango's own call.
    if (a.whole || !quick) {
      ui::RichEdit::SetTextLayoutFactoryForTesting(
          [&peerFonts] { return ui::CreatePlainPangoTextLayout(&peerFonts); });
      auto* plain = new ui::RichEdit;
      plain->ApplyAttributeString(L"multiline=\"false\"");
      window = Host(plain, 600, 30);
      ui::RichEdit::SetTextLayoutFactoryForTesting(nullptr);
      plain->SetText(a.text);
      window->OnPaint();
      ui::TextEngine* plainEngine = plain->host()->engine();
      // On a long line the last place only: beside the run's end where there is one.
      const size_t firstRow = arrowRows.size() - (a.whole ? spots.size() : 1);
      for (size_t i = firstRow; i < arrowRows.size(); ++i) {
        const auto at = static_cast<long>(spots[i - (arrowRows.size() - spots.size())].index);
        plainEngine->SetSelection(at, at);
        window->OnPaint();
        // One press on a long line, a few on a short one.
        const int presses = a.whole ? 5 : 1;
        std::vector<double> ms;
        bool toggle = false;
        for (int p = 0; p < presses; ++p) {
          toggle = !toggle;
          const auto start = Clock::now();
          Send(plain, ui::EventType::KeyDown,
               toggle ? ui::TextEngine::kLeft : ui::TextEngine::kRight);
          window->OnPaint();
          ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::sort(ms.begin(), ms.end());
        arrowRows[i].peer = ms[ms.size() / 2];
      }
    }
  }
  ui::RichEdit::SetKeyStateForTesting(nullptr);

  // 2,000 lines scrolled by the wheel's steps.
  auto* text = new ui::RichEdit;
  text->ApplyAttributeString(L"multiline=\"true\" vscrollbar=\"true\"");
  window = Host(text, 600, 400);
  std::wstring lines;
  for (int i = 0; i < kLines; ++i) lines += L"Line " + std::to_wstring(i) + L" of the notes\n";
  text->SetText(lines);
  text->SetScrollPos({0, 0});
  window->OnPaint();
  int y = 0;
  const Stats scroll = Measure(rounds, [&] {
    y += kWheelStep;
    if (y > text->GetScrollRange().y) y = 0;
    text->SetScrollPos({0, y});
    window->OnPaint();
  });
  // Keys in the middle of the notes: a letter typed and deleted, left and right, up and down.
  text->host()->engine()->SetSelection(static_cast<long>(lines.size() / 2),
                                       static_cast<long>(lines.size() / 2));
  window->OnPaint();
  bool toggle = false;
  const auto inTurn = [&](std::uintptr_t first, std::uintptr_t second, bool character) {
    return Measure(rounds, [&] {
      toggle = !toggle;
      if (character && toggle)
        Send(text, ui::EventType::Char, first);
      else
        Send(text, ui::EventType::KeyDown, toggle ? first : second);
      window->OnPaint();
    });
  };
  const Stats notesKey = inTurn('x', ui::TextEngine::kBack, true);
  const Stats notesArrows = inTurn(ui::TextEngine::kLeft, ui::TextEngine::kRight, false);
  const Stats notesUpDown = inTurn(ui::TextEngine::kUp, ui::TextEngine::kDown, false);
  // The peer: one layout of the whole text laying the 2,000 lines out again, which each key
  // waited for while the edit had one.
  auto notesLayout = ui::CreateParagraphPangoTextLayout(&peerFonts);
  bool edited = false;
  const Stats notesRelayout = Measure(rounds / 10 + 3, [&] {
    edited = !edited;
    notesLayout->SetText(edited ? lines + L"x" : lines);
    notesLayout->GetNaturalSize();
  });
  // The notes set into a new layout, as an edit opened on them lays them out: a paragraph at a
  // time (ours), beside the one layout of the whole text above.
  const Stats notesFirst = Measure(rounds / 10 + 3, [&] {
    auto fresh = ui::CreatePangoTextLayout(&peerFonts);
    fresh->SetText(lines);
    fresh->GetNaturalSize();
  });
  rc = window->GetRenderContext();
  const std::wstring page = lines.substr(0, 24 * 26);
  const Stats scrollFloor = Measure(rounds, [&] {
    rc->DrawText({0, 0, 600, 400}, page, 0xFF000000, L"", 0, 255);
  });

  std::printf(
      "Rich edit, real text layout, %d rounds (median / p95 ms; floor = the same text "
      "drawn once by the render layer)\n",
      rounds);
  Print("speed field keystroke + repaint", key, "(goal <= 0.5 ms)", &keyFloor);
  Print("  floor: one label draw", keyFloor, "");
  std::printf(
      "  32,766-char line, key + repaint: pieces / whole line laid out again (the peer), "
      "median ms (goal <= 2 ms)\n");
  for (const LineRow& row : lineRows) {
    std::printf(
        "    %-18s at the end %7.3f / %8.3f (%6.1f x)   in the middle %7.3f / %8.3f (%6.1f x)\n",
        row.name.c_str(), row.end.median, row.wholeEnd.median,
        row.wholeEnd.median / std::max(row.end.median, 1e-6), row.mid.median, row.wholeMid.median,
        row.wholeMid.median / std::max(row.mid.median, 1e-6));
    std::printf(
        "    %-18s p95       %7.3f / %8.3f            p95           %7.3f / %8.3f   first key "
        "at the end %.3f / %.3f\n",
        "", row.end.p95, row.wholeEnd.p95, row.mid.p95, row.wholeMid.p95, row.firstEnd,
        row.wholeFirstEnd);
  }
  Print("  floor: the Latin words drawn once", lineFloor, "");
  Print("paste of 32,767 digits + repaint", paste, "");
  Print("caret blink (caret column only)", blink, "(goal <= 0.1 ms)");
  std::printf(
      "  arrows + repaint, median / p95 ms (goal <= 2 ms): left/right in turn, shift+left/right "
      "in turn, Home/End in turn; peer: Pango's own step, one left press (a median of 5 on "
      "lines laid out whole)\n");
  for (const ArrowRow& row : arrowRows) {
    char peer[64] = "      -";
    if (row.peer >= 0) {
      std::snprintf(peer, sizeof(peer), "%10.1f (%7.0f x)", row.peer,
                    row.peer / std::max(row.arrows.median, 1e-6));
    }
    std::printf("    %-24s %-9s %6.3f / %6.3f  %6.3f / %6.3f  %6.3f / %6.3f   peer %s\n",
                row.line.c_str(), row.spot.c_str(), row.arrows.median, row.arrows.p95,
                row.shifted.median, row.shifted.p95, row.homeEnd.median, row.homeEnd.p95, peer);
  }
  Print("2,000 lines: scroll frame", scroll, "(goal <= 2 ms)", &scrollFloor);
  Print("2,000 lines: letter typed / deleted", notesKey, "(goal <= 2 ms)");
  Print("2,000 lines: left/right in turn", notesArrows, "(goal <= 2 ms)");
  Print("2,000 lines: up/down in turn", notesUpDown, "(goal <= 2 ms)");
  Print("  peer: the notes laid out again whole", notesRelayout, "");
  Print("  the notes set into a new layout", notesFirst, "");
  Print("  floor: one page of text drawn", scrollFloor, "");

  window.reset();
  ui::GlobalManager::Shutdown();
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return 0;
}
