// The UI benchmark's 100-control skin in a live 1340 x 750 window with its shadow, on an Xvfb of
// its own: what painting and presenting cost, and how soon a press shows.
//
//   qm_ui_window_bench [frames]
//
// Prints median and 95th percentile, with shared memory and without, of: paint + present of the
// whole window and of one button's hover damage (ms per frame, bytes sent to the X server per
// frame), each waited for with XSync (a hover's repaint is that of the button's rectangle); beside
// them the peer, a bare present of the same frame (XShmPutImage / XPutImage) without painting. Then
// the time from an XTest button press to the pressed look presented. Run it from a Release build.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/message_loop.h"
#include "base/time_delta.h"
#include "bench/common/machine_load.h"
#include "bench/ui/bench_skin.h"
#include "platform/ui_message_loop.h"
#include "platform/window_messages.h"
#include "platform/window_system.h"
#include "ui/controls/builtin_controls.h"
#include "ui/core/control.h"
#include "ui/core/global_manager.h"
#include "ui/core/window_impl_base.h"

// Xlib's macros come after every header that would otherwise meet them.
#include "bench/common/ui_pump.h"
#include "platform/testing/compositor_selection.h"
#include "platform/testing/private_x_server.h"
#include "platform/testing/x_test_input.h"
#include "platform/x11/x_connection.h"

namespace {

namespace fs = std::filesystem;
using bench_skin::Clock;
using bench_skin::Measure;
using bench_skin::Stats;

class BenchWindow : public ui::WindowImplBase {
 public:
  using Window::OnPaint;

 protected:
  std::string GetWindowClassName() const override { return "QmUiWindowBench"; }
  std::wstring GetSkinDirectory() override { return L"bench"; }
  std::wstring GetSkinFileName() override { return L"skin.xml"; }
};

using bench_common::Pump;
using bench_common::Sync;

struct Row {
  Stats time;
  double bytes;
  double presents;
};

Row MeasurePresents(int frames, const std::function<void()>& work) {
  const platform::PresentStats before = platform::GetPresentStats();
  int runs = 0;
  const Stats time = Measure(frames, [&] {
    ++runs;
    work();
    Sync();
  });
  const platform::PresentStats after = platform::GetPresentStats();
  return {time, static_cast<double>(after.bytes_sent - before.bytes_sent) / runs,
          static_cast<double>(after.presents - before.presents) / runs};
}

void Print(const char* what, const Row& row) {
  std::printf("  %-34s %7.3f / %7.3f ms   %10.0f bytes/frame  %.2f presents/frame\n", what,
              row.time.median, row.time.p95, row.bytes, row.presents);
}

}  // namespace

int main(int argc, char** argv) {
  const bench_common::LoadAverageReport load;
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  platform_testing::PrivateXServer server;
  if (!server.Start(false, "1600x1000x24")) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  const fs::path dir =
      fs::temp_directory_path() / ("qm_ui_window_bench_" + std::to_string(getpid()));
  fs::create_directories(dir / "resources/themes/default");
  fs::current_path(dir);
  bench_skin::WriteFile(
      "resources/themes/default/global.xml",
      "<Global><Font id=\"0\" name=\"Noto Sans, Noto Sans CJK JP, Noto Sans Thai\" "
      "size=\"14\" default=\"true\"/><TextColor name=\"white\" value=\"#FFFFFFFF\"/>"
      "<TextColor name=\"panel\" value=\"#C0203040\"/></Global>");
  setenv("QM_DPI", "96", 1);
  base::UIMessageLoop loop;
  ui::RegisterBuiltinControls();
  ui::GlobalManager::Startup(L"resources/", nullptr, L"themes/default", L"en");
  bench_skin::MakePng("resources/themes/default/bench/bk.png", 64, 0xFF182030, 0xFF283850);
  bench_skin::MakePng("resources/themes/default/bench/btn.png", 32, 0xFFC07020, 0xFFE09040);
  bench_skin::MakePng("resources/themes/default/bench/btn_hot.png", 32, 0xFFD08030, 0xFFF0A050);
  bench_skin::MakePng("resources/themes/default/public/bk_shadow.png", 64, 0x40000000, 0x80000000);
  std::vector<bench_skin::DrawOp> ops;
  bench_skin::WriteFile("resources/themes/default/bench/skin.xml",
                        bench_skin::MakeSkin(&ops, /*shadow=*/true));

  // Without a compositor a window has no shadow margin: the bench measures the shadowed window a
  // compositing desktop gets (Xvfb only draws what it is given either way).
  platform_testing::CompositorSelection compositor;
  if (!compositor.Own()) {
    std::fprintf(stderr, "the compositor's selection cannot be owned\n");
    return 1;
  }
  auto* window = new BenchWindow;
  const platform::WindowHandle handle =
      window->Create(0, L"bench", 0, 0, true, ui::WindowRect{20, 20, 40, 40});
  if (!handle) {
    std::fprintf(stderr, "the bench window cannot be created\n");
    return 1;
  }
  window->ShowWindow(true, true);
  Pump(loop, [&] { return platform::IsWindowVisible(handle) && !window->NeedsArrange(); });
  window->OnFadeStep(255);  // the fade's end, without waiting for it
  Pump(loop, [&] {
    platform::Rect update;
    return !platform::GetUpdateRect(handle, &update);
  });
  const ui::UiRect client = window->GetClientRect();
  ui::Control* button = window->FindControlByName(L"b3");
  if (!button) {
    std::fprintf(stderr, "the bench skin has no button b3\n");
    return 1;
  }

  std::printf(
      "UI window, the %d x %d skin with its shadow in a live %d x %d window on Xvfb, %d frames "
      "(median / p95, XSync after each)\n",
      bench_skin::kWidth, bench_skin::kHeight, client.Width(), client.Height(), frames);
  ui::IRenderContext* rc = window->GetRenderContext();
  const platform::PixelView frame{rc->GetBits(), rc->GetWidth(), rc->GetHeight(),
                                  rc->GetWidth() * 4};
  const platform::Rect all{0, 0, client.Width(), client.Height()};
  for (bool shm : {true, false}) {
    platform::SetSharedMemoryPresentAllowed(shm);
    std::printf(shm ? "with shared memory:\n" : "without shared memory:\n");
    Print("full paint + present", MeasurePresents(frames, [&] {
            window->InvalidateRect(client);
            window->OnPaint();
          }));
    Print("peer: bare present of the frame",
          MeasurePresents(frames, [&] { platform::PresentPixels(handle, frame, all, 255); }));
    // A hover repaints one button: its damage only.
    const ui::UiRect pos = button->GetPos();
    Print("repaint of one button's damage", MeasurePresents(frames, [&] {
            window->InvalidateRect(pos);
            window->OnPaint();
          }));
  }
  std::printf("  (goals with shared memory: full <= 4 ms; hover <= 0.3 ms, its damage only)\n");

  // Press to presented: XTest press on the button, the loop runs until the present of the
  // pressed look has gone out; then the release, likewise.
  platform::SetSharedMemoryPresentAllowed(true);
  const ui::UiRect pos = button->GetPos();
  platform::Point centre{(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2};
  platform::ClientToScreen(handle, &centre);
  platform_testing::XTestInput::MoveTo(centre.x, centre.y);
  Pump(loop, [&] { return window->GetHoverControl() == button; });
  std::vector<double> ms;
  for (int i = 0; i < std::min(frames, 100); ++i) {
    for (bool press : {true, false}) {
      const std::uint64_t presents = platform::GetPresentStats().presents;
      const auto start = Clock::now();
      if (press) {
        platform_testing::XTestInput::Press(1);
      } else {
        platform_testing::XTestInput::Release(1);
      }
      Pump(loop, [&] { return platform::GetPresentStats().presents > presents; });
      Sync();
      if (press)
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  std::sort(ms.begin(), ms.end());
  std::printf("  XTest press to pressed look presented %7.3f / %7.3f ms   (goal <= 2 ms)\n",
              ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]);

  platform::DestroyWindow(handle);
  compositor.Release();
  ui::GlobalManager::Shutdown();
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return 0;
}
