#pragma once

// Test-only: what the suites that drive the whole launcher process by mouse and keyboard share.
// Where a control is drawn comes from the skin (built headless at the window's size, as the
// launcher builds it); input goes in through XTest; every screen is kept as a screenshot of the
// window's own drawable in build/test-output/<suite>/. Child processes start in process groups of
// their own, so that a failing test can end them and everything they started.

// gtest and the skin's layout first: Xlib's macros (None, KeyPress, ...) would clash with their
// names.
#include <gtest/gtest.h>

#include "ui/controls/builtin_controls.h"
#include "ui/controls/tab_box.h"
#include "ui/core/global_manager.h"
#include "ui/core/skin_builder.h"
#include "ui/core/vbox.h"
#include "ui/core/window.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Launcher/game/launcher_messages.h"
#include "base/message_loop.h"
#include "base/strings/string_util.h"
#include "platform/testing/window_snapshot.h"
#include "platform/testing/x_test_input.h"
#include "platform/window_messages.h"
#include "platform/x11/x_connection.h"
#include "testing/spawn_in_group.h"

namespace launcher_testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generous: the launcher runs under the sanitizers; a loaded machine must not fail a test.
constexpr auto kPatience = std::chrono::seconds(180);
// How long a click is given to show its effect before a player would click again.
constexpr auto kClickInterval = std::chrono::seconds(2);
// The skin's "dialog" colour (#FF1A1E25), looked for this far inside a dialog's left edge.
constexpr int kDialogRed = 0x1A;
constexpr int kDialogGreen = 0x1E;
constexpr int kDialogBlue = 0x25;
constexpr int kDialogTolerance = 3;
constexpr int kDialogProbeX = 8;

// Control rectangles as the skin lays them out, in the window's client coordinates.
class SkinLayout {
 public:
  struct Placed {
    ui::UiRect rect;
    ui::UiSize window;  // the laid-out window, shadow included
  };

  // |language|: the language file the texts come from (auto-sized controls follow their text).
  explicit SkinLayout(const std::wstring& language = L"en") {
    ui::RegisterBuiltinControls();
    ui::GlobalManager::Startup(Utf8ToWide(QM_PACKAGE_RESOURCES_DIR), nullptr, L"themes/default",
                               language);
  }
  ~SkinLayout() { ui::GlobalManager::Shutdown(); }
  SkinLayout(const SkinLayout&) = delete;
  SkinLayout& operator=(const SkinLayout&) = delete;

  // Builds |skin| (below the theme), lets |prepare| fill it as the window's code would, and
  // answers where |name| is drawn.
  std::optional<Placed> Find(const std::string& skin, const std::string& name,
                             const std::function<void(ui::Window&)>& prepare = nullptr) {
    ui::Window window;
    window.CreateHeadless(1, 1);
    window.SetResourcePath(Utf8ToWide(skin.substr(0, skin.rfind('/'))));
    ui::SkinBuilder builder;
    // The page view keeps its place in the layout, whatever draws it.
    const ui::CreateControlCallback placeholders = [](const std::wstring& className) {
      return className == L"CefControl" ? new ui::Control : nullptr;
    };
    ui::Control* root = builder.Create(Utf8ToWide(skin), placeholders, &window).release();
    if (!root) return std::nullopt;
    // As a window of the launcher's is made: the shadow around the skin's root, the window the
    // size of both.
    ui::Control* shadowed = window.AttachShadow(root);
    const ui::UiSize initial = window.GetInitialSize();
    const ui::UiSize size = {
        shadowed->GetFixedWidth() > 0 ? shadowed->GetFixedWidth() : initial.cx,
        shadowed->GetFixedHeight() > 0 ? shadowed->GetFixedHeight() : initial.cy};
    window.native()->SetWindowRect({0, 0, size.cx, size.cy});
    window.SetRoot(shadowed);
    if (prepare) prepare(window);
    window.PaintAll();
    ui::Control* control = window.FindControlByName(Utf8ToWide(name));
    if (!control) return std::nullopt;
    return Placed{control->GetPos(), size};
  }

  // Adds a page built from the skin file |skin| to the tab box |name| and shows it, as the main
  // window fills its panels.
  static std::function<void(ui::Window&)> Page(const std::string& name, const std::string& skin) {
    return [name, skin](ui::Window& window) {
      if (auto* tabs = dynamic_cast<ui::TabBox*>(window.FindControlByName(Utf8ToWide(name)))) {
        // The asset panels are vertical boxes that take the page's attributes.
        auto* page = new ui::VBox;
        ui::GlobalManager::FillBoxFromXml(page, Utf8ToWide(skin), nullptr);
        tabs->Add(page);
        window.RegisterControlNames(page);
        tabs->SelectItem(tabs->GetCount() - 1);
      }
    };
  }

 private:
  base::MessageLoop loop_;  // the headless window posts its messages here
};

template <typename Condition>
bool WaitFor(Condition done, std::chrono::seconds limit = kPatience) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The lines of |text| that hold any of |words|, each with its newline.
inline std::string LinesWith(const std::string& text, std::initializer_list<const char*> words) {
  std::istringstream lines(text);
  std::string line, found;
  while (std::getline(lines, line)) {
    for (const char* word : words) {
      if (line.find(word) == std::string::npos) continue;
      found += line + "\n";
      break;
    }
  }
  return found;
}

// The last |count| lines of |text|, each with its newline.
inline std::string LastLines(const std::string& text, size_t count) {
  if (count == 0) return "";
  // The newline that ends the text closes its last line; it starts none.
  size_t start = !text.empty() && text.back() == '\n' ? text.size() - 1 : text.size();
  size_t newlines = 0;
  while (start > 0 && !(text[start - 1] == '\n' && ++newlines == count)) --start;
  std::string tail = text.substr(start);
  if (!tail.empty() && tail.back() != '\n') tail += '\n';
  return tail;
}

// Starts |args| in a process group of its own, stdin from /dev/null, stdout and stderr appended
// to |log|; -1 when it could not start.
inline pid_t Spawn(const std::vector<std::string>& args, std::vector<std::string> variables,
                   const fs::path& log) {
  return testing_support::SpawnInGroup(args, std::move(variables), log);
}

// Whether |pid| ended within |limit|; its exit status in |status|.
inline bool WaitForExit(pid_t pid, std::chrono::seconds limit, int* status = nullptr) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    int result = 0;
    if (waitpid(pid, &result, WNOHANG) == pid) {
      if (status) *status = result;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Asks the process group |pid| leads to end, then kills what is left of it and reaps |pid|.
inline void StopGroup(pid_t pid, std::chrono::seconds grace = std::chrono::seconds(60)) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (!WaitForExit(pid, grace)) {
    killpg(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // What it started and left behind in its group.
  killpg(pid, SIGKILL);
}

// Processes whose program or working folder lies in |folder|.
inline std::vector<pid_t> ProcessesUnder(const fs::path& folder) {
  std::vector<pid_t> found;
  const std::string prefix = folder.string() + "/";
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const char* link : {"exe", "cwd"}) {
      const std::string target = fs::read_symlink(entry.path() / link, ignored).string();
      if (target.rfind(prefix, 0) == 0) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
    }
  }
  return found;
}

// Kills what a test left running from |folder| (a launcher, its game guard, its browser, a game),
// and reaps those that are the test's own children.
inline void KillProcessesUnder(const fs::path& folder) {
  for (pid_t pid : ProcessesUnder(folder)) {
    kill(pid, SIGKILL);
    // Returns at once for another's child.
    waitpid(pid, nullptr, 0);
  }
}

// Lays the launcher's folder out in |folder| as it ships: the launcher built in this tree with
// the game guard beside it.
inline void LayOutLauncherFolder(const fs::path& folder) {
  const fs::path built = fs::path(QM_BINARY_DIR) / "Launcher" / "app";
  fs::create_directories(folder);
  for (const char* program : {"launcher", "qm-game-guard"}) {
    fs::copy_file(built / program, folder / program, fs::copy_options::overwrite_existing);
  }
}

inline Display* XDisplay() { return platform::x11::XConnection::ForCurrentThread()->display(); }

// The launcher's main window, or 0.
inline platform::WindowHandle MainWindow() {
  const std::vector<platform::WindowHandle> windows =
      platform::FindWindowsWithOwnProp(kLauncherWindowProperty);
  return windows.empty() ? 0 : windows.front();
}

// A window of the launcher's with WM_CLASS |window_class| that is on the screen.
inline platform::WindowHandle Shown(const std::string& window_class) {
  const platform::WindowHandle window = platform::FindWindowByClass(window_class);
  return window && platform::IsWindowVisible(window) ? window : 0;
}

// The screen point a player aims at: the middle of |placed| (or |dx|, |dy| from its top-left
// corner) in |window|. A window drawn at another size than the skin's layout (a box sized to
// its panel, a shadow dropped) keeps its content centred.
inline std::optional<platform::Point> Aim(platform::WindowHandle window,
                                          const SkinLayout::Placed& placed, int dx = -1,
                                          int dy = -1) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(XDisplay(), window, &attributes)) return std::nullopt;
  const int x = (dx < 0 ? (placed.rect.left + placed.rect.right) / 2 : placed.rect.left + dx) +
                (attributes.width - placed.window.cx) / 2;
  const int y = (dy < 0 ? (placed.rect.top + placed.rect.bottom) / 2 : placed.rect.top + dy) +
                (attributes.height - placed.window.cy) / 2;
  int screen_x = 0;
  int screen_y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(XDisplay(), window, DefaultRootWindow(XDisplay()), x, y, &screen_x,
                             &screen_y, &child)) {
    return std::nullopt;
  }
  return platform::Point{screen_x, screen_y};
}

// Moves the mouse onto the control and clicks it, as a player does.
inline bool Click(platform::WindowHandle window, const std::optional<SkinLayout::Placed>& placed,
                  int dx = -1, int dy = -1) {
  if (!window || !placed) return false;
  const std::optional<platform::Point> point = Aim(window, *placed, dx, dy);
  if (!point) return false;
  platform_testing::XTestInput::MoveTo(point->x, point->y);
  // The hover the move starts settles before the press, as under a hand.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  platform_testing::XTestInput::Click(1);
  return true;
}

// Clicks the control again (a player whose first click came too early) until |done| holds.
template <typename Condition>
bool ClickUntil(platform::WindowHandle window, const std::optional<SkinLayout::Placed>& placed,
                Condition done) {
  const auto deadline = Clock::now() + kPatience;
  while (!done()) {
    if (Clock::now() >= deadline || !Click(window, placed)) return false;
    const auto clicked = Clock::now();
    while (!done() && Clock::now() < clicked + kClickInterval) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return true;
}

// Brings the window back as a taskbar does (the launcher hides while the game runs; without a
// tray it is iconified): _NET_ACTIVE_WINDOW from a pager, then wait until it shows.
inline bool Restore(platform::WindowHandle window) {
  Display* display = XDisplay();
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
    return true;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // source: a pager or taskbar
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
  return WaitFor([&] {
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
  });
}

// Whether |area| of the picture shows the demo's news page: its feature picture has a sun in the
// accent colour, which the launcher's background art does not.
inline bool ShowsThePage(const platform_testing::WindowSnapshot& snapshot, const ui::UiRect& area) {
  using S = platform_testing::WindowSnapshot;
  int sun = 0;
  for (int y = std::max(0, area.top); y < std::min(snapshot.height, area.bottom); y += 2) {
    for (int x = std::max(0, area.left); x < std::min(snapshot.width, area.right); x += 2) {
      const std::uint32_t p = snapshot.At(x, y);
      if (S::Red(p) > 200 && S::Green(p) > 130 && S::Green(p) < 200 && S::Blue(p) < 110) ++sun;
    }
  }
  return sun > 200;
}

// Whether a box or the settings window has drawn its panel (the skin's "dialog" colour inside
// its left edge).
inline bool DialogPainted(platform::WindowHandle window) {
  using S = platform_testing::WindowSnapshot;
  platform_testing::WindowSnapshot snapshot;
  return WaitFor([&] {
    if (!platform_testing::CaptureWindow(window, &snapshot) || snapshot.height == 0) return false;
    const std::uint32_t p = snapshot.At(kDialogProbeX, snapshot.height / 2);
    return std::abs(S::Red(p) - kDialogRed) <= kDialogTolerance &&
           std::abs(S::Green(p) - kDialogGreen) <= kDialogTolerance &&
           std::abs(S::Blue(p) - kDialogBlue) <= kDialogTolerance;
  });
}

// Screenshots for a reviewer, in build/test-output/<suite>/ or its subfolder |test| (emptied
// when the book is opened).
class Screenshots {
 public:
  explicit Screenshots(const std::string& suite, const std::string& test = "")
      : folder_(platform_testing::ScreenshotFolder(suite) + (test.empty() ? "" : "/" + test)) {
    fs::remove_all(folder_);
  }

  const std::string& folder() const { return folder_; }

  // The window as a player sees it: once two pictures in a row agree (a fade or a page load has
  // settled), or the last one when it keeps changing (a running download).
  bool Shot(platform::WindowHandle window, const std::string& name,
            platform_testing::WindowSnapshot* out = nullptr) {
    platform_testing::WindowSnapshot last;
    platform_testing::WindowSnapshot now;
    bool captured = false;
    WaitFor(
        [&] {
          if (!window || !platform_testing::CaptureWindow(window, &now)) return false;
          const bool settled = captured && now.pixels == last.pixels;
          last = std::move(now);
          captured = true;
          if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(100));
          return settled;
        },
        std::chrono::seconds(5));
    if (!captured) {
      ADD_FAILURE() << "no picture of " << name;
      return false;
    }
    if (out) *out = last;
    return platform_testing::WritePng(last, folder_ + "/" + name + ".png");
  }

  // A box or the settings window, once it has drawn its panel: before its first frame the
  // drawable holds what lay below it.
  bool DialogShot(platform::WindowHandle window, const std::string& name,
                  platform_testing::WindowSnapshot* out = nullptr) {
    EXPECT_TRUE(DialogPainted(window)) << name << " never drew its panel";
    return Shot(window, name, out);
  }

 private:
  std::string folder_;
};

}  // namespace launcher_testing
