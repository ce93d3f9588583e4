#include "Launcher/app/exit_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "Launcher/app/app_hooks.h"
#include "Launcher/model/launcher_model.h"
#include "base/logging.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "platform/quit_message.h"
#include "platform/window_constants.h"
#include "platform/window_messages.h"

namespace {

constexpr char kSignalByte = 's';
constexpr char kStopByte = 'q';

int g_writeEnd = -1;

void OnExitSignal(int) {
  const int saved = errno;
  if (g_writeEnd >= 0) {
    [[maybe_unused]] ssize_t written = write(g_writeEnd, &kSignalByte, 1);
  }
  errno = saved;
}

}  // namespace

bool ExitSignals::Start() {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  g_writeEnd = pipe_[1];
  struct sigaction action {};
  action.sa_handler = OnExitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  watcher_ = std::thread(&ExitSignals::Watch);
  return true;
}

void ExitSignals::Stop() {
  if (pipe_[1] < 0) return;
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  [[maybe_unused]] ssize_t written = write(pipe_[1], &kStopByte, 1);
  if (watcher_.joinable()) watcher_.join();
  g_writeEnd = -1;
  close(pipe_[0]);
  close(pipe_[1]);
  pipe_[0] = pipe_[1] = -1;
}

void ExitSignals::Watch() {
  for (;;) {
    pollfd waiting{pipe_[0], POLLIN, 0};
    if (poll(&waiting, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    char byte = 0;
    while (read(pipe_[0], &byte, 1) == 1) {
      if (byte == kStopByte) return;
      if (requested_.exchange(true)) continue;  // one exit is enough
      QM_LOG(kInfo, "launcher: exit requested by signal");
      // At once, not when the UI thread gets to the task: the worker gets going on its way out
      // meanwhile.
      OnPlayerExit();
      // When the UI thread is not registered yet, it looks at requested() itself.
      base::ThreadRegistry::PostTask(kMainThreadId, [] { ExitOnUiThread(); });
    }
  }
}

void ExitSignals::ExitOnUiThread() {
  const platform::WindowHandle main = LauncherModel::Instance().mainWindow();
  if (main) {
    // The exit command's steps without its fade-out: whoever sent the signal waits for the
    // process to end (a session logging out, a service manager), and nobody looks at the
    // window going. What is being written is still finished by the shutdown that follows.
    // The exit's own part ran when the signal was heard; once more for a main window made after
    // that, whose bridge is served anew.
    OnPlayerExit();
    platform::SendWindowMessage(main, platform::WM_CLOSE, 0, 0);
  } else {
    platform::PostQuitMessage(0);
  }
}
