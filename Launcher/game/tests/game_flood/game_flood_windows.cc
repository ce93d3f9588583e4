// A Windows program of the wine suite: another program of the game's prefix that floods the
// launcher's window (the bridge's, found as the game finds it) with the game's messages.
//   register N    makes N hidden windows and registers each (2525 with its handle); says
//                 "registered N", then keeps them until its stdin ends.
//   squat N       as register, each window carrying the game's property "_QLM_GAME_JAPAN" with
//                 its own handle, as only the game's own windows should.
//   storm SECONDS posts pings (2532) as fast as wine passes them for SECONDS; says "storming"
//                 when it starts and "posted N" at the end.
//   close N       posts WM_CLOSE, WM_DESTROY, WM_NCDESTROY and WM_QUIT to the window N times
//                 each, as a game that closes its launcher does; says "closed N" (the posts that
//                 went) at the end.
// Its lines go to stdout. It looks for the launcher's window for up to kFindMs and says
// "no-launcher" when there is none.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kLauncherProperty[] = L"_QLM_LAUNCHER_JAPAN";
constexpr wchar_t kGameProperty[] = L"_QLM_GAME_JAPAN";
constexpr wchar_t kFloodClass[] = L"QuellmarchFlood";
constexpr UINT kRegister = 2525;
constexpr UINT kPing = 2532;
constexpr DWORD kFindMs = 30000;
constexpr DWORD kFindPauseMs = 50;
// A full queue of the launcher's window refuses posts for a moment.
constexpr DWORD kFullQueuePauseMs = 1;

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

BOOL CALLBACK FindLauncher(HWND window, LPARAM found) {
  if (GetPropW(window, kLauncherProperty) != reinterpret_cast<HANDLE>(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

HWND WaitForLauncher() {
  const DWORD start = GetTickCount();
  do {
    HWND found = nullptr;
    EnumWindows(FindLauncher, reinterpret_cast<LPARAM>(&found));
    if (found) return found;
    Sleep(kFindPauseMs);
  } while (GetTickCount() - start < kFindMs);
  return nullptr;
}

int Register(HWND launcher, int count, bool as_game) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kFloodClass;
  RegisterClassW(&window_class);
  std::vector<HWND> windows;
  for (int i = 0; i < count; ++i) {
    HWND window = CreateWindowExW(0, kFloodClass, L"flood", WS_POPUP, 0, 0, 10, 10, nullptr,
                                  nullptr, window_class.hInstance, nullptr);
    if (!window) break;
    if (as_game) SetPropW(window, kGameProperty, reinterpret_cast<HANDLE>(window));
    windows.push_back(window);
    PostMessageW(launcher, kRegister, 0, reinterpret_cast<LPARAM>(window));
  }
  Say("registered " + std::to_string(windows.size()));
  // Kept until the test lets go.
  char buffer[64];
  DWORD read = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &read, nullptr) &&
         read > 0) {
  }
  for (HWND window : windows) DestroyWindow(window);
  return 0;
}

int Storm(HWND launcher, int seconds) {
  Say("storming");
  const DWORD start = GetTickCount();
  const DWORD length = static_cast<DWORD>(seconds) * 1000;
  unsigned long long posted = 0;
  while (GetTickCount() - start < length) {
    if (PostMessageW(launcher, kPing, 0, 0)) {
      ++posted;
    } else {
      Sleep(kFullQueuePauseMs);
    }
  }
  Say("posted " + std::to_string(posted));
  return 0;
}

int Close(HWND launcher, int rounds) {
  unsigned long long posted = 0;
  for (int i = 0; i < rounds; ++i) {
    for (UINT message : {WM_CLOSE, WM_DESTROY, WM_NCDESTROY, WM_QUIT}) {
      if (PostMessageW(launcher, message, 0, 0)) ++posted;
    }
  }
  Say("closed " + std::to_string(posted));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    Say("usage: register N | squat N | storm SECONDS | close N");
    return 2;
  }
  const std::string mode = argv[1];
  const int amount = std::atoi(argv[2]);
  HWND launcher = WaitForLauncher();
  if (!launcher) {
    Say("no-launcher");
    return 1;
  }
  if (mode == "register" || mode == "squat") return Register(launcher, amount, mode == "squat");
  if (mode == "storm") return Storm(launcher, amount);
  if (mode == "close") return Close(launcher, amount);
  Say("unknown mode " + mode);
  return 2;
}
