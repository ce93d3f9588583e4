// qm_bridge_channel_bench [ROUND_TRIPS]: what a line costs between the launcher's side and a
// program under wine, over each channel the game bridge could use: the inherited pipes it uses,
// a loopback TCP connection with a token, and a Unix socket reached through wine's AF_UNIX
// sockets. The wine side is qm_channel_echo.exe (beside this program), which echoes each line
// through its window thread as the bridge handles commands. Prints, per channel, the median,
// 90th and 99th percentile of the round trip in one table, so the channels are measured in the
// same run on the same machine. Needs wine on PATH and $WINEPREFIX (a prepared prefix) and a
// display for wine's window driver.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultRoundTrips = 2000;
constexpr int kWarmUpRoundTrips = 50;
constexpr int kConnectWaitMs = 60000;
constexpr int kEndWaitMs = 10000;
constexpr int kEndLookMs = 50;
static_assert(kConnectWaitMs % kEndLookMs == 0);
// A command line of the bridge's size ("post ID HANDLE MSG W L").
constexpr char kLine[] = "post 123456 1a2b3c 2527 0 4\n";

struct Figures {
  std::string channel;
  double median = 0;
  double p90 = 0;
  double p99 = 0;
  bool ok = false;
};

std::string EchoProgram(const char* self) {
  std::string path = self;
  const std::size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) +
         "/qm_channel_echo.exe";
}

pid_t StartWine(const std::vector<std::string>& args, int input, int output) {
  std::vector<char*> words;
  words.reserve(args.size() + 1);
  for (const std::string& arg : args) words.push_back(const_cast<char*>(arg.c_str()));
  words.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, "wine", &actions, nullptr, words.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

bool ReadLine(int fd, std::string* line) {
  line->clear();
  char c = 0;
  for (;;) {
    const ssize_t n = read(fd, &c, 1);
    if (n <= 0) return false;
    if (c == '\n') return true;
    *line += c;
  }
}

// |rounds| lines written to |out| and read back from |in|, each timed alone.
Figures Measure(const std::string& channel, int out, int in, int rounds) {
  Figures figures;
  figures.channel = channel;
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(rounds));
  const std::size_t size = std::strlen(kLine);
  char buffer[sizeof(kLine)];
  for (int i = 0; i < kWarmUpRoundTrips + rounds; ++i) {
    const auto start = Clock::now();
    if (write(out, kLine, size) != static_cast<ssize_t>(size)) return figures;
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = read(in, buffer + got, size - got);
      if (n <= 0) return figures;
      got += static_cast<std::size_t>(n);
    }
    if (std::memcmp(buffer, kLine, size) != 0) return figures;
    if (i >= kWarmUpRoundTrips) {
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  const auto at = [&](double part) {
    return micros[std::min(micros.size() - 1, static_cast<std::size_t>(part * micros.size()))];
  };
  figures.median = at(0.5);
  figures.p90 = at(0.9);
  figures.p99 = at(0.99);
  figures.ok = true;
  return figures;
}

// The echo ends when its channel closes; one that hangs (a channel that never connected) is
// ended.
void EndEcho(pid_t pid) {
  for (int waited = 0; waited < kEndWaitMs; waited += kEndLookMs) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(kEndLookMs * 1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

Figures OverPipes(const std::string& echo, int rounds) {
  int toEcho[2];
  int fromEcho[2];
  if (pipe(toEcho) != 0 || pipe(fromEcho) != 0) return {"inherited pipes"};
  const pid_t pid = StartWine({"wine", echo, "pipe"}, toEcho[0], fromEcho[1]);
  close(toEcho[0]);
  close(fromEcho[1]);
  Figures figures{"inherited pipes"};
  if (pid > 0) figures = Measure("inherited pipes", toEcho[1], fromEcho[0], rounds);
  close(toEcho[1]);
  close(fromEcho[0]);
  if (pid > 0) EndEcho(pid);
  return figures;
}

// Waits for the echo |pid| to connect to |listener|; -1 on time-out or when the echo ended first
// (then reaped, and |pid| set to -1).
int AcceptOne(int listener, pid_t* pid) {
  for (int waited = 0; waited < kConnectWaitMs; waited += kEndLookMs) {
    pollfd ready = {listener, POLLIN, 0};
    if (poll(&ready, 1, kEndLookMs) > 0) return accept(listener, nullptr, nullptr);
    if (waitpid(*pid, nullptr, WNOHANG) == *pid) {
      *pid = -1;
      return -1;
    }
  }
  return -1;
}

Figures OverTcp(const std::string& echo, int rounds) {
  const char* name = "loopback TCP, token";
  Figures figures{name};
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listener);
    return figures;
  }
  std::random_device random;
  char token[33];
  std::snprintf(token, sizeof(token), "%08x%08x%08x%08x", random(), random(), random(), random());
  pid_t pid =
      StartWine({"wine", echo, "tcp", std::to_string(ntohs(address.sin_port)), token}, -1, -1);
  const int connection = pid > 0 ? AcceptOne(listener, &pid) : -1;
  close(listener);
  std::string first;
  if (connection >= 0 && ReadLine(connection, &first) && first == token) {
    const int on = 1;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    figures = Measure(name, connection, connection, rounds);
  }
  if (connection >= 0) close(connection);
  if (pid > 0) EndEcho(pid);
  return figures;
}

Figures OverUnixSocket(const std::string& echo, int rounds) {
  const char* name = "Unix socket (wine AF_UNIX)";
  Figures figures{name};
  char folder[] = "/tmp/qm-channel-XXXXXX";
  if (!mkdtemp(folder)) return figures;
  const std::string path = std::string(folder) + "/echo.sock";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      listen(listener, 1) == 0) {
    // Wine reads the address as a Windows path: the Unix one on drive Z:.
    std::string windowsPath = "Z:" + path;
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    pid_t pid = StartWine({"wine", echo, "unix", windowsPath}, -1, -1);
    const int connection = pid > 0 ? AcceptOne(listener, &pid) : -1;
    if (connection >= 0) {
      figures = Measure(name, connection, connection, rounds);
      close(connection);
    }
    if (pid > 0) EndEcho(pid);
  }
  close(listener);
  unlink(path.c_str());
  rmdir(folder);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRoundTrips;
  const std::string echo = EchoProgram(argv[0]);
  if (access(echo.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "no %s\n", echo.c_str());
    return 1;
  }
  std::printf(
      "bridge channel round trip, %d lines of %zu bytes each way, echoed by a window "
      "thread under wine\n",
      rounds, std::strlen(kLine));
  std::printf("%-28s %10s %10s %10s\n", "channel", "median ms", "p90 ms", "p99 ms");
  std::fflush(stdout);
  int failed = 0;
  for (Figures (*channel)(const std::string&, int) : {OverPipes, OverTcp, OverUnixSocket}) {
    const Figures figures = channel(echo, rounds);
    if (!figures.ok) {
      std::printf("%-28s %10s\n", figures.channel.c_str(), "failed");
      ++failed;
      continue;
    }
    std::printf("%-28s %10.3f %10.3f %10.3f\n", figures.channel.c_str(), figures.median / 1000,
                figures.p90 / 1000, figures.p99 / 1000);
    std::fflush(stdout);
  }
  return failed ? 1 : 0;
}
