// A stand-in for the game client, for tests and the local demo: it holds the game's instance lock,
// shows a window of the game's class marked with the game's property, registers with a running
// launcher and asks it the game's questions, and writes down what it was started with and every
// message it receives.
//
// $QLM_FAKE_GAME_LOG: file that gets one line per fact ("pid", "cwd", "arg", "window", "sent",
//   "received", "second-instance"); flushed line by line so that tests can watch it.
// $QLM_FAKE_GAME_EXIT_AFTER_MS: ends by itself after that many milliseconds.
// $QLM_FAKE_GAME_BALLOON: "title|text|sound file": after registering, and again on each SIGUSR1,
//   asks the launcher for a balloon notification that flashes the game's window ("balloon" in the
//   log when sent). The signal lets a test ask while another window has the focus: a window
//   manager does not mark the focused window as wanting attention.
// SIGUSR2 asks the launcher the pre-download state once more; the answer is logged as
//   "pre-download state N", so a test can ask at the moments it chooses.
// Started by the game guard (whose id is in $QLM_GAME_GUARD_PID, and which is then its parent),
// it finds the instance lock held by that guard for it and runs as the first instance.
// SIGTERM or SIGINT end it cleanly.

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/game/tray_balloon_request.h"
#include "base/loop_clock.h"
#include "base/strings/string_util.h"
#include "platform/named_lock.h"
#include "platform/native_window.h"
#include "platform/ui_message_loop.h"
#include "platform/window_messages.h"

namespace {

constexpr std::int32_t kStandInColour = 0x2E7D32;

volatile sig_atomic_t stop_requested = 0;
volatile sig_atomic_t balloon_requested = 0;
volatile sig_atomic_t state_asked = 0;

void OnStopSignal(int) { stop_requested = 1; }
void OnBalloonSignal(int) { balloon_requested = 1; }
void OnAskSignal(int) { state_asked = 1; }

// Whether the game guard that started this process holds the instance lock for it.
bool StartedByGuard() {
  const char* text = std::getenv(kGameGuardPidVariable);
  if (!text || !*text) return false;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  return *end == '\0' && pid > 0 && pid == static_cast<long>(getppid());
}

class Log {
 public:
  Log() {
    if (const char* path = std::getenv("QLM_FAKE_GAME_LOG")) file_ = std::fopen(path, "a");
  }
  ~Log() {
    if (file_) std::fclose(file_);
  }
  void Line(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    if (!file_) return;
    std::fprintf(file_, "%s\n", text.c_str());
    std::fflush(file_);
  }

 private:
  FILE* file_ = nullptr;
};

class GameWindow : public platform::WindowDelegate {
 public:
  explicit GameWindow(Log& log) : log_(log) {}
  platform::LResult OnWindowMessage(platform::MessageId message, platform::WParam wparam,
                                    platform::LParam lparam) override {
    log_.Line("received " + std::to_string(message) + " " + std::to_string(wparam) + " " +
              std::to_string(lparam));
    if (message == kMsgGamePreDownloadState && awaitingState_) {
      awaitingState_ = false;
      log_.Line("pre-download state " + std::to_string(lparam));
    }
    return 0;
  }

  // The next state message is the answer to a question asked now.
  void AwaitState() { awaitingState_ = true; }

 private:
  Log& log_;
  bool awaitingState_ = false;
};

void SendRequests(Log& log, platform::WindowHandle own) {
  auto launchers = platform::FindWindowsWithOwnProp(kLauncherWindowProperty);
  if (launchers.empty()) return;
  const platform::WindowHandle launcher = launchers.front();
  const platform::MessageId requests[] = {kMsgGameRegister, kMsgGameGetPreDownloadState,
                                          kMsgGameGetPreDownloadProgress,
                                          kMsgGameGetPreDownloadSpeed, kMsgGamePing};
  for (platform::MessageId message : requests) {
    platform::LParam lparam = message == kMsgGameRegister ? static_cast<platform::LParam>(own) : 0;
    if (platform::PostWindowMessage(launcher, message, 0, lparam)) {
      log.Line("sent " + std::to_string(message));
    }
  }
}

void AskPreDownloadState(Log& log, GameWindow& window) {
  auto launchers = platform::FindWindowsWithOwnProp(kLauncherWindowProperty);
  if (launchers.empty()) return;
  window.AwaitState();
  if (platform::PostWindowMessage(launchers.front(), kMsgGameGetPreDownloadState, 0, 0)) {
    log.Line("sent " + std::to_string(kMsgGameGetPreDownloadState));
  }
}

// The balloon request the game sends the launcher: WM_COPYDATA with tag 0 and the fixed record.
void SendBalloon(Log& log, platform::WindowHandle own, const std::string& spec) {
  auto launchers = platform::FindWindowsWithOwnProp(kLauncherWindowProperty);
  if (launchers.empty()) return;
  std::vector<std::string> parts(3);
  std::size_t field = 0;
  for (char c : spec) {
    if (c == '|' && field < 2) {
      ++field;
    } else {
      parts[field] += c;
    }
  }
  TrayBalloonRequest request{Utf8ToWide(parts[0]), Utf8ToWide(parts[1]), Utf8ToWide(parts[2]), own};
  const auto record = EncodeTrayBalloonRequest(request);
  if (platform::SendWindowData(launchers.front(), own, 0, record.data(), record.size())) {
    log.Line("balloon");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Log log;
  log.Line("pid " + std::to_string(getpid()));
  char cwd[4096];
  log.Line(std::string("cwd ") + (getcwd(cwd, sizeof(cwd)) ? cwd : "?"));
  for (int i = 0; i < argc; ++i) log.Line("arg " + std::to_string(i) + " " + argv[i]);

  platform::NamedLock instance(kGameInstanceLock);
  if (!instance.TryAcquire()) {
    if (!StartedByGuard()) {
      log.Line("second-instance");
      return 2;
    }
    log.Line("guarded by " + std::to_string(getppid()));
  }

  signal(SIGTERM, OnStopSignal);
  signal(SIGINT, OnStopSignal);
  signal(SIGUSR1, OnBalloonSignal);
  signal(SIGUSR2, OnAskSignal);

  base::UIMessageLoop loop;
  GameWindow delegate(log);
  platform::NativeWindow window;
  platform::NativeWindowOptions options;
  options.title = "Quellmarch";
  options.window_class = kGameWindowClass;
  options.width = 320;
  options.height = 200;
  // A colour of its own, so a screenshot tells the stand-in's window from an empty one.
  options.background = kStandInColour;
  if (!window.Create(options, &delegate)) {
    log.Line("no-display");
    return 1;
  }
  platform::SetWindowProp(window.handle(), kGameWindowProperty, window.handle());
  platform::ShowWindow(window.handle());
  log.Line("window " + std::to_string(window.handle()));
  SendRequests(log, window.handle());
  const char* balloon = std::getenv("QLM_FAKE_GAME_BALLOON");
  if (balloon) SendBalloon(log, window.handle(), balloon);

  int64_t deadline = 0;
  if (const char* after = std::getenv("QLM_FAKE_GAME_EXIT_AFTER_MS")) {
    deadline = base::NowMicroseconds() + std::atoll(after) * 1000;
  }
  std::function<void()> watch = [&] {
    if (stop_requested || (deadline && base::NowMicroseconds() >= deadline)) {
      loop.QuitWhenIdle();
      return;
    }
    if (balloon_requested) {
      balloon_requested = 0;
      if (balloon) SendBalloon(log, window.handle(), balloon);
    }
    if (state_asked) {
      state_asked = 0;
      AskPreDownloadState(log, delegate);
    }
    loop.PostDelayedTask(watch, base::TimeDelta::FromMilliseconds(20));
  };
  loop.PostTask(watch);
  loop.Run();
  log.Line("exit");
  return 0;
}
