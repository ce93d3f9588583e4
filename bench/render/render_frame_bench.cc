// Paints typical launcher frames into an off-screen surface and prints the cost per frame.
//
//   qm_render_bench [frames]
//
// Frame A (1340 × 750): a full background image, 40 nine-grid buttons, 60 labels in Latin,
// Japanese, Thai and Arabic, 10 rounded rectangles and a gradient progress bar.
// Frame B (960 × 600): background, 8 nine-grid panels, 30 labels in three scripts, a progress bar.
// Text layouts are made afresh on every frame, as the controls do.

#include <cairo.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/common/machine_load.h"
#include "testing/bench_help.h"
#include "ui/render/render_factory.h"

namespace {

using Clock = std::chrono::steady_clock;

// The gradient runs from the top-left corner to the bottom-right one. Destroying the context
// leaves the surface alive, so the caller owns it and must call cairo_surface_destroy on it.
cairo_surface_t* MakeBackground(int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, h);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.10, 0.12, 0.20);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.35, 0.20, 0.30);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
  cairo_destroy(cr);
  return s;
}

// The light strip is blended over the translucent orange fill. The caller owns the surface, and
// its 48 × 48 size must match the source rectangle in Paint.
cairo_surface_t* MakeButton() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 48, 48);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 0.9, 0.6, 0.2, 0.9);
  cairo_paint(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
  cairo_rectangle(cr, 0, 0, 48, 12);
  cairo_fill(cr);
  cairo_destroy(cr);
  return s;
}

// Two rows of four, with one script per column: Latin, Japanese, Thai, Arabic. Paint's index
// arithmetic relies on this order and on the row length of 4.
const wchar_t* kLabels[] = {L"Start game", L"ゲームを開始",   L"เริ่มเกม", L"ابدأ اللعبة",
                            L"Settings",   L"ダウンロード中", L"ตั้งค่า",   L"الإعدادات"};

// main fills this by position, so the field order matters. `scripts` is a divisor in Paint and
// picks a column of kLabels, so it must be 1 to 4.
struct Frame {
  int width, height, buttons, labels, scripts, round_rects;
};

void Paint(ui::IRenderContext& rc, const Frame& f, cairo_surface_t* background,
           cairo_surface_t* button) {
  const ui::UiRect all{0, 0, f.width, f.height};
  rc.DrawImage(all, background, all, {0, 0, f.width, f.height}, {}, 255, false, false);
  for (int i = 0; i < f.buttons; ++i) {
    // Eight columns, rows 70 pixels apart. At width 1340, button 1 starts at x = 20 + 1300 / 8 =
    // 182 and is 152 wide; 40 buttons make five rows ending at y = 410, above the labels at 440.
    int x = 20 + (i % 8) * (f.width - 40) / 8, y = 80 + (i / 8) * 70;
    ui::UiRect r{x, y, x + (f.width - 40) / 8 - 10, y + 50};
    rc.DrawImage(all, button, r, {0, 0, 48, 48}, {8, 8, 8, 8}, 255, false, false);
  }
  for (int i = 0; i < f.labels; ++i) {
    int x = 20 + (i % 6) * (f.width - 40) / 6, y = 440 * f.height / 750 + (i / 6) * 26;
    // Steps through the first `scripts` columns, changing row after each pass. With 3 scripts,
    // label 4 gives 1 + 1 * 4 = 5, the second Japanese text, and the Arabic entries 3 and 7 are
    // never reached.
    const wchar_t* text = kLabels[(i % f.scripts) + (i / f.scripts % 2) * 4];
    rc.DrawText({x, y, x + (f.width - 40) / 6 - 8, y + 24}, text, 0xFFFFFFFF, L"label",
                ui::kDtSingleLine | ui::kDtVCenter | ui::kDtEndEllipsis, 255);
  }
  for (int i = 0; i < f.round_rects; ++i)
    rc.DrawRoundRect({20 + i * 60, 20, 70 + i * 60, 60}, {12, 12}, 2, 0xC0FFFFFF);
  rc.DrawColor({20, f.height - 40, f.width - 20, f.height - 24}, 0x60000000, 255);
  // Drawn after the dark track so that it covers its left part; the right edge is at two thirds of
  // the frame width, 893 of 1340.
  rc.DrawColor({20, f.height - 40, f.width * 2 / 3, f.height - 24}, 0xFF30C060, 255);
}

void Run(const char* name, const Frame& f, int frames) {
  // Declared before the factory, which receives its address, so that it is destroyed after it.
  ui::BasicRenderResources resources;
  resources.AddFont(L"label", {"", 15});
  auto factory = ui::CreateRenderFactory(&resources);
  auto rc = factory->CreateRenderContext();
  rc->Resize(f.width, f.height);
  cairo_surface_t* background = MakeBackground(f.width, f.height);
  cairo_surface_t* button = MakeButton();

  // The first paint is timed apart, so one-off costs it may carry stay out of the mean and
  // percentiles.
  auto t0 = Clock::now();
  Paint(*rc, f, background, button);
  double first_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  std::vector<double> ms;
  for (int i = 0; i < frames; ++i) {
    auto start = Clock::now();
    Paint(*rc, f, background, button);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  // Sorted so that percentiles can be read by index: with 200 samples the median is ms[100] and
  // p95 is ms[190]. `frames` must be at least 1, or the mean divides by zero and the indexing
  // reads an empty vector.
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double m : ms) sum += m;
  double mean = sum / ms.size();
  std::printf(
      "%s %dx%d: first frame %.2f ms; %d frames: mean %.3f ms, median %.3f ms, "
      "p95 %.3f ms (%.0f frames/s)\n",
      name, f.width, f.height, first_ms, frames, mean, ms[ms.size() / 2], ms[ms.size() * 95 / 100],
      1000.0 / mean);
  cairo_surface_destroy(background);
  cairo_surface_destroy(button);
}

}  // namespace

const char kUsage[] =
    "Usage: qm_render_bench [FRAMES]\n"
    "Paints two typical launcher frames FRAMES times each (default 200) into an off-screen\n"
    "surface and prints milliseconds per frame (median, p95) and the peak memory.\n";

int main(int argc, char** argv) {
  if (const int done = testing_support::HandleHelp(argc, argv, kUsage); done >= 0) return done;
  const bench_common::LoadAverageReport load;
  // atoi gives 0 for text that is not a number, which the clamp turns into one frame, keeping
  // Run's samples non-empty.
  int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  Run("frame A (40 buttons, 60 labels in 4 scripts)", {1340, 750, 40, 60, 4, 10}, frames);
  Run("frame B (8 panels, 30 labels in 3 scripts)", {960, 600, 8, 30, 3, 0}, frames);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB, hence the division. It is the high-water mark of the whole
  // process, so it covers both frames together.
  std::printf("peak memory (max RSS): %.1f MiB\n", usage.ru_maxrss / 1024.0);
  return 0;
}
