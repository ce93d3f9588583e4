// A Windows stand-in for the game client, run under wine by the tests that start the game through
// $QLM_GAME_RUNNER: it plays the game's side as a Win32 program does, and writes down what it saw
// in the same words as qm_fake_game.
//   - the named mutex "_Druv_Instance_" (a second instance logs "second-instance" and ends);
//   - a window of class "UnityWndClass" whose property "_QLM_GAME_JAPAN" holds its own handle;
//   - finds the launcher by the walk for "_QLM_LAUNCHER_JAPAN" (retried until found), then sends
//     2525 with its window, 2526, 2528, 2530 and 2532 ("sent N"); when the launcher's window is
//     gone (a post to it fails), looks for it again ("launcher lost");
//   - logs every game message it gets ("received M W L", and "pre-download state N" for the
//     answer to a question asked by "ask-state").
// $QLM_FAKE_GAME_LOG: the log file (a Unix path is read on wine's drive Z:).
// $QLM_FAKE_GAME_COMMANDS: a file the stand-in reads new lines from every 50 ms, since signals
//   are wine's own: "ask-state", "ping", "balloon" (the record of $QLM_FAKE_GAME_BALLOON,
//   "title|text|sound"), "noncharacter-balloon" (its title, and a text holding U+FFFE, U+FFFF,
//   U+FDD0 and U+1FFFE, valid UTF-16 all), "short-balloon" (one byte short),
//   "unterminated-balloon" (a title filling its field), "register" (2525 with its window once
//   more), "find-launcher" (looks for the launcher now and registers, $QLM_FAKE_GAME_SILENT or
//   not), "open-page" (opens $QLM_FAKE_GAME_PAGE in the desktop's browser with ShellExecute,
//   as the game opens a link: "opened page" when wine took it), "exit".
// $QLM_FAKE_GAME_SILENT=1: never looks for the launcher (a game that never registers).
// The log has "window H" and "x-window X" (its X window, when wine tells it) for the tests, or
// "no-display" when it got no window ("no-display: the desktop has no process" when wine's
// desktop process of the prefix did not start in time).

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kGameClass[] = L"UnityWndClass";
constexpr wchar_t kGameProperty[] = L"_QLM_GAME_JAPAN";
constexpr wchar_t kLauncherProperty[] = L"_QLM_LAUNCHER_JAPAN";
constexpr wchar_t kInstanceMutex[] = L"_Druv_Instance_";
constexpr char kX11WindowProperty[] = "__wine_x11_whole_window";
constexpr UINT kFirstGameMessage = 2525;
constexpr UINT kLastGameMessage = 2532;
constexpr UINT kRegister = 2525;
constexpr UINT kGetState = 2526;
constexpr UINT kState = 2527;
constexpr UINT kGetProgress = 2528;
constexpr UINT kGetSpeed = 2530;
constexpr UINT kPing = 2532;
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 50;
// The balloon record: UTF-16 title, text and sound file fields, then the window to flash.
constexpr std::size_t kRecordBytes = 2696;
constexpr std::size_t kFieldOffsets[] = {0, 128, 640};
constexpr std::size_t kFieldUnits[] = {64, 256, 1024};
constexpr std::size_t kWindowOffset = 2688;

FILE* log_file = nullptr;
HWND game_window = nullptr;
HWND launcher = nullptr;
bool awaiting_state = false;
bool silent = false;
std::string commands_path;
long commands_read = 0;

std::string UnixPathOnWine(const char* path) {
  std::string text = path;
  if (!text.empty() && text[0] == '/') text = "Z:" + text;
  return text;
}

void Log(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
  if (!log_file) return;
  std::fprintf(log_file, "%s\n", text.c_str());
  std::fflush(log_file);
}

std::string Number(std::uint64_t value) { return std::to_string(value); }
std::uint64_t HandleValue(HWND window) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window));
}

BOOL CALLBACK FindLauncher(HWND window, LPARAM found) {
  if (GetPropW(window, kLauncherProperty) != reinterpret_cast<HANDLE>(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

void Post(UINT message, WPARAM wparam, LPARAM lparam) {
  if (!launcher) return;
  if (PostMessageW(launcher, message, wparam, lparam)) {
    Log("sent " + Number(message));
  } else if (!IsWindow(launcher)) {
    // The next look of the timer finds the launcher's window anew.
    launcher = nullptr;
    Log("launcher lost");
  }
}

void LookForLauncher() {
  HWND found = nullptr;
  EnumWindows(FindLauncher, reinterpret_cast<LPARAM>(&found));
  if (!found) return;
  launcher = found;
  Log("launcher " + Number(HandleValue(launcher)));
  Post(kRegister, 0, reinterpret_cast<LPARAM>(game_window));
  for (UINT question : {kGetState, kGetProgress, kGetSpeed, kPing}) Post(question, 0, 0);
}

// Writes |wide| into |field| with its NUL, over whatever the field held.
void WriteField(std::vector<unsigned char>& record, int field, std::wstring wide) {
  if (wide.size() > kFieldUnits[field] - 1) wide.resize(kFieldUnits[field] - 1);
  std::fill(
      record.begin() + static_cast<std::ptrdiff_t>(kFieldOffsets[field]),
      record.begin() + static_cast<std::ptrdiff_t>(kFieldOffsets[field] + 2 * kFieldUnits[field]),
      0);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    record[kFieldOffsets[field] + 2 * i] = static_cast<unsigned char>(wide[i] & 0xFF);
    record[kFieldOffsets[field] + 2 * i + 1] = static_cast<unsigned char>(wide[i] >> 8);
  }
}

void SendBalloon(const std::string& kind) {
  if (!launcher) return;
  std::vector<unsigned char> record(kRecordBytes, 0);
  const char* spec = std::getenv("QLM_FAKE_GAME_BALLOON");
  std::string parts[3];
  int field = 0;
  for (const char* c = spec ? spec : "Quellmarch|Balloon|"; *c; ++c) {
    if (*c == '|' && field < 2) {
      ++field;
    } else {
      parts[field] += *c;
    }
  }
  for (int i = 0; i < 3; ++i) WriteField(record, i, std::wstring(parts[i].begin(), parts[i].end()));
  if (kind == "noncharacter-balloon") {
    // U+1FFFE as its surrogate pair.
    WriteField(record, 1,
               std::wstring(L"a\xFFFE"
                            L"b\xFFFF"
                            L"c\xFDD0"
                            L"d\xD83F\xDFFE"
                            L"e"));
  }
  const std::uint64_t own = HandleValue(game_window);
  for (int i = 0; i < 8; ++i)
    record[kWindowOffset + i] = static_cast<unsigned char>(own >> (8 * i));
  if (kind == "short-balloon") record.pop_back();
  if (kind == "unterminated-balloon") {
    for (std::size_t i = 0; i < 2 * kFieldUnits[0]; ++i) record[i] = 'A';
  }
  COPYDATASTRUCT data{};
  data.dwData = 0;
  data.cbData = static_cast<DWORD>(record.size());
  data.lpData = record.data();
  SendMessageW(launcher, WM_COPYDATA, reinterpret_cast<WPARAM>(game_window),
               reinterpret_cast<LPARAM>(&data));
  Log(kind == "balloon" || kind == "noncharacter-balloon" ? kind : "sent " + kind);
}

void RunCommand(const std::string& command) {
  if (command == "ask-state") {
    awaiting_state = true;
    Post(kGetState, 0, 0);
  } else if (command == "ping") {
    Post(kPing, 0, 0);
  } else if (command == "register") {
    Post(kRegister, 0, reinterpret_cast<LPARAM>(game_window));
  } else if (command == "find-launcher") {
    silent = false;
    if (!launcher) LookForLauncher();
  } else if (command == "balloon" || command == "noncharacter-balloon" ||
             command == "short-balloon" || command == "unterminated-balloon") {
    SendBalloon(command);
  } else if (command == "open-page") {
    const char* page = std::getenv("QLM_FAKE_GAME_PAGE");
    const std::string url = page ? page : "https://example.invalid/";
    // Above 32: the shell took it (here: wine's winebrowser, which hands it to xdg-open).
    const auto result = reinterpret_cast<std::intptr_t>(
        ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    Log(result > 32 ? "opened page" : "page not opened " + std::to_string(result));
  } else if (command == "exit") {
    DestroyWindow(game_window);
  }
}

// New complete lines of the command file since the last look.
void ReadCommands() {
  if (commands_path.empty()) return;
  FILE* file = std::fopen(commands_path.c_str(), "rb");
  if (!file) return;
  std::fseek(file, commands_read, SEEK_SET);
  std::string pending;
  int c = 0;
  std::vector<std::string> lines;
  long position = commands_read;
  while ((c = std::fgetc(file)) != EOF) {
    ++position;
    if (c == '\n') {
      lines.push_back(pending);
      pending.clear();
      commands_read = position;
    } else {
      pending += static_cast<char>(c);
    }
  }
  std::fclose(file);
  for (const std::string& line : lines) RunCommand(line);
}

LRESULT CALLBACK GameProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message >= kFirstGameMessage && message <= kLastGameMessage) {
    Log("received " + Number(message) + " " + Number(wparam) + " " +
        std::to_string(static_cast<std::int64_t>(lparam)));
    if (message == kState && awaiting_state) {
      awaiting_state = false;
      Log("pre-download state " + std::to_string(static_cast<std::int64_t>(lparam)));
    }
    return 0;
  }
  switch (message) {
    case WM_TIMER:
      if (!launcher && !silent) LookForLauncher();
      ReadCommands();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* path = std::getenv("QLM_FAKE_GAME_LOG")) {
    log_file = std::fopen(UnixPathOnWine(path).c_str(), "a");
  }
  if (const char* path = std::getenv("QLM_FAKE_GAME_COMMANDS")) {
    commands_path = UnixPathOnWine(path);
  }
  Log("pid " + Number(GetCurrentProcessId()));
  for (int i = 0; i < argc; ++i) Log("arg " + std::to_string(i) + " " + argv[i]);
  HANDLE instance = CreateMutexW(nullptr, TRUE, kInstanceMutex);
  if (!instance || GetLastError() == ERROR_ALREADY_EXISTS) {
    Log("second-instance");
    return 2;
  }
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = GameProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kGameClass;
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassW(&window_class);
  game_window = CreateWindowExW(0, kGameClass, L"Quellmarch", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40,
                                40, 320, 200, nullptr, nullptr, window_class.hInstance, nullptr);
  if (!game_window) {
    // wine gives the prefix a desktop of no process when its desktop process (explorer) has not
    // started within wine's own wait, as on a busy machine; no program of the prefix gets a
    // window then until the prefix's server has ended. Told apart from a display not reached.
    DWORD desktop_process = 0;
    GetWindowThreadProcessId(GetDesktopWindow(), &desktop_process);
    Log(desktop_process ? "no-display" : "no-display: the desktop has no process");
    return 1;
  }
  SetPropW(game_window, kGameProperty, reinterpret_cast<HANDLE>(game_window));
  Log("window " + Number(HandleValue(game_window)));
  const auto x_window = reinterpret_cast<std::uintptr_t>(GetPropA(game_window, kX11WindowProperty));
  if (x_window) Log("x-window " + Number(x_window));
  SetTimer(game_window, kPollTimer, kPollMs, nullptr);
  const char* quiet = std::getenv("QLM_FAKE_GAME_SILENT");
  silent = quiet && std::string(quiet) == "1";
  if (!silent) LookForLauncher();
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  Log("exit");
  ReleaseMutex(instance);
  CloseHandle(instance);
  return 0;
}
