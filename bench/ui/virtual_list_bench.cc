// Scrolling a virtual list of many rows against a plain list whose cost grows with its rows.
//
//   qm_virtual_list_bench [frames]
//
// Each list fills a headless 960 x 600 window with 30-pixel rows (a coloured box with its row
// number). A frame is one scroll step and the repaint of the window. Wheel steps (120 px, not
// animated) run at the top, the middle and the end; thumb jumps go to evenly spread far
// positions. Printed per list: median and 95th percentile per frame, FillElement calls per frame
// (virtual lists), and the peak resident size of a process that builds the list and runs every
// frame. Each list runs in a process of its own, measured from its own rusage. Run it from a
// Release build, pinned to one core (taskset -c 2).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/message_loop.h"
#include "bench/common/figures.h"
#include "bench/common/machine_load.h"
#include "bench/common/measured_run.h"
#include "ui/controls/builtin_controls.h"
#include "ui/controls/list_box.h"
#include "ui/controls/list_container_element.h"
#include "ui/controls/virtual_list_box.h"
#include "ui/core/global_manager.h"
#include "ui/core/vlayout.h"
#include "ui/core/window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 960;
constexpr int kHeight = 600;
constexpr int kRowHeight = 30;
constexpr int kPool = 40;
constexpr int kWheelStep = 120;

// A row: a box in one of two colours with its number as text.
ui::ListContainerElement* MakeRow() {
  auto* row = new ui::ListContainerElement;
  row->SetFixedHeight(kRowHeight, false);
  return row;
}

void FillRow(ui::Control* element, int index) {
  auto* row = static_cast<ui::ListContainerElement*>(element);
  row->SetBkColor(index % 2 ? L"odd" : L"even");
  // Six digits for every row, so a long list draws no longer texts than a short one.
  wchar_t text[16];
  std::swprintf(text, 16, L"%06d", index);
  row->SetText(text);
}

class Rows : public ui::IVirtualListProvider {
 public:
  explicit Rows(int count) : count_(count) {}
  ui::Control* CreateElement() override { return MakeRow(); }
  void FillElement(ui::Control* element, int index) override {
    ++fills;
    FillRow(element, index);
  }
  int GetElementCount() override { return count_; }
  long fills = 0;

 private:
  int count_;
};

using bench_common::Figures;
using bench_common::Summarise;

// Runs one list in this process and prints its figures on one line.
int RunList(bool isVirtual, int rows, int frames) {
  const fs::path dir = fs::temp_directory_path() / ("qm_vlist_bench_" + std::to_string(getpid()));
  fs::create_directories(dir / "resources/themes/default");
  fs::current_path(dir);
  std::ofstream("resources/themes/default/global.xml")
      << "<Global><Font id=\"0\" name=\"DejaVu Sans\" size=\"12\" default=\"true\"/>"
         "<TextColor name=\"odd\" value=\"#FF304050\"/><TextColor name=\"even\" "
         "value=\"#FF405060\"/><TextColor name=\"textdefaultcolor\" value=\"#FFFFFFFF\"/>"
         "</Global>";
  setenv("QM_DPI", "96", 1);
  base::MessageLoop loop;
  ui::GlobalManager::Startup(L"resources/", nullptr, L"themes/default", L"en");
  Rows provider(rows);
  ui::ListBox* list = nullptr;
  const Clock::time_point buildStart = Clock::now();
  if (isVirtual) {
    auto* virtualList = new ui::VirtualListBox;
    virtualList->SetDataProvider(&provider);
    virtualList->SetElementHeight(kRowHeight);
    virtualList->InitElements(kPool);
    list = virtualList;
  } else {
    list = new ui::ListBox(std::make_unique<ui::VLayout>());
    for (int i = 0; i < rows; ++i) {
      ui::ListContainerElement* row = MakeRow();
      FillRow(row, i);
      list->Add(row);
    }
  }
  list->SetAttribute(L"vscrollbar", L"true");
  auto window = std::make_unique<ui::Window>();
  window->CreateHeadless(kWidth, kHeight);
  window->SetWindowAttribute(L"shadowattached", L"false");
  window->SetRoot(list);
  window->PaintAll();
  const double buildMs =
      std::chrono::duration<double, std::milli>(Clock::now() - buildStart).count();
  const int range = list->GetScrollRange().y;

  auto frame = [&](int y) {
    const Clock::time_point start = Clock::now();
    list->SetScrollPosY(y);
    window->OnPaint();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  std::vector<double> wheel;
  long wheelFills = 0;
  for (int start : {0, range / 2, std::max(0, range - frames / 3 * kWheelStep)}) {
    list->SetScrollPosY(start);
    window->OnPaint();
    const long before = provider.fills;
    for (int i = 0; i < frames / 3; ++i) wheel.push_back(frame(start + (i + 1) * kWheelStep));
    wheelFills += provider.fills - before;
  }
  std::vector<double> jumps;
  jumps.reserve(static_cast<size_t>(frames));
  const long before = provider.fills;
  for (int i = 0; i < frames; ++i) {
    // Far apart, spread over the whole range, never the same twice in a row.
    jumps.push_back(frame(static_cast<int>((static_cast<long long>(i) * 7919 % frames) *
                                           (static_cast<long long>(range) / frames))));
  }
  const long jumpFills = provider.fills - before;
  const Figures w = Summarise(wheel);
  const Figures j = Summarise(jumps);
  std::printf(
      "%-8s %7d rows  build %8.1f ms | wheel %6.3f / %6.3f ms, %5.1f fills | "
      "jump %6.3f / %6.3f ms, %5.1f fills",
      isVirtual ? "virtual" : "VListBox", rows, buildMs, w.median, w.p95,
      isVirtual ? static_cast<double>(wheelFills) / wheel.size() : 0.0, j.median, j.p95,
      isVirtual ? static_cast<double>(jumpFills) / jumps.size() : 0.0);
  std::fflush(stdout);
  window.reset();
  ui::GlobalManager::Shutdown();
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int helperExit = 0;
  if (bench::RunMeasureHelperIfAsked(argc, argv, &helperExit)) return helperExit;
  if (argc == 5 && std::strcmp(argv[1], "--run") == 0) {
    return RunList(std::strcmp(argv[2], "virtual") == 0, std::atoi(argv[3]), std::atoi(argv[4]));
  }
  const bench_common::LoadAverageReport load;
  const int frames = argc > 1 ? std::max(30, std::atoi(argv[1])) : 300;
  const std::string self = fs::canonical("/proc/self/exe").string();
  std::printf(
      "Scroll frames (one step + repaint) in a headless %d x %d window, %d-px rows, %d "
      "frames each (median / p95)\n",
      kWidth, kHeight, kRowHeight, frames);
  const bench::ChildRun floor = bench::MeasureFloor();
  struct Run {
    const char* kind;
    int rows;
  };
  for (const Run& run :
       {Run{"virtual", 1000}, Run{"virtual", 100000}, Run{"plain", 1000}, Run{"plain", 10000}}) {
    std::fflush(stdout);
    const bench::ChildRun child = bench::RunMeasured(
        {self, "--run", run.kind, std::to_string(run.rows), std::to_string(frames)}, true);
    std::printf(" | peak %.1f MiB%s\n", child.peakMiB, child.ok ? "" : " (failed)");
  }
  std::printf("(a process that does nothing: peak %.1f MiB)\n", floor.peakMiB);
  return 0;
}
