// The cost the UI framework adds to painting: a skin of about 100 controls (boxes, labels in
// three scripts, buttons with nine-grid state images, borders, a translucent and a cached
// control) in a headless 1340 x 750 window.
//
//   qm_ui_core_bench [frames]
//
// Prints median and 95th percentile of: a full arrange + paint; one button's hover repaint (its
// damage only); a rebuild of the skin from the cached document. Beside the full frame it paints
// the same picture straight through the render layer (same images, texts and positions, layouts
// kept): the floor the framework adds to. Run it from a Release build.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/message_loop.h"
#include "base/strings/string_util.h"
#include "bench/common/machine_load.h"
#include "bench/ui/bench_skin.h"
#include "ui/controls/builtin_controls.h"
#include "ui/controls/button.h"
#include "ui/controls/label.h"
#include "ui/core/box.h"
#include "ui/core/global_manager.h"
#include "ui/core/window.h"
#include "ui/render/png_writer.h"
#include "ui/render/render_factory.h"

namespace {

using bench_skin::DrawOp;
using bench_skin::kHeight;
using bench_skin::kWidth;
using bench_skin::MakePng;
using bench_skin::MakeSkin;
using bench_skin::Measure;
using bench_skin::Stats;
using bench_skin::WriteFile;
namespace fs = std::filesystem;

}  // namespace

int main(int argc, char** argv) {
  const bench_common::LoadAverageReport load;
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  const fs::path dir = fs::temp_directory_path() / ("qm_ui_core_bench_" + std::to_string(getpid()));
  fs::create_directories(dir / "resources/themes/default");
  fs::current_path(dir);
  WriteFile("resources/themes/default/global.xml",
            "<Global><Font id=\"0\" name=\"Noto Sans, Noto Sans CJK JP, Noto Sans Thai\" "
            "size=\"14\" default=\"true\"/><TextColor name=\"white\" value=\"#FFFFFFFF\"/>"
            "<TextColor name=\"panel\" value=\"#C0203040\"/></Global>");
  setenv("QM_DPI", "96", 1);
  base::MessageLoop loop;
  ui::RegisterBuiltinControls();
  ui::GlobalManager::Startup(L"resources/", nullptr, L"themes/default", L"en");
  MakePng("resources/themes/default/bench/bk.png", 64, 0xFF182030, 0xFF283850);
  MakePng("resources/themes/default/bench/btn.png", 32, 0xFFC07020, 0xFFE09040);
  MakePng("resources/themes/default/bench/btn_hot.png", 32, 0xFFD08030, 0xFFF0A050);
  std::vector<DrawOp> ops;
  WriteFile("resources/themes/default/bench/skin.xml", MakeSkin(&ops));

  auto window = std::make_unique<ui::Window>();
  window->CreateHeadless(kWidth, kHeight);
  window->SetWindowAttribute(L"shadowattached", L"false");
  std::unique_ptr<ui::Control> built =
      ui::GlobalManager::BuildBoxCached(L"bench/skin.xml", nullptr);
  if (!built) {
    std::fprintf(stderr, "the bench skin cannot be built\n");
    return 1;
  }
  ui::Control* root = built.get();
  window->SetRoot(built.release());
  window->PaintAll();
  int controls = 0;
  root->FindControl(
      [](ui::Control*, void* count) -> ui::Control* {
        ++*static_cast<int*>(count);
        return nullptr;
      },
      &controls, 0);

  const Stats full = Measure(frames, [&] {
    root->MarkForArrange();
    window->InvalidateRect({0, 0, kWidth, kHeight});
    window->OnPaint();
  });

  // The floor: the same picture through the render layer alone, positions from the arrange.
  ui::IRenderContext* rc = window->GetRenderContext();
  struct Resolved {
    ui::UiRect rect;
    const DrawOp* op;
    std::shared_ptr<ui::ImageInfo> image;
    ui::UiColor color;
  };
  std::vector<Resolved> list;
  for (const DrawOp& op : ops) {
    ui::Control* control = window->FindControlByName(op.name);
    if (!control) continue;
    std::shared_ptr<ui::ImageInfo> image;
    if (!op.image.empty()) {
      image = ui::GlobalManager::GetImage(ui::GlobalManager::resourceRoot + op.image);
    }
    list.push_back({control->GetPos(), &op, image, ui::GlobalManager::GetTextColor(op.color)});
  }
  const ui::UiColor white = ui::GlobalManager::GetTextColor(L"white");
  const Stats floor = Measure(frames, [&] {
    const ui::UiRect all{0, 0, kWidth, kHeight};
    rc->ClearAlpha(all, 0);
    for (const Resolved& r : list) {
      if (r.color) rc->DrawColor(r.rect, r.color, 255);
      if (r.image) {
        rc->DrawImage(r.rect, r.image->Frame(0), r.rect, {0, 0, r.image->width, r.image->height},
                      {8, 8, 8, 8}, 255, false, false);
      }
      if (!r.op->text.empty()) {
        ui::UiRect text = r.rect;
        text.bottom -= r.op->textLift;
        rc->DrawText(text, r.op->text, white, L"", r.op->style, 255);
      }
      if (r.op->border) rc->DrawRect(r.rect, 1, white);
    }
  });

  // Hover on one button: its state image changes and only its rectangle repaints.
  ui::Control* button = window->FindControlByName(L"b3");
  bool hot = false;
  const Stats hover = Measure(frames, [&] {
    hot = !hot;
    button->RaiseEvent(hot ? ui::EventType::MouseEnter : ui::EventType::MouseLeave);
    window->OnPaint();
  });

  const Stats rebuild = Measure(frames / 4 + 10, [&] {
    const std::unique_ptr<ui::Control> tree =
        ui::GlobalManager::BuildBoxCached(L"bench/skin.xml", nullptr);
  });

  std::printf("UI core, %d controls in a headless %d x %d window, %d frames (median / p95 ms)\n",
              controls, kWidth, kHeight, frames);
  std::printf("  full arrange + paint      %6.3f / %6.3f   (goal <= 3 ms and <= 1.5 x floor)\n",
              full.median, full.p95);
  std::printf("  floor: render layer only  %6.3f / %6.3f   ratio %.2f\n", floor.median, floor.p95,
              full.median / floor.median);
  std::printf("  hover repaint (damage)    %6.3f / %6.3f   (goal <= 0.1 ms)\n", hover.median,
              hover.p95);
  std::printf("  rebuild from cached skin  %6.3f / %6.3f   (goal <= 10 ms)\n", rebuild.median,
              rebuild.p95);

  window.reset();
  ui::GlobalManager::Shutdown();
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return 0;
}
