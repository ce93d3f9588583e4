// The UI thread's share of the pre-download page's two frequent messages: a progress report
// (kMsgDownloadProgress: percent, bar, size text) and the 500 ms tick (kMsgAnimationTick: the
// title's dots), each with the repaint of what it changed, on the shipped page skin in a headless
// window of the panel's size. Goal: at most 0.3 ms each.
//
//   qm_predlc_bench [rounds]
//
// Prints median and 95th percentile of the handler alone and of handler plus repaint. Run it
// from a Release build.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Launcher/forms/tab_predlc_download.h"
#include "base/message_loop.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "testing/bench_help.h"
#include "ui/controls/builtin_controls.h"
#include "ui/core/global_manager.h"
#include "ui/core/vbox.h"
#include "ui/core/window.h"
#include "ui/resource/language_table.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: qm_predlc_bench [rounds]\n"
    "  UI-thread time of a progress report and of a title tick on the pre-download page\n"
    "  (median and 95th percentile, handler alone and with its repaint).\n";

struct Figures {
  double median;
  double p95;
};

Figures Measure(int rounds, const std::function<void(int)>& step) {
  std::vector<double> ms;
  ms.reserve(static_cast<size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    step(i);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

void Print(const char* what, const Figures& f) {
  std::printf("%-44s median %.4f ms   p95 %.4f ms\n", what, f.median, f.p95);
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = testing_support::HandleHelp(argc, argv, kUsage); status >= 0) return status;
  const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
  base::SetThreadRoleForTesting(kMainThreadId);
  const fs::path work = fs::temp_directory_path() / ("qm_predlc_bench_" + std::to_string(getpid()));
  fs::create_directories(work / "resources/themes/default/main");
  fs::create_directories(work / "resources/lang");
  const fs::path source = fs::path(QM_SOURCE_DIR) / "resources";
  fs::copy_file(source / "themes/default/global.xml", work / "resources/themes/default/global.xml");
  fs::copy_file(source / "themes/default/main/tab_predlc_download.xml",
                work / "resources/themes/default/main/tab_predlc_download.xml");
  fs::copy_file(source / "lang/en.ini", work / "resources/lang/en.ini");
  const fs::path previous = fs::current_path();
  fs::current_path(work);
  base::MessageLoop loop;
  ui::RegisterBuiltinControls();
  ui::GlobalManager::Startup(L"resources/", nullptr, L"themes/default", L"en");
  ui::LanguageTable::Instance().LoadFromFile(L"resources/lang/en.ini");
  {
    auto* page = new MainComponents::TabPreDlcDownload;
    ui::GlobalManager::FillBoxFromXml(page, L"main/tab_predlc_download.xml", nullptr);
    ui::Window window;
    window.CreateHeadless(340, 104);
    window.SetWindowAttribute(L"shadowattached", L"false");
    window.SetRoot(page);
    page->InitPanel();
    page->Refresh(1);
    window.PaintAll();
    constexpr std::int64_t kTotal = 3489660928;  // 3.25 GiB
    auto progress = [&](int i) { page->ShowProgress(kTotal, kTotal / rounds * i); };
    auto tick = [&](int) { page->AnimateTitle(); };
    Print("progress report (handler)", Measure(rounds, progress));
    Print("progress report (handler + repaint)", Measure(rounds, [&](int i) {
            progress(i);
            window.PaintAll();
          }));
    Print("title tick (handler)", Measure(rounds, tick));
    Print("title tick (handler + repaint)", Measure(rounds, [&](int i) {
            tick(i);
            window.PaintAll();
          }));
    std::printf("goal: at most 0.3 ms each\n");
  }
  ui::GlobalManager::Shutdown();
  fs::current_path(previous);
  fs::remove_all(work);
  return 0;
}
