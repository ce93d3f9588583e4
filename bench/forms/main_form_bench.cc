// The main window's speed as a player meets it:
//   1. exec of `launcher` to the main window's first frame, once the X server has it, with the
//      launcher's folder laid out as the package installs it (the game guard, the skin package
//      and the browser runtime's folder `cef/`, so the launcher starts its browser beside its
//      window), on an Xvfb of the benchmark's own that a connection of the benchmark keeps from
//      resetting between starts, with the gate pointed at a closed loopback port. The first run of
//      a fresh home (font install, fontconfig caches, the browser's new profile) is printed apart.
//      Goal: at most 150 ms.
//   2. a full repaint of the 1340 x 750 main window (main/skin.xml with its asset panels, from the
//      staged package) in English, Japanese, Thai and Arabic, in a headless window. Goal: at most
//      4 ms each.
//   3. the UI-thread time of one kMsgDownloadProgress on the download panel: what the main
//      window's handler does, then the repaint of the damage alone. Goal: at most 0.3 ms.
//
//   qm_main_form_bench [runs] [--smoke] [--launcher LAUNCHER] [--against OTHER_LAUNCHER]
//                      [--without-browser] [--other-without-browser]
//
// --launcher starts LAUNCHER instead of this build's (a stripped copy, say, as a package installs
// it).
// With --against, the starts of this build's launcher and of OTHER_LAUNCHER (an older build, say)
// take turns on the same server and home, so both medians share the machine's load of the minute.
// --without-browser leaves `cef/` out of the launcher's folder: no browser starts.
// --other-without-browser leaves it out of OTHER's folder only: with OTHER the same executable,
// the ratio is what the browser's start costs the first frame, in the same minutes.
//
// Prints median and 95th percentile. Run it from a Release build; --smoke runs each part a few
// times only (the CTest smoke run).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Launcher/forms/cef_dummy_control.h"
#include "Launcher/forms/tab_asset.h"
#include "Launcher/forms/tab_asset_check.h"
#include "Launcher/forms/tab_asset_download.h"
#include "Launcher/forms/tab_asset_setup.h"
#include "base/message_loop.h"
#include "base/strings/string_util.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "bench/common/figures.h"
#include "bench/common/machine_load.h"
#include "platform/display_dpi.h"
#include "platform/testing/private_x_server.h"
#include "platform/x11/x_connection.h"
#include "testing/bench_help.h"
#include "ui/controls/builtin_controls.h"
#include "ui/controls/tab_box.h"
#include "ui/core/global_manager.h"
#include "ui/core/skin_builder.h"
#include "ui/core/window.h"
#include "ui/render/render_context.h"
#include "ui/resource/language_table.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: qm_main_form_bench [runs] [--smoke] [--launcher LAUNCHER] [--against OTHER]\n"
    "                          [--without-browser] [--other-without-browser]\n"
    "  exec of launcher, installed with its browser runtime's folder, to the main window's first\n"
    "  frame as the X server has it, a full 1340 x 750 repaint of the main window in en, ja, th\n"
    "  and ar, and the UI-thread time of one download progress report (median and 95th\n"
    "  percentile). --launcher starts LAUNCHER instead of this build's; --against starts OTHER\n"
    "  in turn with it and prints both and their ratio; --without-browser leaves the browser\n"
    "  runtime's folder out (no browser starts); --other-without-browser leaves it out of\n"
    "  OTHER's folder only (OTHER the same executable: what the browser's start costs).\n";

// The launcher's log line once the X server has carried out its first present
// (Launcher/forms/main_form.cc).
constexpr char kFirstFrameLine[] = "the main window's first frame is presented";
constexpr int kStartTimeoutMs = 30000;

using bench_common::Figures;
using bench_common::Summarise;

void Print(const std::string& what, const Figures& f, const char* goal) {
  std::printf("%-46s median %8.3f ms   p95 %8.3f ms   goal %s\n", what.c_str(), f.median, f.p95,
              goal);
}

double Ms(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// --- 1. start-up ------------------------------------------------------------------------------

// One start, as the UI thread spent it up to its first frame: on a CPU, and ready but waiting for
// one (the machine's load: the kernel's schedstat of the main thread, read when the line comes).
struct Start {
  double ms = -1;  // exec to the log line; negative when the line never came
  double onCpuMs = 0;
  double waitingMs = 0;
};

// The main thread's time on a CPU and waiting in the run queue so far, in ms; false when gone.
bool ReadSchedStat(pid_t pid, double* onCpuMs, double* waitingMs) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long onCpuNs = 0;
  unsigned long long waitingNs = 0;
  if (!(stat >> onCpuNs >> waitingNs)) return false;
  *onCpuMs = static_cast<double>(onCpuNs) / 1e6;
  *waitingMs = static_cast<double>(waitingNs) / 1e6;
  return true;
}

// One start: fork + exec to the log line; then SIGTERM and reaping.
Start StartOnce(const fs::path& launcher, const fs::path& home, const std::string& display) {
  Start result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    // A group of its own: the browser it starts goes with it.
    setpgid(0, 0);
    dup2(fds[1], STDERR_FILENO);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("QM_LOG_LEVEL", "info", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    execl(launcher.c_str(), launcher.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (child < 0) {
    close(fds[0]);
    return result;
  }
  std::string pending;
  char buffer[4096];
  while (result.ms < 0 && Ms(start) < kStartTimeoutMs) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    if (pending.find(kFirstFrameLine) != std::string::npos) {
      result.ms = Ms(start);
      ReadSchedStat(child, &result.onCpuMs, &result.waitingMs);
    }
    if (pending.size() > (1u << 16)) pending.erase(0, pending.size() - 256);
  }
  kill(child, SIGTERM);
  // Drain the log so the launcher never blocks on a full pipe while it shuts down.
  const auto stop = Clock::now();
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 50) > 0 && read(fds[0], buffer, sizeof buffer) <= 0) {
      // End of the log: the launcher is going; wait for it below.
    }
    if (Ms(stop) > kStartTimeoutMs) kill(child, SIGKILL);
  }
  // Whatever of its browser outlived it, so the next start finds the machine as this one did.
  killpg(child, SIGKILL);
  close(fds[0]);
  return result;
}

// A launcher's own folder as the package installs it (packaging/CMakeLists.txt): the executable,
// the game guard, the skin package and, `withBrowser`, the browser runtime's folder; and the
// player's settings.
fs::path MakeAppFolder(const fs::path& folder, const fs::path& launcher, bool withBrowser) {
  fs::create_directories(folder / "save");
  if (withBrowser) fs::create_directories(folder / "cef");
  fs::copy_file(launcher, folder / "launcher");
  fs::copy_file(QM_GAME_GUARD_BINARY, folder / "qm-game-guard");
  fs::copy_file(QM_RESOURCES_ZIP, folder / "resources.zip");
  // Port 9 on loopback: refused at once, so no request leaves the machine or waits.
  std::ofstream(folder / "save" / "setting.json")
      << "{\"GateURLs\": [\"https://127.0.0.1:9/\"], \"TrackURL\": \"https://127.0.0.1:9/t\"}\n";
  return folder / "launcher";
}

// The starts of one launcher that reached their first frame.
struct Starts {
  std::vector<double> ms;
  std::vector<double> onCpuMs;
  std::vector<double> waitingMs;

  void Add(const Start& start) {
    if (start.ms < 0) return;
    ms.push_back(start.ms);
    onCpuMs.push_back(start.onCpuMs);
    waitingMs.push_back(start.waitingMs);
  }
  void Print(const std::string& who) const {
    ::Print(who + " (" + std::to_string(ms.size()) + " runs)", Summarise(ms), "<= 150 ms");
    ::Print("  its UI thread on a CPU", Summarise(onCpuMs), "");
    ::Print("  its UI thread waiting for a CPU (load)", Summarise(waitingMs), "");
  }
};

bool MeasureStartup(int runs, const char* launcher, const char* against, bool withBrowser,
                    bool otherWithBrowser) {
  const fs::path work =
      fs::temp_directory_path() / ("qm_main_form_bench_" + std::to_string(getpid()));
  const fs::path home = work / "home";
  fs::create_directories(home);
  const fs::path ours = MakeAppFolder(work / "app", fs::path(launcher), withBrowser);
  const fs::path other =
      against ? MakeAppFolder(work / "other", fs::path(against), otherWithBrowser) : fs::path();
  platform_testing::PrivateXServer xserver;
  if (!xserver.Start(false, "1920x1080x24")) {
    std::fprintf(stderr, "Xvfb did not start\n");
    fs::remove_all(work);
    return false;
  }
  // A player's desktop always has other clients (its window manager, a panel), so its X server
  // never resets. This one would, each time its last client left: at every launcher's exit it
  // compiled its keyboard map again, cleared its screen and made its atoms again, and the next
  // launcher's connection was answered only after that (130-200 ms of the server's CPU at a load
  // of 20). The first start came before any reset and so looked faster than the rest. Held until
  // Stop.
  platform::x11::XConnection::CloseForCurrentThread();  // one opened before DISPLAY pointed here
  if (!platform::x11::XConnection::ForCurrentThread()) {
    std::fprintf(stderr, "cannot connect to the benchmark's Xvfb\n");
    xserver.Stop();
    fs::remove_all(work);
    return false;
  }
  const Start cold = StartOnce(ours, home, xserver.display());
  Starts warm;
  Starts otherWarm;
  for (int i = 0; i < runs; ++i) {
    // Taking turns, the other first every second round, so neither always follows the other.
    const bool otherFirst = against && i % 2 == 1;
    if (otherFirst) otherWarm.Add(StartOnce(other, home, xserver.display()));
    warm.Add(StartOnce(ours, home, xserver.display()));
    if (against && !otherFirst) otherWarm.Add(StartOnce(other, home, xserver.display()));
  }
  xserver.Stop();
  fs::remove_all(work);
  if (cold.ms < 0 || warm.ms.empty() || (against && otherWarm.ms.empty())) {
    std::fprintf(stderr, "the launcher never presented its first frame\n");
    return false;
  }
  auto folder = [](bool browser) {
    return browser ? "with cef/ (the launcher starts its browser)" : "without cef/ (no browser)";
  };
  std::printf("launcher folder as installed, %s\n", folder(withBrowser));
  if (against) std::printf("the other launcher's folder %s\n", folder(otherWithBrowser));
  std::printf("%-46s %8.1f ms\n", "start to first frame, first run (fresh home)", cold.ms);
  warm.Print("start to first frame");
  if (against) {
    otherWarm.Print("the other launcher, in turn");
    std::printf(
        "this launcher / the other (medians): %.2f x exec to first frame, %.2f x on a CPU\n",
        Summarise(warm.ms).median / Summarise(otherWarm.ms).median,
        Summarise(warm.onCpuMs).median / Summarise(otherWarm.onCpuMs).median);
  }
  return true;
}

// --- 2 and 3. painting --------------------------------------------------------------------------

ui::Control* CreateCustom(const std::wstring& className) {
  return className == L"CefControl" ? new MainComponents::CefDummyControl : nullptr;
}

bool MeasurePainting(int rounds) {
  base::MessageLoop loop;  // the headless window posts its messages here
  ui::RegisterBuiltinControls();
  ui::GlobalManager::Startup(Utf8ToWide(QM_PACKAGE_RESOURCES_DIR), nullptr, L"themes/default",
                             L"en");
  bool ok = false;
  {
    ui::Window window;
    window.CreateHeadless(1, 1);
    window.SetResourcePath(L"main");
    ui::SkinBuilder builder;
    std::unique_ptr<ui::Control> root = builder.Create(L"main/skin.xml", &CreateCustom, &window);
    auto* tabs =
        root ? dynamic_cast<ui::TabBox*>(window.FindControlByName(L"tab_assets")) : nullptr;
    if (!tabs) {
      std::fprintf(stderr, "main/skin.xml cannot be built (or has no tab_assets)\n");
    } else {
      window.native()->SetWindowRect({0, 0, 1340, 750});
      window.SetRoot(root.release());
      // The asset panels as the main window fills them; the download panel shown.
      auto* download = new MainComponents::TabAssetDownload;
      const struct {
        MainComponents::TabAsset* panel;
        const wchar_t* skin;
      } pages[] = {{new MainComponents::TabAsset, L"main/tab_asset_none.xml"},
                   {new MainComponents::TabAssetSetup, L"main/tab_asset_setup.xml"},
                   {download, L"main/tab_asset_download.xml"},
                   {new MainComponents::TabAssetCheck, L"main/tab_asset_check.xml"}};
      int index = 0;
      for (const auto& page : pages) {
        ui::GlobalManager::FillBoxFromXml(page.panel, page.skin, nullptr);
        tabs->AddAt(page.panel, index++);
        page.panel->InitPanel();
      }
      window.RegisterControlNames(tabs);
      tabs->SelectItem(2);
      constexpr std::int64_t kTotal = 3489660928;  // 3.25 GiB
      download->total = kTotal;
      download->done = kTotal / 3;
      download->speed = 12.5 * 1024 * 1024;
      download->secondsLeft = 4000;
      download->ShowProgress();
      download->ShowSpeed();
      download->ShowTimeLeft();
      window.PaintAll();
      if (ui::IRenderContext* rc = window.GetRenderContext()) {
        std::printf("main window painted at %d x %d\n", rc->GetWidth(), rc->GetHeight());
      }

      for (const wchar_t* language : {L"en", L"ja", L"th", L"ar"}) {
        ui::GlobalManager::SetLanguage(language);
        ui::LoadLanguageFile(ui::LanguageTable::Instance(), ui::GlobalManager::resourceZip(),
                             ui::GlobalManager::resourceBase, language);
        window.PaintAll();  // the new texts laid out once before timing
        std::vector<double> ms;
        for (int i = 0; i < rounds; ++i) {
          const auto start = Clock::now();
          window.PaintAll();
          ms.push_back(Ms(start));
        }
        Print("full repaint 1340 x 750, " + WideToUtf8(language), Summarise(ms), "<= 4 ms");
      }

      // One progress report as MainForm::OnDownloadProgress handles it, then the damage alone.
      ui::GlobalManager::SetLanguage(L"en");
      ui::LoadLanguageFile(ui::LanguageTable::Instance(), ui::GlobalManager::resourceZip(),
                           ui::GlobalManager::resourceBase, L"en");
      window.PaintAll();
      std::vector<double> ms;
      for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        const std::int64_t done = kTotal / rounds * i;
        download->total = kTotal;
        download->done = done;
        download->ShowProgress();
        download->SetProgressValue(static_cast<double>(done) * 100 / static_cast<double>(kTotal));
        window.OnPaint();
        ms.push_back(Ms(start));
      }
      Print("kMsgDownloadProgress + its damage repaint", Summarise(ms), "<= 0.3 ms");
      ok = true;
    }
  }
  ui::GlobalManager::Shutdown();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  const char* launcher = QM_LAUNCHER_BINARY;
  const char* against = nullptr;
  bool withBrowser = true;
  bool otherWithBrowser = true;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      smoke = true;
    } else if (std::strcmp(argv[i], "--launcher") == 0 && i + 1 < argc) {
      launcher = argv[++i];
    } else if (std::strcmp(argv[i], "--against") == 0 && i + 1 < argc) {
      against = argv[++i];
    } else if (std::strcmp(argv[i], "--without-browser") == 0) {
      withBrowser = false;
      otherWithBrowser = false;
    } else if (std::strcmp(argv[i], "--other-without-browser") == 0) {
      otherWithBrowser = false;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (int status = testing_support::HandleHelp(static_cast<int>(args.size()), args.data(), kUsage);
      status >= 0)
    return status;
  const bench_common::LoadAverageReport load;
  const int runs = smoke ? 2 : (args.size() > 1 ? std::max(3, std::atoi(args[1])) : 20);
  const int rounds = smoke ? 5 : 500;
  // Figures do not depend on the desktop's scale.
  if (!std::getenv("QM_DPI")) setenv("QM_DPI", std::to_string(platform::kDefaultDpi).c_str(), 1);
  base::SetThreadRoleForTesting(kMainThreadId);
  const bool painted = MeasurePainting(rounds);
  const bool started = MeasureStartup(runs, launcher, against, withBrowser, otherWithBrowser);
  return painted && started ? 0 : 1;
}
