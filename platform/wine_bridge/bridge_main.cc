// qm-game-bridge.exe: the launcher's main window as the game sees it inside its wine prefix.
// A Win32 program (built by the MinGW-w64 cross compiler, run by the game's runner in the game's
// prefix) that
//   - makes a hidden top-level window whose property "_QLM_LAUNCHER_JAPAN" holds its own handle,
//     so the game's walk of the top-level windows takes it for the launcher's main window;
//   - writes every game message that window gets (and a checked balloon record) to stdout;
//   - does on the wine side what the launcher asks on stdin (lookups, posts, activation, marking a
//     window as wanting attention) and answers the guard's pings.
// The protocol is platform/wine_bridge/bridge_protocol.h. The bridge ends when its stdin ends
// (the game guard closes it once the game's whole process tree has ended), and only then: a
// program that posts WM_CLOSE to the window (games close their launcher so once they run) closes
// the launcher's main window, as it would on Windows, and WM_DESTROY, WM_NCDESTROY or WM_QUIT
// from a program are ignored (said within a budget). A bridge that ended on them would leave the
// game unanswered until the guard's next start of one.
//
// Threads: the window thread owns the window, every lookup and every write to stdout; the reader
// thread only reads stdin and hands each line to the window thread (SendMessage), so lines are
// acted on in order and the output is never interleaved. The set of handles handed out is used
// on the window thread only.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>

#include "platform/wine_bridge/bridge_protocol.h"
#include "platform/wine_bridge/log_budget.h"

namespace {

namespace bridge = platform::wine_bridge;

constexpr wchar_t kWindowClass[] = L"QuellmarchGameBridge";
constexpr wchar_t kLauncherProperty[] = L"_QLM_LAUNCHER_JAPAN";
// wine's own record of a window's X window, when it has one.
constexpr char kX11WindowProperty[] = "__wine_x11_whole_window";
// A balloon's flash, as the launcher's tray asks it on Windows.
constexpr UINT kFlashCount = 5;
// From the reader thread: wParam a LineKind, lParam the line (a std::string*, valid during the
// call).
constexpr UINT kLineMessage = WM_APP + 1;
enum LineKind : WPARAM { kLineText = 0, kLineOverlong = 1, kLineEnd = 2 };

HWND own_window = nullptr;
// Set once the bridge itself ends (its stdin ended): only then do WM_DESTROY and WM_QUIT count.
bool ending = false;
// Handles handed to the launcher: the only ones a command may name.
std::set<std::uint64_t> given;
// Refusals said in stderr (which is the launcher's log); every one is still answered.
constexpr int kRefusalsLoggedPerPeriod = 5;
constexpr auto kRefusalLogPeriod = std::chrono::seconds(10);
bridge::LogBudget refusal_budget(kRefusalsLoggedPerPeriod, kRefusalLogPeriod);
// The messages of other programs that would end the bridge, said on the same terms.
bridge::LogBudget ending_budget(kRefusalsLoggedPerPeriod, kRefusalLogPeriod);

void Log(const std::string& text) {
  std::fprintf(stderr, "qm-game-bridge: %s\n", text.c_str());
  std::fflush(stderr);
}

void Write(const std::string& line) {
  const std::string text = line + "\n";
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  std::size_t done = 0;
  while (done < text.size()) {
    if (!WriteFile(out, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                   nullptr) ||
        written == 0) {
      Log("stdout is gone");
      return;
    }
    done += written;
  }
}

std::uint64_t HandleOf(HWND window) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window));
}

std::uint64_t Give(HWND window) {
  const auto handle = HandleOf(window);
  if (handle) given.insert(handle);
  return handle;
}

HWND AsWindow(std::uint64_t handle) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle));
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

struct PropWalk {
  std::wstring name;
  std::string reply;
  std::size_t count = 0;
};

BOOL CALLBACK CollectOwnProp(HWND window, LPARAM context) {
  auto* walk = reinterpret_cast<PropWalk*>(context);
  if (window == own_window || walk->count >= bridge::kMaxHandlesPerReply) return TRUE;
  if (GetPropW(window, walk->name.c_str()) == reinterpret_cast<HANDLE>(window)) {
    walk->reply += " " + bridge::FormatHandle(Give(window));
    ++walk->count;
  }
  return TRUE;
}

// Printable, so that a hostile line cannot write control bytes into the log.
std::string Shown(const std::string& line) {
  std::string shown = line.substr(0, 80);
  for (char& c : shown) {
    if (c < 0x20 || c > 0x7e) c = '?';
  }
  return shown;
}

void Refuse(std::uint64_t id, const std::string& reason, const std::string& line) {
  std::uint64_t held = 0;
  if (refusal_budget.Take(&held)) {
    Log("refused \"" + Shown(line) + "\": " + reason +
        (held ? " (" + std::to_string(held) + " more refused before it, not logged)" : ""));
  }
  Write("error " + std::to_string(id) + " " + reason);
}

void RunCommand(const std::string& text) {
  std::string why;
  const auto line = bridge::ParseLine(text, &why);
  if (!line) return Refuse(bridge::RequestIdOf(text), why, text);
  const std::string id = std::to_string(line->id);
  switch (line->verb) {
    case bridge::Verb::kPing:
      return Write("pong " + id);
    case bridge::Verb::kFindProp: {
      PropWalk walk;
      walk.name = Wide(line->name);
      walk.reply = "windows " + id;
      EnumWindows(CollectOwnProp, reinterpret_cast<LPARAM>(&walk));
      return Write(walk.reply);
    }
    case bridge::Verb::kFindClass: {
      HWND found = FindWindowW(Wide(line->name).c_str(), nullptr);
      if (found == own_window) found = nullptr;
      return Write("windows " + id + (found ? " " + bridge::FormatHandle(Give(found)) : ""));
    }
    case bridge::Verb::kIsWindow:
    case bridge::Verb::kPost:
    case bridge::Verb::kFront:
    case bridge::Verb::kFlash:
      break;
    default:
      return Refuse(line->id, "not a command", text);
  }
  const std::uint64_t handle = line->handles[0];
  if (!given.count(handle)) {
    return Refuse(line->id, "unknown handle " + bridge::FormatHandle(handle), text);
  }
  HWND window = AsWindow(handle);
  if (line->verb == bridge::Verb::kIsWindow) {
    return Write("alive " + id + (IsWindow(window) ? " 1" : " 0"));
  }
  if (line->verb == bridge::Verb::kPost) {
    const bool posted = PostMessageW(window, line->message, static_cast<WPARAM>(line->wparam),
                                     static_cast<LPARAM>(line->lparam));
    return Write("done " + id + (posted ? " 1" : " 0"));
  }
  if (!IsWindow(window)) return Write("done " + id + " 0");
  if (line->verb == bridge::Verb::kFlash) {
    // The taskbar entry flashes until the window comes to the foreground, as a balloon asks.
    FLASHWINFO flash{};
    flash.cbSize = sizeof(flash);
    flash.hwnd = window;
    flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
    flash.uCount = kFlashCount;
    FlashWindowEx(&flash);
  } else {
    ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
    BringWindowToTop(window);
    SetForegroundWindow(window);
  }
  const auto x_window = static_cast<std::uint64_t>(
      reinterpret_cast<std::uintptr_t>(GetPropA(window, kX11WindowProperty)));
  Write("done " + id + " 1" + (x_window ? " " + bridge::FormatHandle(x_window) : ""));
}

// A message of another program that would end the bridge: ignored, and said within a budget.
void IgnoreEnding(const char* what) {
  std::uint64_t held = 0;
  if (!ending_budget.Take(&held)) return;
  Log(std::string(what) + " from a program ignored: the bridge ends only with its input" +
      (held ? " (" + std::to_string(held) + " more ignored before it, not logged)" : ""));
}

// Whether |window| carries the game's property with its own handle: the game's own window.
bool IsGameWindow(HWND window) {
  static const std::wstring property = Wide(bridge::kGameWindowProperty);
  return window && GetPropW(window, property.c_str()) == reinterpret_cast<HANDLE>(window);
}

void RelayBalloon(HWND sender, const COPYDATASTRUCT* data) {
  if (!data || data->dwData != bridge::kBalloonTag) {
    Log("WM_COPYDATA of another tag ignored");
    return;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data->lpData);
  if (const char* fault = bridge::CheckBalloonRecord(bytes, data->cbData)) {
    Log(std::string("balloon refused: ") + fault + " (" + std::to_string(data->cbData) + " bytes)");
    return;
  }
  std::uint64_t flash = 0;
  for (int i = 7; i >= 0; --i) flash = (flash << 8) | bytes[bridge::kBalloonWindowOffset + i];
  if (flash) given.insert(flash);
  std::uint64_t from = Give(sender);
  if (!from) from = flash;
  if (!from) {
    Log("balloon refused: no sender and no window");
    return;
  }
  Write("data 0 " + bridge::FormatHandle(from) + " " +
        bridge::FormatBytes(bytes, bridge::kBalloonRecordBytes));
}

LRESULT CALLBACK BridgeProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message >= bridge::kFirstGameMessage && message <= bridge::kLastGameMessage) {
    if (message == bridge::kRegisterMessage) {
      const HWND registered = reinterpret_cast<HWND>(lparam);
      Give(registered);
      // Told first, so the launcher knows it when the registration comes.
      if (IsGameWindow(registered)) {
        Write("game-window " + bridge::FormatHandle(HandleOf(registered)));
      }
    }
    Write("msg " + std::to_string(message) + " " +
          std::to_string(static_cast<std::uint64_t>(wparam)) + " " +
          std::to_string(static_cast<std::int64_t>(lparam)));
    return 0;
  }
  switch (message) {
    case WM_COPYDATA:
      RelayBalloon(reinterpret_cast<HWND>(wparam), reinterpret_cast<const COPYDATASTRUCT*>(lparam));
      return TRUE;
    case kLineMessage:
      if (wparam == kLineText) {
        RunCommand(*reinterpret_cast<const std::string*>(lparam));
      } else if (wparam == kLineOverlong) {
        Refuse(0, "line too long", "(overlong)");
      } else {
        ending = true;
        DestroyWindow(window);
      }
      return 0;
    case WM_CLOSE: {
      // The launcher's main window closes on it; a game that closes its launcher this way each
      // time it finds the window gets one line through to it at a time (the relay folds copies).
      std::uint64_t held = 0;
      if (ending_budget.Take(&held)) {
        Log("WM_CLOSE from a program: handed on as the close of the launcher's window" +
            (held ? " (" + std::to_string(held) + " more messages before it, not logged)"
                  : std::string()));
      }
      Write("close");
      return 0;
    }
    case WM_DESTROY:
      if (!ending) {
        IgnoreEnding("WM_DESTROY");
        return 0;
      }
      RemovePropW(window, kLauncherProperty);
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      if (!ending) IgnoreEnding("WM_NCDESTROY");
      return ending ? DefWindowProcW(window, message, wparam, lparam) : 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

DWORD WINAPI ReadCommands(LPVOID) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  bridge::LineReader reader;
  char buffer[4096];
  DWORD count = 0;
  std::string line;
  while (ReadFile(in, buffer, sizeof(buffer), &count, nullptr) && count > 0) {
    reader.Append(buffer, count);
    for (;;) {
      const auto result = reader.Next(&line);
      if (result == bridge::LineReader::Result::kNone) break;
      SendMessageW(own_window, kLineMessage,
                   result == bridge::LineReader::Result::kLine ? kLineText : kLineOverlong,
                   reinterpret_cast<LPARAM>(&line));
    }
  }
  SendMessageW(own_window, kLineMessage, kLineEnd, 0);
  return 0;
}

}  // namespace

int main() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = BridgeProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassW(&window_class)) {
    Log("cannot register the window class");
    return 1;
  }
  // Hidden and never shown: only its property matters to the game.
  own_window = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"Quellmarch Launcher", WS_POPUP, 0,
                               0, 1, 1, nullptr, nullptr, window_class.hInstance, nullptr);
  if (!own_window) {
    Log("cannot create the window");
    return 1;
  }
  SetPropW(own_window, kLauncherProperty, reinterpret_cast<HANDLE>(own_window));
  Write("hello " + std::to_string(bridge::kProtocolVersion));
  HANDLE reader = CreateThread(nullptr, 0, ReadCommands, nullptr, 0, nullptr);
  if (!reader) {
    Log("cannot start the reader");
    return 1;
  }
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got < 0) break;
    if (got == 0) {
      // The bridge's own quit comes only once it ends; any other was posted by a program.
      if (ending) break;
      IgnoreEnding("WM_QUIT");
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  CloseHandle(reader);
  return 0;
}
