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
// The game's own window is the one that carries the game's property with its own handle and
// whose process runs the game's executable (the bridge's argument, as the guard names it): any
// program of the prefix may set the property. The windows handed to the launcher as the game's
// (registered, or found by the property) are watched, and one that is gone (its program ended) is
// told at once ("gone"), so the launcher's list of them heals by itself.
//
// Any program of the prefix may post to the bridge's window as fast as wine lets it, faster than
// the bridge writes a line for each, so the window's queue may grow long. The game's messages are
// taken from it one kind at a time, a few of each kind per round, so a flood of one kind never
// holds the others back however long its queue grows: the game's other questions come out within
// a round. What a flood of one question costs beyond that the launcher bounds (each kind answered
// once at a time, the copies dropped and said in its log).
//
// Threads: the window thread owns the window, every lookup and every write to stdout; the reader
// thread only reads stdin and hands each line to the window thread (SendMessage), so lines are
// acted on in order and the output is never interleaved. The set of handles handed out and the
// watched windows are used on the window thread only.

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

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

// A file as Windows tells it apart: its index (wine's is the inode) and size. A copy of the game
// elsewhere has the same size and another index.
struct FileId {
  DWORD index_high = 0;
  DWORD index_low = 0;
  DWORD size_high = 0;
  DWORD size_low = 0;
  bool known = false;
  bool operator==(const FileId& other) const {
    return known && other.known && index_high == other.index_high && index_low == other.index_low &&
           size_high == other.size_high && size_low == other.size_low;
  }
};
// The game's executable; not known when the guard named none (an older guard) or it cannot be
// opened: the property alone tells the game's windows then.
FileId game_file;

// The windows handed out as the game's, watched for their end; at most kMostWatched, the oldest
// let go first (the launcher lists far fewer).
constexpr std::size_t kMostWatched = 256;
std::vector<HWND> watched;
// How often the watched windows are looked at.
constexpr DWORD kWatchEveryMs = 100;

// How many messages of one kind are taken from the queue per round before the next kind's turn.
constexpr int kTakenPerKind = 32;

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
  std::vector<HWND> found;
};

BOOL CALLBACK CollectOwnProp(HWND window, LPARAM context) {
  auto* walk = reinterpret_cast<PropWalk*>(context);
  if (window == own_window || walk->found.size() >= bridge::kMaxHandlesPerReply) return TRUE;
  if (GetPropW(window, walk->name.c_str()) == reinterpret_cast<HANDLE>(window)) {
    walk->found.push_back(window);
  }
  return TRUE;
}

FileId IdOfFile(const std::wstring& path) {
  FileId id;
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return id;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info)) {
    id.index_high = info.nFileIndexHigh;
    id.index_low = info.nFileIndexLow;
    id.size_high = info.nFileSizeHigh;
    id.size_low = info.nFileSizeLow;
    id.known = true;
  }
  CloseHandle(file);
  return id;
}

// |path| as this prefix names it: a Unix path through wine's own conversion (drive Z: when that
// is missing), anything else as it is.
std::wstring PathInPrefix(const std::wstring& path) {
  if (path.empty() || path[0] != L'/') return path;
  using ToDos = WCHAR*(CDECL*)(const char*);
  const auto to_dos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string unix_path(static_cast<std::size_t>(bytes > 0 ? bytes : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, &unix_path[0], bytes, nullptr, nullptr);
  if (to_dos) {
    if (WCHAR* dos = to_dos(unix_path.c_str())) {
      std::wstring converted = dos;
      HeapFree(GetProcessHeap(), 0, dos);
      return converted;
    }
  }
  std::wstring on_z = L"Z:" + path;
  std::replace(on_z.begin(), on_z.end(), L'/', L'\\');
  return on_z;
}

// Whether |window|'s process runs the game's executable.
bool RunsGameFile(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (!pid) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return false;
  wchar_t image[4 * MAX_PATH];
  DWORD size = sizeof(image) / sizeof(image[0]);
  const bool named = QueryFullProcessImageNameW(process, 0, image, &size);
  CloseHandle(process);
  return named && IdOfFile(std::wstring(image, size)) == game_file;
}

// Watches |window| for its end, once.
void Watch(HWND window) {
  if (!window || std::find(watched.begin(), watched.end(), window) != watched.end()) return;
  if (watched.size() >= kMostWatched) watched.erase(watched.begin());
  watched.push_back(window);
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

// Whether |window| carries the game's property with its own handle and its process runs the game's
// executable: the game's own window.
bool IsGameWindow(HWND window) {
  static const std::wstring property = Wide(bridge::kGameWindowProperty);
  if (!window || GetPropW(window, property.c_str()) != reinterpret_cast<HANDLE>(window)) {
    return false;
  }
  return !game_file.known || RunsGameFile(window);
}

// find-prop: the game's own windows told first ("game-window") and listed first, so a launcher
// that keeps only some keeps those; every one found is watched.
void FindByProperty(const std::string& id, const std::string& name) {
  PropWalk walk;
  walk.name = Wide(name);
  EnumWindows(CollectOwnProp, reinterpret_cast<LPARAM>(&walk));
  const bool games_property = name == bridge::kGameWindowProperty;
  std::string games;
  std::string others;
  for (HWND window : walk.found) {
    const std::string handle = " " + bridge::FormatHandle(Give(window));
    if (games_property) Watch(window);
    if (games_property && IsGameWindow(window)) {
      Write("game-window" + handle);
      games += handle;
    } else {
      others += handle;
    }
  }
  Write("windows " + id + games + others);
}

void RunCommand(const std::string& text) {
  std::string why;
  const auto line = bridge::ParseLine(text, &why);
  if (!line) return Refuse(bridge::RequestIdOf(text), why, text);
  const std::string id = std::to_string(line->id);
  switch (line->verb) {
    case bridge::Verb::kPing:
      return Write("pong " + id);
    case bridge::Verb::kFindProp:
      return FindByProperty(id, line->name);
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

// Tells the watched windows that are gone, and lets go of them.
void TellGoneWindows() {
  for (auto it = watched.begin(); it != watched.end();) {
    if (IsWindow(*it)) {
      ++it;
      continue;
    }
    Write("gone " + bridge::FormatHandle(HandleOf(*it)));
    it = watched.erase(it);
  }
}

LRESULT CALLBACK BridgeProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message >= bridge::kFirstGameMessage && message <= bridge::kLastGameMessage) {
    if (message == bridge::kRegisterMessage) {
      const HWND registered = reinterpret_cast<HWND>(lparam);
      Give(registered);
      if (IsWindow(registered)) Watch(registered);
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

// Takes one message of [first, last] from the queue and handles it (the reader's lines, sent
// messages, are handled inside the look itself); false when there was none, or on the bridge's
// own quit (|quit| set).
bool TakeOne(UINT first, UINT last, bool* quit) {
  MSG message;
  if (!PeekMessageW(&message, nullptr, first, last, PM_REMOVE)) return false;
  if (message.message == WM_QUIT) {
    // The bridge's own quit comes only once it ends; any other was posted by a program.
    if (ending) {
      *quit = true;
      return false;
    }
    IgnoreEnding("WM_QUIT");
    return true;
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
  return true;
}

// The window thread's loop: in each round every kind of the game's messages gets its turn, then
// the rest; then, when due, the watched windows are looked at.
void RunWindowThread() {
  constexpr UINT kLastMessage = ~0u;
  DWORD watched_at = GetTickCount();
  DWORD wait = 0;
  for (;;) {
    MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    bool quit = false;
    for (UINT kind = bridge::kFirstGameMessage; kind <= bridge::kLastGameMessage; ++kind) {
      for (int i = 0; i < kTakenPerKind && TakeOne(kind, kind, &quit); ++i) {
      }
      if (quit) return;
    }
    for (int i = 0; i < kTakenPerKind && TakeOne(0, bridge::kFirstGameMessage - 1, &quit); ++i) {
    }
    if (quit) return;
    for (int i = 0; i < kTakenPerKind && TakeOne(bridge::kLastGameMessage + 1, kLastMessage, &quit);
         ++i) {
    }
    if (quit) return;
    const DWORD now = GetTickCount();
    if (now - watched_at >= kWatchEveryMs) {
      watched_at = now;
      TellGoneWindows();
    }
    // The next look is due by then in any case: it costs nothing while no window is watched.
    wait = kWatchEveryMs - std::min(kWatchEveryMs, now - watched_at);
  }
}

// The game's executable from the bridge's first argument, when the guard named one.
void LearnGameFile() {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!words) return;
  if (count >= 2) {
    const std::wstring path = PathInPrefix(words[1]);
    game_file = IdOfFile(path);
    if (!game_file.known) {
      Log("the game's executable cannot be opened: its windows are told by their property alone");
    }
  }
  LocalFree(words);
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
  LearnGameFile();
  SetPropW(own_window, kLauncherProperty, reinterpret_cast<HANDLE>(own_window));
  Write("hello " + std::to_string(bridge::kProtocolVersion));
  HANDLE reader = CreateThread(nullptr, 0, ReadCommands, nullptr, 0, nullptr);
  if (!reader) {
    Log("cannot start the reader");
    return 1;
  }
  RunWindowThread();
  CloseHandle(reader);
  return 0;
}
