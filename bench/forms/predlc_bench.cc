// The launcher's secondary windows on the UI thread, each figure as median and 95th percentile:
//  - the settings window: from the main window's `btn_settings` click to the window's first
//    presented frame (goal <= 50 ms), beside the floor of an empty dialog of the same size opened
//    the same way;
//  - the frames of a tab click's scroll animation in that window (poll of the animation, paint
//    and present, XSync), driven frame by frame on an injected clock, so a frame without a step
//    counts as dropped (goal <= 4 ms per frame, none dropped), beside the floor of a whole-window
//    paint and present;
//  - the pre-download page's two frequent messages: a progress report (kMsgDownloadProgress:
//    percent, bar, size text) and the 500 ms tick (kMsgAnimationTick: the title's dots), each
//    alone and with the repaint of what it changed, on the shipped page skin in a headless window
//    of the panel's size (goal <= 0.3 ms each).
// The windows run on an Xvfb of the benchmark's own with the staged skin package, on a UI thread
// registered as the launcher's is (timers, fades and closing run as they do there; each window
// is gone before the next opening).
//
//   qm_predlc_bench [rounds]
//
// Run it from a Release build.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "Launcher/forms/modal_dialog.h"
#include "Launcher/forms/setting_form.h"
#include "Launcher/forms/tab_predlc_download.h"
#include "Launcher/model/launcher_model.h"
#include "base/framework_thread.h"
#include "base/message_loop.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "base/time_delta.h"
#include "bench/common/machine_load.h"
#include "platform/ui_message_loop.h"
#include "platform/window_messages.h"
#include "platform/window_system.h"
#include "testing/bench_help.h"
#include "ui/controls/builtin_controls.h"
#include "ui/controls/button.h"
#include "ui/controls/list_box.h"
#include "ui/core/box.h"
#include "ui/core/global_manager.h"
#include "ui/core/vbox.h"
#include "ui/core/window.h"
#include "ui/render/timer_manager.h"
#include "ui/resource/language_table.h"

// Xlib's macros come after every header that would otherwise meet them.
#include "bench/common/figures.h"
#include "bench/common/ui_pump.h"
#include "platform/testing/private_x_server.h"
#include "platform/x11/x_connection.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: qm_predlc_bench [rounds]\n"
    "  The settings window's opening and tab scroll frames on an Xvfb of its own, and the\n"
    "  pre-download page's progress report and title tick (median and 95th percentile).\n";

// One animation frame on the injected clock.
constexpr std::int64_t kFrameUs = ui::TimerManager::kTickUs;
// Frames after which an animation that has not ended counts as stuck.
constexpr int kMaxFrames = 400;

using bench_common::Figures;
using bench_common::Summarise;

Figures Measure(int rounds, const std::function<void(int)>& step) {
  std::vector<double> ms;
  ms.reserve(static_cast<size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    step(i);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return Summarise(std::move(ms));
}

void Print(const char* what, const Figures& f) {
  std::printf("  %-52s median %8.4f ms   p95 %8.4f ms\n", what, f.median, f.p95);
}

using bench_common::Pump;
using bench_common::Sync;

// The main window's part: a caption with the settings button, whose click opens the window.
class MainStandIn : public ui::WindowImplBase {
 public:
  std::function<void()> onSettings;

 protected:
  std::string GetWindowClassName() const override { return "Launcher"; }
  std::wstring GetSkinDirectory() override { return L""; }
  std::wstring GetSkinFileName() override {
    return LR"(<Window size="960,600" shadowattached="false"><VBox bkcolor="window">)"
           LR"(<HBox height="40"><Control/><Button name="btn_settings" class="btn_caption_settings"/>)"
           LR"(</HBox><Control/></VBox></Window>)";
  }
  void OnInitWindow() override {
    if (auto* root = dynamic_cast<ui::Box*>(GetRoot())) {
      root->AttachBubbledEventHandler(ui::EventType::Click, [this](ui::EventArgs* args) {
        if (args->sender && args->sender->GetName() == L"btn_settings" && onSettings) onSettings();
        return true;
      });
    }
  }
};

// The floor of an opening: an empty dialog of the settings window's size.
class EmptyDialog : public ModalDialog {
 public:
  EmptyDialog() : ModalDialog("EmptyDialog", L"") {}

 protected:
  std::wstring GetSkinFileName() override {
    return LR"(<Window size="844,540" shadowattached="false"><VBox class="dialog"/></Window>)";
  }
};

template <typename W>
W* Open() {
  for (ui::Window* window : ui::GlobalManager::windows()) {
    if (auto* found = dynamic_cast<W*>(window)) return found;
  }
  return nullptr;
}

// From the click on the main window's settings button to the first present after it: nothing
// else changes on the screen meanwhile (the button is activated, not pressed), so that present is
// the new window's first frame.
template <typename W>
Figures MeasureOpening(base::MessageLoop& loop, MainStandIn* main, int rounds, double* first_ms) {
  auto* button = dynamic_cast<ui::Button*>(main->FindControlByName(L"btn_settings"));
  Clock::time_point clicked;
  std::uint64_t presents = 0;
  main->onSettings = [&] {
    clicked = Clock::now();
    presents = platform::GetPresentStats().presents;
    (new W)->ShowModal(main->GetHWND(), [](int) {});
  };
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    button->Activate();
    Pump(loop, [&] { return Open<W>() && platform::GetPresentStats().presents > presents; });
    Sync();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - clicked).count());
    // Closed and gone before the next round; the main window settles again.
    Open<W>()->Close(0);
    Pump(loop, [&] { return Open<W>() == nullptr; });
    Pump(loop, [&] {
      platform::Rect update;
      return !platform::GetUpdateRect(main->GetHWND(), &update);
    });
  }
  main->onSettings = nullptr;
  *first_ms = ms.front();
  return Summarise(std::move(ms));
}

struct ScrollFigures {
  Figures frame;
  int animations = 0;
  int frames = 0;
  int dropped = 0;
};

// Tab clicks (the tab list's selection, back and forth between the first and last page); each
// animation then runs frame by frame on the injected clock.
ScrollFigures MeasureTabScroll(SettingForm* form, int rounds) {
  std::int64_t now_us = 1'000'000;
  ui::TimerManager timers([&now_us] { return now_us; }, [](std::int64_t) {});
  auto* pages = dynamic_cast<ui::ListBox*>(form->FindControlByName(L"setting_pages"));
  auto* tabs = dynamic_cast<ui::ListBox*>(form->FindControlByName(L"setting_btns"));
  ScrollFigures out;
  if (!pages || !tabs || tabs->GetCount() < SettingForm::kPageCount) return out;
  pages->SetTimerManagerForTesting(&timers);
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const int tab = i % 2 == 0 ? SettingForm::kPageCount - 1 : 0;
    // The tab list's selection, as a click on the label makes it.
    tabs->SelectItem(tab, false, true);
    if (timers.PendingCount() == 0) continue;
    ++out.animations;
    int frames = 0;
    while (timers.PendingCount() > 0 && frames < kMaxFrames) {
      const int before = pages->GetScrollPos().y;
      now_us += kFrameUs;
      const auto start = Clock::now();
      timers.Poll();
      form->OnPaint();
      Sync();
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      ++frames;
      // A frame of a running animation that moved nothing was dropped.
      if (pages->GetScrollPos().y == before && timers.PendingCount() > 0) ++out.dropped;
    }
    out.frames += frames;
  }
  pages->SetTimerManagerForTesting(nullptr);
  out.frame = Summarise(std::move(ms));
  return out;
}

void PreDownloadPage(int rounds) {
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
  std::printf("pre-download page (headless 340 x 104, %d rounds):\n", rounds);
  Print("kMsgDownloadProgress (handler)", Measure(rounds, progress));
  Print("kMsgDownloadProgress (handler + repaint)", Measure(rounds, [&](int i) {
          progress(i);
          window.PaintAll();
        }));
  Print("kMsgAnimationTick (handler)", Measure(rounds, tick));
  Print("kMsgAnimationTick (handler + repaint)", Measure(rounds, [&](int i) {
          tick(i);
          window.PaintAll();
        }));
  std::printf("  goal: at most 0.3 ms each\n");
}

// The windows' part, run on the UI thread: timers, fades and closing work as in the
// launcher only on a registered framework thread, whose loop their wake-ups are posted to.
int RunWindows(base::MessageLoop& loop, const std::wstring& package, int rounds) {
  const int opens = std::max(10, rounds / 50);
  ui::RegisterBuiltinControls();
  ui::GlobalManager::Startup(package, nullptr, L"themes/default", L"en");
  ui::LanguageTable::Instance().LoadFromFile(package + L"lang/en.ini");

  auto* main = new MainStandIn;
  const platform::WindowHandle handle = main->Create(0, L"Launcher", 0xCE0000, 0, true, {});
  if (!handle) {
    std::fprintf(stderr, "the main window cannot be created\n");
    return 1;
  }
  main->ShowWindow(true, true);
  LauncherModel::Instance().SetMainWindow(handle);
  Pump(loop, [&] {
    platform::Rect update;
    return platform::IsWindowVisible(handle) && !platform::GetUpdateRect(handle, &update);
  });

  std::printf("settings window (844 x 540 on Xvfb, %d openings):\n", opens);
  double first_settings = 0;
  double first_empty = 0;
  Print("btn_settings click to first presented frame",
        MeasureOpening<SettingForm>(loop, main, opens, &first_settings));
  Print("floor: an empty dialog of that size, the same way",
        MeasureOpening<EmptyDialog>(loop, main, opens, &first_empty));
  // The process's first opening of each also reads and decodes their images and fonts.
  std::printf("  first opening in the process: settings %.1f ms, empty dialog %.1f ms\n",
              first_settings, first_empty);
  std::printf("  goal: at most 50 ms\n");

  (new SettingForm)->ShowModal(handle, [](int) {});
  SettingForm* form = Open<SettingForm>();
  // The fade-in ends before the frames are taken.
  Pump(loop, [] { return false; });
  const ScrollFigures scroll = MeasureTabScroll(form, std::max(10, rounds / 100));
  std::printf("tab click scroll animation (injected clock, %d ms a frame):\n",
              static_cast<int>(kFrameUs / 1000));
  Print("frame: animation step + paint + present", scroll.frame);
  const ui::UiRect client = form->GetClientRect();
  Print("floor: whole-window paint + present", Measure(100, [&](int) {
          form->InvalidateRect(client);
          form->OnPaint();
          Sync();
        }));
  std::printf("  %d animations, %d frames, %d dropped; goal: at most 4 ms a frame, none dropped\n",
              scroll.animations, scroll.frames, scroll.dropped);
  form->Close(0);
  Pump(loop, [] { return Open<SettingForm>() == nullptr; });
  LauncherModel::Instance().SetMainWindow(0);
  main->Close(0);
  Pump(loop, [&] { return ui::GlobalManager::FindWindow(handle) == nullptr; });

  PreDownloadPage(rounds);
  ui::GlobalManager::Shutdown();
  return 0;
}

// The launcher's UI thread: a framework thread of the UI loop type, registered as the main
// thread, running |body| once and then ending.
class BenchThread : public base::FrameworkThread {
 public:
  explicit BenchThread(std::function<void(base::MessageLoop&)> body)
      : FrameworkThread("ui"), body_(std::move(body)) {}
  ~BenchThread() override { Stop(); }

 protected:
  // The body runs the loop itself, before the thread's own run: a task may not run the loop
  // (the loop runs no tasks inside a task), and the outer run then only ends.
  void Init() override {
    base::ThreadRegistry::RegisterCurrentThread(kMainThreadId);
    base::MessageLoop* loop = message_loop();
    body_(*loop);
    loop->PostTask([loop] { loop->QuitWhenIdle(); });
  }
  void Cleanup() override { base::ThreadRegistry::UnregisterCurrentThread(); }

 private:
  std::function<void(base::MessageLoop&)> body_;
};

int Run(int argc, char** argv) {
  if (int status = testing_support::HandleHelp(argc, argv, kUsage); status >= 0) return status;
  const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
  platform_testing::PrivateXServer server;
  if (!server.Start(false, "1600x1000x24")) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  setenv("QM_DPI", "96", 1);
  // The settings window keeps its files beside the launcher: a folder of the benchmark's own.
  std::error_code error;
  const fs::path work =
      fs::temp_directory_path(error) / ("qm_predlc_bench_" + std::to_string(getpid()));
  fs::create_directories(work, error);
  const fs::path previous = fs::current_path(error);
  fs::current_path(work, error);
  if (error) {
    std::fprintf(stderr, "cannot work in %s: %s\n", work.c_str(), error.message().c_str());
    return 1;
  }
  const std::wstring package = fs::path(QM_PACKAGE_RESOURCES_DIR).wstring();
  int status = 0;
  platform::InstallUiMessageLoop();
  {
    BenchThread thread(
        [&](base::MessageLoop& loop) { status = RunWindows(loop, package, rounds); });
    thread.RunOnCallingThread(base::MessageLoopType::kUI);
  }
  fs::current_path(previous, error);
  fs::remove_all(work, error);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const bench_common::LoadAverageReport load;
  try {
    return Run(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "qm_predlc_bench: %s\n", failure.what());
    return 1;
  }
}
