// The launcher's memory as a player's machine holds it: the real `launcher` executable in its
// installed layout (the program, the game guard, the skin package and the browser runtime's
// folder), started against the demo's local servers on an X server of its own, resting on its main
// window with the demo's news page in its page area. Beside it, the peer: the headless shell alone,
// started with the switches the launcher gave its own browser, on the same page at the page
// area's size. After both have idled, the PSS of each process tree is read at the same moment
// (PSS splits a shared page among all that map it, so trees read minutes apart are not
// comparable on a machine where other browsers come and go). Then the window is used as a player
// uses it (the pointer over its buttons and the page, the settings window opened, two tabs
// clicked, the window closed, ten times over: what a closed window leaves must not add up) and
// both are read again, at once and after the same rest. Run with --help for usage.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Launcher/game/launcher_messages.h"
#include "base/files/file_io.h"
#include "bench/common/machine_load.h"
#include "bench/common/process_tree.h"
#include "platform/testing/private_x_server.h"
#include "platform/testing/window_snapshot.h"
#include "platform/testing/x_test_input.h"
#include "platform/window_messages.h"
#include "testing/bench_help.h"
#include "testing/spawn_in_group.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kUsage[] =
    "usage: qm_launcher_memory_bench [IDLE_SECONDS] [--launcher LAUNCHER] [--openings N]\n"
    "                                [--shot PNG] [--smoke]\n"
    "  PSS of the launcher's process tree (the launcher and its browser's renderer, GPU, network\n"
    "  and zygote processes) with the launcher installed as a package lays it out, on its main\n"
    "  window with the demo's news page, against the headless shell alone with the launcher's\n"
    "  switches on the same page at the page area's size, both idle IDLE_SECONDS (default 60)\n"
    "  after the page showed and read at the same moment; then what the launcher's own process\n"
    "  holds, by kind of mapping. Then the window is used (the pointer over its buttons and the\n"
    "  page; the settings window opened, two tabs clicked, the window closed, N times, default\n"
    "  10) and both trees are read again 3 s after that use and after IDLE_SECONDS more.\n"
    "  --launcher runs LAUNCHER (an older build, a stripped copy)\n"
    "  instead of this build's, with this build's skin package and game guard beside it. --shot\n"
    "  keeps the main window's own drawable as PNG. --smoke idles 1 s and opens the settings\n"
    "  once (the CTest smoke run).\n"
    "  QM_BENCH_LAUNCHER_WRAP names a command to run the launcher under (heaptrack, say, to\n"
    "  attribute its memory; the figures then hold the wrapper's too).\n";

// The page area of the demo's main window (main/skin.xml: the 1340 x 750 window less the
// webview's margins), the size the launcher's browser renders the page at.
constexpr int kPageAreaWidth = 1260;
constexpr int kPageAreaHeight = 376;
constexpr char kScreen[] = "1920x1080x24";
constexpr int kDefaultIdleSeconds = 60;
// How often the scripted use opens and closes the settings window: each opening must leave
// nothing behind once closed, which one opening alone does not show.
constexpr int kDefaultOpenings = 10;
// The reading right after the window was used: as a player leaves it after a look.
constexpr auto kAfterUse = std::chrono::seconds(3);
// Where the scripted use points, in the main window (main/skin.xml at 96 DPI): the caption's
// settings, minimise and close buttons, the main button, and the page area; in the settings
// window (setting/skin.xml): its second and third tabs and its close button.
struct Spot {
  int x, y;
};
constexpr Spot kSettingsButton{1259, 15};
constexpr Spot kHovered[] = {{1289, 15}, {1319, 15},  {1150, 674}, {300, 250},
                             {670, 350}, {1100, 450}, {1259, 15}};
constexpr Spot kSettingsTabs[] = {{120, 124}, {120, 168}};
constexpr Spot kSettingsClose{815, 29};
constexpr auto kBetweenMoves = std::chrono::milliseconds(300);
constexpr auto kPatience = std::chrono::seconds(90);

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename Condition>
bool WaitFor(Condition done, std::chrono::seconds limit = kPatience) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::string ReadText(const fs::path& path) {
  std::string text;
  base::ReadFileToString(path.string(), text);
  return text;
}

// This process's environment with `extra` in front (the first of a name wins).
std::vector<std::string> Environment(std::vector<std::string> extra) {
  for (char** entry = environ; *entry; ++entry) extra.emplace_back(*entry);
  return extra;
}

using testing_support::SpawnInGroup;

// Runs `args` to its end; whether it exited with 0.
bool Run(const std::vector<std::string>& args, const fs::path& log) {
  const pid_t pid = SpawnInGroup(args, Environment({}), log);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Asks the group `pid` leads to end and waits for its leader; then ends what is left of the group.
// The children that came to this program as their subreaper are reaped as well.
void StopGroup(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      killpg(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  killpg(pid, SIGKILL);
  while (waitpid(-pid, &status, 0) > 0) {
  }
}

// The value of "KEY": "..." after `from` in a one-line JSON description; empty when absent.
std::string JsonText(const std::string& json, const std::string& key, size_t from = 0) {
  const std::string quoted = "\"" + key + "\": \"";
  const size_t at = json.find(quoted, from);
  if (at == std::string::npos) return {};
  const size_t begin = at + quoted.size();
  const size_t end = json.find('"', begin);
  return end == std::string::npos ? std::string() : json.substr(begin, end - begin);
}

// A process's arguments. The browser rewrites its processes' titles into one argument, spaces
// between the switches: that one is split at the spaces (none of the paths this program makes
// holds one).
std::vector<std::string> CommandLineOf(pid_t pid) {
  const std::string raw = ReadText("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t end = raw.find('\0'); end != std::string::npos; end = raw.find('\0', start)) {
    words.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  if (words.size() == 1 && words[0].find(" --") != std::string::npos) {
    const std::string title = words[0];
    words.clear();
    for (size_t at = 0; at < title.size();) {
      const size_t end = std::min(title.find(' ', at), title.size());
      if (end > at) words.push_back(title.substr(at, end - at));
      at = end + 1;
    }
  }
  return words;
}

bool Has(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The browser the launcher started: its child that speaks DevTools over the pipe; -1 for none.
pid_t LaunchersBrowser(pid_t launcher) {
  for (pid_t pid : bench_common::ProcessTree(launcher)) {
    if (pid != launcher && Has(CommandLineOf(pid), "--remote-debugging-pipe")) return pid;
  }
  return -1;
}

// The kind of a browser's process: its --type= switch ("browser" without one).
std::string KindOf(pid_t pid, pid_t launcher) {
  if (pid == launcher) return "launcher";
  for (const std::string& word : CommandLineOf(pid)) {
    // The browser writes its children's switches into one argument, spaces between them.
    const size_t type = word.find("--type=");
    if (type != std::string::npos) {
      const size_t end = word.find(' ', type);
      return word.substr(type + 7, end == std::string::npos ? end : end - type - 7);
    }
  }
  return "browser";
}

// The pages only `pid` maps, in kB (smaps_rollup's private clean and dirty): unlike PSS, they do
// not move with what else on the machine maps the same libraries, so runs minutes apart compare.
long PrivateKb(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  long kb = 0;
  while (std::getline(rollup, line)) {
    if (line.rfind("Private_Clean:", 0) == 0) kb += std::atol(line.c_str() + 14);
    if (line.rfind("Private_Dirty:", 0) == 0) kb += std::atol(line.c_str() + 14);
  }
  return kb;
}

struct TreeFigures {
  long pss_kb = 0;
  long private_kb = 0;
  long launcher_kb = 0;
  long launcher_private_kb = 0;
  std::string processes;  // "kind PSS, ..." in MiB
};

TreeFigures ReadTree(pid_t root, pid_t launcher) {
  TreeFigures figures;
  for (pid_t pid : bench_common::ProcessTree(root)) {
    const long kb = bench_common::PssKb(pid);
    if (kb == 0) continue;  // ended meanwhile, or a thread of nothing
    const long private_kb = PrivateKb(pid);
    figures.pss_kb += kb;
    figures.private_kb += private_kb;
    if (pid == launcher) {
      figures.launcher_kb = kb;
      figures.launcher_private_kb = private_kb;
    }
    char figure[128];
    std::snprintf(figure, sizeof figure, "%s%s %.1f", figures.processes.empty() ? "" : ", ",
                  KindOf(pid, launcher).c_str(), static_cast<double>(kb) / 1024.0);
    figures.processes += figure;
  }
  return figures;
}

// What one process's mappings hold, by kind: PSS in kB, and of it the pages only it has written.
struct Holding {
  long pss_kb = 0;
  long private_dirty_kb = 0;
};

std::string KindOfMapping(const std::string& name, const std::string& executable) {
  auto ends = [&name](const char* suffix) {
    const size_t n = std::strlen(suffix);
    return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
  };
  if (name.empty()) return "anonymous (heap arenas, thread stacks, pixel buffers)";
  if (name == "[heap]") return "main heap (brk)";
  if (name == "[stack]") return "main thread's stack";
  if (name.rfind("/SYSV", 0) == 0) return "shared memory segments (the present buffer)";
  if (name == executable || name == executable + " (deleted)") return "the launcher executable";
  if (ends(".ttf") || ends(".otf") || ends(".ttc") || ends(".pcf") || ends(".pcf.gz")) {
    return "font files";
  }
  if (name.find("fontconfig") != std::string::npos) return "fontconfig caches";
  if (name.find(".so") != std::string::npos) return "shared libraries";
  if (name[0] == '[') return "kernel ([vdso], [vvar])";
  return "other files (" + fs::path(name).filename().string() + ")";
}

std::map<std::string, Holding> WhatItHolds(pid_t pid) {
  std::map<std::string, Holding> kinds;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::error_code unreadable;
  const std::string executable =
      fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", unreadable).string();
  std::string line;
  std::string kind;
  while (std::getline(smaps, line)) {
    // A mapping's header: "start-end perms offset dev inode [name]"; its fields follow, "Key: n
    // kB".
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        line.find('-') < line.find(' ')) {
      size_t at = 0;
      for (int field = 0; field < 5 && at != std::string::npos; ++field) {
        at = line.find(' ', at);
        if (at != std::string::npos) at = line.find_first_not_of(' ', at);
      }
      kind = KindOfMapping(at == std::string::npos ? std::string() : line.substr(at), executable);
      continue;
    }
    if (line.rfind("Pss:", 0) == 0) kinds[kind].pss_kb += std::atol(line.c_str() + 4);
    if (line.rfind("Private_Dirty:", 0) == 0) {
      kinds[kind].private_dirty_kb += std::atol(line.c_str() + 14);
    }
  }
  return kinds;
}

void PrintHoldings(pid_t launcher) {
  std::vector<std::pair<std::string, Holding>> kinds;
  for (const auto& entry : WhatItHolds(launcher)) kinds.emplace_back(entry);
  std::sort(kinds.begin(), kinds.end(),
            [](const auto& a, const auto& b) { return a.second.pss_kb > b.second.pss_kb; });
  std::printf(
      "  the launcher's own process, by kind of mapping (PSS / of it written by it alone, MiB):\n");
  for (const auto& [kind, holding] : kinds) {
    if (holding.pss_kb < 64) continue;
    std::printf("    %6.1f / %5.1f  %s\n", static_cast<double>(holding.pss_kb) / 1024.0,
                static_cast<double>(holding.private_dirty_kb) / 1024.0, kind.c_str());
  }
}

// Whether the picture shows the demo's news page: its feature picture has a sun in the accent
// colour, which the launcher's own art does not.
bool ShowsThePage(const platform_testing::WindowSnapshot& shot) {
  using S = platform_testing::WindowSnapshot;
  int sun = 0;
  for (int y = 0; y < shot.height; y += 2) {
    for (int x = 0; x < shot.width; x += 2) {
      const std::uint32_t p = shot.At(x, y);
      if (S::Red(p) > 200 && S::Green(p) > 130 && S::Green(p) < 200 && S::Blue(p) < 110) ++sun;
    }
  }
  return sun > 200;
}

// Both trees read together (one right after the other) and printed; false when the peer is gone.
// The heap trims the launcher's log records (Launcher/app/idle_heap_trim.cc, on its UI thread):
// when, in seconds since its start, and what each cost the UI thread.
void PrintHeapTrims(const fs::path& log, double usedAt) {
  const std::string text = ReadText(log);
  constexpr char kTrimLine[] = "the heap freed since the last work was handed back (";
  std::string when;
  int count = 0;
  for (size_t at = text.find(kTrimLine); at != std::string::npos;
       at = text.find(kTrimLine, at + 1)) {
    const size_t line = text.rfind('\n', at);
    const size_t open = line == std::string::npos ? 0 : line + 1;
    if (text[open] != '[') continue;
    // "(N us" and, where the launcher tells it, ", M us of CPU)".
    const char* figures = text.c_str() + at + std::strlen(kTrimLine);
    char* end = nullptr;
    const long long wall = std::strtoll(figures, &end, 10);
    const long long cpu = std::strncmp(end, " us, ", 5) == 0 ? std::atoll(end + 5) : -1;
    char trim[96];
    if (cpu >= 0) {
      std::snprintf(trim, sizeof(trim), "%s%.1f s (%lld us, CPU %lld us)", count ? ", " : "",
                    std::strtod(text.c_str() + open + 1, nullptr), wall, cpu);
    } else {
      std::snprintf(trim, sizeof(trim), "%s%.1f s (%lld us)", count ? ", " : "",
                    std::strtod(text.c_str() + open + 1, nullptr), wall);
    }
    when += trim;
    ++count;
  }
  std::printf(
      "  the launcher's heap trims (its log, from its start, each one's time on its UI thread): "
      "%d: %s; the use ended at %.1f s\n",
      count, when.c_str(), usedAt);
}

bool ReadBoth(const std::string& when, pid_t launcher, pid_t peer_root) {
  const TreeFigures ours = ReadTree(launcher, launcher);
  const TreeFigures peer = ReadTree(peer_root, -1);
  int status = 0;
  const bool peer_ran = peer_root > 0 && waitpid(peer_root, &status, WNOHANG) == 0;
  std::printf("  %s\n", when.c_str());
  std::printf("    launcher and its browser, PSS: %.1f MiB (the launcher %.1f MiB)\n",
              static_cast<double>(ours.pss_kb) / 1024.0,
              static_cast<double>(ours.launcher_kb) / 1024.0);
  std::printf("      private to them: %.1f MiB (to the launcher %.1f MiB)\n",
              static_cast<double>(ours.private_kb) / 1024.0,
              static_cast<double>(ours.launcher_private_kb) / 1024.0);
  std::printf("      per process (MiB): %s\n", ours.processes.c_str());
  if (!peer_ran || peer.pss_kb == 0) {
    std::printf("    peer, the headless shell alone: did not run\n");
    return false;
  }
  std::printf(
      "    peer, the headless shell alone with the launcher's switches, the same page at the "
      "same size, read at the same moment, PSS: %.1f MiB\n",
      static_cast<double>(peer.pss_kb) / 1024.0);
  std::printf("      per process (MiB): %s\n", peer.processes.c_str());
  std::printf("      private to it: %.1f MiB\n", static_cast<double>(peer.private_kb) / 1024.0);
  std::printf("    ratio, ours / peer: %.2f x (goal <= 1.3 x); of what is private: %.2f x\n",
              static_cast<double>(ours.pss_kb) / static_cast<double>(peer.pss_kb),
              peer.private_kb > 0
                  ? static_cast<double>(ours.private_kb) / static_cast<double>(peer.private_kb)
                  : 0.0);
  std::fflush(stdout);
  return true;
}

// A visible top-level window other than `main` of the given size; 0 when there is none.
platform::WindowHandle OtherWindowOfSize(platform::WindowHandle main, int width, int height) {
  for (const platform::WindowHandle window : platform::ListTopLevelWindows()) {
    platform_testing::XTestInput::Area area{};
    if (window != main && platform::IsWindowVisible(window) &&
        platform_testing::XTestInput::WindowArea(window, &area) && area.width == width &&
        area.height == height) {
      return window;
    }
  }
  return 0;
}

// The window used as a player uses it: the pointer over the main window's buttons and page, then
// `openings` times the settings window opened, two of its tabs clicked, and closed. False when
// the settings window did not open or close.
bool UseTheWindow(platform::WindowHandle main, int openings) {
  using platform_testing::XTestInput;
  XTestInput::Area at{};
  if (!XTestInput::Available() || !XTestInput::WindowArea(main, &at)) return false;
  const auto pointAt = [](const XTestInput::Area& origin, Spot spot) {
    XTestInput::MoveTo(origin.x + spot.x, origin.y + spot.y);
    std::this_thread::sleep_for(kBetweenMoves);
  };
  for (const Spot& spot : kHovered) pointAt(at, spot);
  constexpr int kSettingsWidth = 844;
  constexpr int kSettingsHeight = 540;
  bool closed = true;
  for (int opening = 0; opening < openings && closed; ++opening) {
    pointAt(at, kSettingsButton);
    XTestInput::Click(1);
    platform::WindowHandle settings = 0;
    if (!WaitFor([&] {
          settings = OtherWindowOfSize(main, kSettingsWidth, kSettingsHeight);
          return settings != 0;
        })) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    XTestInput::Area settingsAt{};
    if (!XTestInput::WindowArea(settings, &settingsAt)) return false;
    for (const Spot& tab : kSettingsTabs) {
      pointAt(settingsAt, tab);
      XTestInput::Click(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    pointAt(settingsAt, kSettingsClose);
    XTestInput::Click(1);
    closed = WaitFor([&] { return OtherWindowOfSize(main, kSettingsWidth, kSettingsHeight) == 0; });
  }
  // The pointer leaves the launcher's windows, as a player's goes elsewhere.
  XTestInput::MoveTo(at.x + at.width + 10, at.y + at.height + 10);
  return closed;
}

platform::WindowHandle MainWindow() {
  const std::vector<platform::WindowHandle> windows =
      platform::FindWindowsWithOwnProp(kLauncherWindowProperty);
  return windows.empty() ? 0 : windows.front();
}

// The peer: the headless shell alone, with the switches the launcher gave its browser (the
// DevTools pipe aside: nobody drives it), a profile of its own, at the page area's size on `url`.
pid_t StartPeer(const std::vector<std::string>& launchers_browser, const fs::path& work,
                const std::string& url, const std::vector<std::string>& variables) {
  std::vector<std::string> line;
  for (const std::string& word : launchers_browser) {
    if (word == "--remote-debugging-pipe" || word.rfind("--user-data-dir=", 0) == 0) continue;
    line.push_back(word);
  }
  line.push_back("--user-data-dir=" + (work / "peer-profile").string());
  line.push_back("--window-size=" + std::to_string(kPageAreaWidth) + "," +
                 std::to_string(kPageAreaHeight));
  line.push_back(url);
  return SpawnInGroup(line, variables, work / "peer.log");
}

struct Setup {
  fs::path work;
  pid_t servers = -1;
  pid_t launcher = -1;
  pid_t peer = -1;
  ~Setup() {
    StopGroup(peer);
    StopGroup(launcher);
    StopGroup(servers);
  }
};

int Measure(const fs::path& launcher_binary, int idle_seconds, int openings,
            const std::string& shot_path) {
  testing_support::ScopedTempDir temp;
  Setup setup;
  setup.work = temp.path();
  const fs::path& work = setup.work;
  const fs::path home = work / "home";
  const fs::path runtime = work / "runtime";
  const fs::path app = work / "app";
  fs::create_directories(home);
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);

  // The launcher's folder as the package installs it (packaging/CMakeLists.txt).
  fs::create_directories(app / "cef");
  fs::copy_file(launcher_binary, app / "launcher");
  fs::copy_file(QM_GAME_GUARD_BINARY, app / "qm-game-guard");
  fs::copy_file(QM_RESOURCES_ZIP, app / "resources.zip");

  // The demo's gate, content and page servers; the gate names the news page.
  const std::string scripts = std::string(QM_SOURCE_DIR) + "/scripts/lib/";
  const fs::path content = work / "content";
  if (!Run({scripts + "make-demo-root.py", content.string()}, work / "content.log")) {
    std::fprintf(stderr, "the demo's content could not be made:\n%s",
                 ReadText(work / "content.log").c_str());
    return 1;
  }
  const fs::path servers = work / "servers";
  fs::create_directories(servers);
  const fs::path ready = servers / "ready.json";
  setup.servers = SpawnInGroup({"/bin/sh", "-c", "exec \"$0\" \"$1\" \"$2\" >\"$3\"",
                                std::string(QM_SOURCE_DIR) + "/testing/servers/serve-demo",
                                content.string(), servers.string(), ready.string()},
                               Environment({}), work / "servers.log");
  std::string description;
  if (!WaitFor([&] {
        description = ReadText(ready);
        return description.find('\n') != std::string::npos;
      })) {
    std::fprintf(stderr, "the demo servers did not start:\n%s",
                 ReadText(work / "servers.log").c_str());
    return 1;
  }
  description.pop_back();
  if (!Run({scripts + "write-demo-gate.py", description, content.string(), (app / "save").string(),
            "game"},
           work / "gate.log")) {
    std::fprintf(stderr, "the gate's reply could not be written:\n%s",
                 ReadText(work / "gate.log").c_str());
    return 1;
  }
  const std::string ca = JsonText(description, "ca");
  const std::string page = JsonText(description, "url", description.find("\"page\""));
  if (ca.empty() || page.empty()) {
    std::fprintf(stderr, "the servers' description names no CA or page: %s\n", description.c_str());
    return 1;
  }
  // What the launcher loads: the gate's address with the player's language.
  const std::string url = page + "index.html?from=launcher&lang=en";

  platform_testing::PrivateXServer xserver;
  if (!xserver.Start(false, kScreen)) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  // A player's X server has other clients and never resets; this connection keeps it so.
  platform::x11::XConnection::CloseForCurrentThread();
  if (!platform::x11::XConnection::ForCurrentThread()) {
    std::fprintf(stderr, "cannot connect to the benchmark's Xvfb\n");
    return 1;
  }
  const std::vector<std::string> variables = Environment(
      {"DISPLAY=" + xserver.display(), "HOME=" + home.string(),
       "XDG_RUNTIME_DIR=" + runtime.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
       "XDG_CACHE_HOME=" + (home / ".cache").string(),
       "XDG_DATA_HOME=" + (home / ".local/share").string(), "QM_EXTRA_CA_FILE=" + ca, "QM_DPI=96",
       "DBUS_SESSION_BUS_ADDRESS=disabled:"});

  const auto started = Clock::now();
  std::vector<std::string> command;
  // For attributing its memory (heaptrack, say): the wrapper's own memory then counts too.
  if (const char* wrap = std::getenv("QM_BENCH_LAUNCHER_WRAP")) {
    for (const char* at = wrap; *at;) {
      const char* end = std::strchr(at, ' ');
      if (!end) end = at + std::strlen(at);
      if (end > at) command.emplace_back(at, end);
      at = *end ? end + 1 : end;
    }
  }
  command.push_back((app / "launcher").string());
  setup.launcher = SpawnInGroup(command, variables, work / "launcher.log");
  platform::WindowHandle window = 0;
  platform_testing::WindowSnapshot shot;
  if (setup.launcher <= 0 || !WaitFor([&] {
        window = MainWindow();
        // An unmapped window has no pixels to read (the server answers with an error).
        return window && platform::IsWindowVisible(window) &&
               platform_testing::CaptureWindow(window, &shot) && ShowsThePage(shot);
      })) {
    std::fprintf(stderr, "the launcher's main window never showed the news page; its log:\n%s",
                 ReadText(work / "launcher.log").c_str());
    return 1;
  }
  const double page_seconds = SecondsSince(started);
  const pid_t browser = LaunchersBrowser(setup.launcher);
  if (browser <= 0) {
    std::fprintf(stderr, "the launcher runs no browser\n");
    return 1;
  }
  setup.peer = StartPeer(CommandLineOf(browser), work, url, variables);
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));

  std::printf(
      "memory, the installed launcher on its main window with %s (page area %dx%d), "
      "the page showed %.1f s after exec\n",
      url.c_str(), kPageAreaWidth, kPageAreaHeight, page_seconds);
  if (!ReadBoth("idle " + std::to_string(idle_seconds) + " s after the page showed", setup.launcher,
                setup.peer)) {
    std::printf("  the peer's output:\n%s", ReadText(work / "peer.log").c_str());
    return 1;
  }
  PrintHoldings(setup.launcher);
  std::fflush(stdout);
  // Used, then left alone.
  if (!UseTheWindow(window, openings)) {
    std::printf("  the scripted use failed: the settings window did not open or close\n");
    return 1;
  }
  const double used_at = SecondsSince(started);
  std::this_thread::sleep_for(kAfterUse);
  if (!ReadBoth("3 s after the window was used (hovered; the settings opened, two tabs clicked, "
                "closed, " +
                    std::to_string(openings) + (openings == 1 ? " time)" : " times)"),
                setup.launcher, setup.peer)) {
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  if (!ReadBoth("and after " + std::to_string(idle_seconds) + " s more at rest", setup.launcher,
                setup.peer)) {
    return 1;
  }
  PrintHoldings(setup.launcher);
  PrintHeapTrims(work / "launcher.log", used_at);
  std::fflush(stdout);

  if (!shot_path.empty()) {
    if (platform_testing::CaptureWindow(window, &shot) &&
        platform_testing::WritePng(shot, shot_path)) {
      std::printf("  the main window as measured: %s\n", shot_path.c_str());
    }
  }
  // The launcher closes its browser itself; the peer and the servers are ended by the setup. A
  // wrapper's launcher is asked first, so that the wrapper sees it end as a player's would.
  const fs::path launcher_exe = fs::canonical(app / "launcher");
  for (pid_t pid : bench_common::ProcessTree(setup.launcher)) {
    std::error_code gone;
    if (pid != setup.launcher &&
        fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", gone) == launcher_exe) {
      kill(pid, SIGTERM);
      WaitFor([pid] { return kill(pid, 0) != 0; }, std::chrono::seconds(30));
      // The wrapper ends by itself once it has what it recorded.
      WaitFor([&] { return waitpid(setup.launcher, nullptr, WNOHANG) != 0; },
              std::chrono::seconds(60));
    }
  }
  StopGroup(setup.launcher);
  setup.launcher = -1;
  StopGroup(setup.peer);
  setup.peer = -1;
  xserver.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string launcher = QM_LAUNCHER_BINARY;
  std::string shot;
  bool smoke = false;
  int openings = kDefaultOpenings;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--launcher") == 0 && i + 1 < argc) {
      launcher = argv[++i];
    } else if (std::strcmp(argv[i], "--openings") == 0 && i + 1 < argc) {
      openings = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--shot") == 0 && i + 1 < argc) {
      shot = argv[++i];
    } else if (std::strcmp(argv[i], "--smoke") == 0) {
      smoke = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (const int done =
          testing_support::HandleHelp(static_cast<int>(args.size()), args.data(), kUsage);
      done >= 0) {
    return done;
  }
  if (smoke) openings = 1;
  const int idle = smoke             ? 1
                   : args.size() > 1 ? std::max(1, std::atoi(args[1]))
                                     : kDefaultIdleSeconds;
  bench_common::AdoptOrphanedDescendants();
  const bench_common::LoadAverageReport load;
  return Measure(fs::absolute(launcher), idle, openings, shot);
}
