// qm-demo-press: finds the running launcher's main window on the display and posts it the
// "show main window" message. Without an option: wParam 1 and lParam 0, the main button without a
// launch, which checks for and installs or updates the game (the demo on a display nobody sees).
// With --start: wParam 1 and lParam 1, the main button as a click on DOWNLOAD or START presses it:
// the same check, then the game starts. With --check: wParam 2, "check again" as a double click
// on the tray icon asks, after which the launcher's ready state looks for a newly offered version
// by itself (on a machine that has been up longer than the state's check interval).
//
//   qm-demo-press [--start | --check] [TIMEOUT_SECONDS]   (default 30)
//
// Exits 0 once the message is posted, 1 when no launcher window shows up in time, 2 on bad usage.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/game/launcher_messages.h"
#include "platform/window_messages.h"

int main(int argc, char** argv) {
  platform::WParam request = 1;
  platform::LParam start = 0;
  if (argc > 1 && (std::string(argv[1]) == "--check" || std::string(argv[1]) == "--start")) {
    if (std::string(argv[1]) == "--check") {
      request = 2;
    } else {
      start = 1;
    }
    --argc;
    ++argv;
  }
  if (argc > 2) {
    std::fprintf(stderr, "usage: qm-demo-press [--start | --check] [TIMEOUT_SECONDS]\n");
    return 2;
  }
  double seconds = 30;
  if (argc == 2) {
    char* end = nullptr;
    seconds = std::strtod(argv[1], &end);
    if (end == argv[1] || *end != '\0' || seconds < 0) {
      std::fprintf(stderr, "qm-demo-press: bad timeout '%s'\n", argv[1]);
      return 2;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
  for (;;) {
    const std::vector<platform::WindowHandle> windows =
        platform::FindWindowsWithOwnProp(kLauncherWindowProperty);
    if (!windows.empty()) {
      if (platform::PostWindowMessage(windows.front(), kMsgShowMainWindow, request, start))
        return 0;
      std::fprintf(stderr, "qm-demo-press: could not post to the launcher window\n");
      return 1;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fprintf(stderr, "qm-demo-press: no launcher window found\n");
  return 1;
}
