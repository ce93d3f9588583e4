// qm_channel_echo.exe: the wine side of the bridge channel benchmark. Run by wine, it echoes
// every line it reads back to the Linux side over one of the channels a game bridge could use:
//   qm_channel_echo.exe pipe              its stdin and stdout (pipes the benchmark hands it)
//   qm_channel_echo.exe tcp PORT TOKEN    a loopback TCP connection to PORT, TOKEN its first line
//   qm_channel_echo.exe unix PATH         a Unix socket at PATH, through wine's AF_UNIX sockets
// It ends when the other side closes. Each line goes through the window thread's message queue
// (SendMessage from the reading thread), as the bridge's commands do.

// winsock2.h before windows.h, which would otherwise bring the old winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <afunix.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr UINT kLineMessage = WM_APP + 1;
constexpr std::size_t kBufferBytes = 4096;

// Where lines come from and go to: a socket, or (INVALID_SOCKET) stdin and stdout.
SOCKET channel = INVALID_SOCKET;
HWND window = nullptr;

bool ReadSome(char* buffer, int size, int* got) {
  if (channel != INVALID_SOCKET) {
    *got = recv(channel, buffer, size, 0);
    return *got > 0;
  }
  DWORD count = 0;
  if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, static_cast<DWORD>(size), &count,
                nullptr)) {
    return false;
  }
  *got = static_cast<int>(count);
  return count > 0;
}

bool WriteAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    int wrote = 0;
    if (channel != INVALID_SOCKET) {
      wrote = send(channel, text.data() + done, static_cast<int>(text.size() - done), 0);
    } else {
      DWORD count = 0;
      if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data() + done,
                     static_cast<DWORD>(text.size() - done), &count, nullptr)) {
        return false;
      }
      wrote = static_cast<int>(count);
    }
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

LRESULT CALLBACK EchoProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kLineMessage) {
    WriteAll(*reinterpret_cast<const std::string*>(lparam) + "\n");
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

DWORD WINAPI ReadLines(LPVOID) {
  char buffer[kBufferBytes];
  std::string pending;
  int got = 0;
  while (ReadSome(buffer, sizeof(buffer), &got)) {
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      SendMessageW(window, kLineMessage, 0, reinterpret_cast<LPARAM>(&line));
    }
  }
  PostMessageW(window, WM_CLOSE, 0, 0);
  return 0;
}

SOCKET ConnectTcp(int port, const char* token) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  const std::string first = std::string(token) + "\n";
  send(s, first.data(), static_cast<int>(first.size()), 0);
  return s;
}

SOCKET ConnectUnix(const char* path) {
  SOCKET s = socket(AF_UNIX, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return s;
  SOCKADDR_UN address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof(address.sun_path)) return INVALID_SOCKET;
  std::strcpy(address.sun_path, path);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  WSADATA data;
  if (mode != "pipe" && WSAStartup(MAKEWORD(2, 2), &data) != 0) return 2;
  if (mode == "tcp" && argc == 4) {
    channel = ConnectTcp(std::atoi(argv[2]), argv[3]);
  } else if (mode == "unix" && argc == 3) {
    channel = ConnectUnix(argv[2]);
  } else if (mode != "pipe") {
    std::fprintf(stderr, "usage: qm_channel_echo.exe pipe | tcp PORT TOKEN | unix PATH\n");
    return 64;
  }
  if (mode != "pipe" && channel == INVALID_SOCKET) {
    std::fprintf(stderr, "qm_channel_echo: cannot connect (%d)\n", WSAGetLastError());
    return 1;
  }
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = EchoProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"QuellmarchChannelEcho";
  RegisterClassW(&window_class);
  window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           window_class.hInstance, nullptr);
  if (!window) return 1;
  HANDLE reader = CreateThread(nullptr, 0, ReadLines, nullptr, 0, nullptr);
  if (!reader) return 1;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  CloseHandle(reader);
  return 0;
}
