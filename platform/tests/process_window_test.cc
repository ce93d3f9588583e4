// A picker program's window kept above the launcher's dialog: the real zenity on a private X
// server, bare and under openbox, is found by its process id once shown and marked transient for
// the dialog; its hidden helper windows and other processes' windows are left alone.
// gtest before Xlib: Xlib defines macros (None, Bool) that collide with gtest names.
#include <gtest/gtest.h>

#include "platform/process_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/testing/private_x_server.h"
#include "platform/x11/x_connection.h"

namespace platform {
namespace {

// The real picker program, with a plain window of its own, as the launcher starts it.
pid_t StartZenity() {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    setenv("NO_AT_BRIDGE", "1", 1);
    execlp("zenity", "zenity", "--info", "--text=picker stand-in", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

TEST(ProcessWindowTest, TheProgramsShownWindowBecomesTransientForTheDialog) {
  for (const bool window_manager : {false, true}) {
    SCOPED_TRACE(window_manager ? "openbox" : "bare X");
    platform_testing::PrivateXServer server;
    ASSERT_TRUE(server.Start(window_manager));
    x11::XConnection* connection = x11::XConnection::ForCurrentThread();
    ASSERT_NE(connection, nullptr);
    Display* display = connection->display();
    const ::Window dialog =
        XCreateSimpleWindow(display, connection->root(), 10, 10, 300, 200, 0, 0, 0);
    XMapWindow(display, dialog);
    XSync(display, False);

    const pid_t zenity = StartZenity();
    ASSERT_GT(zenity, 0);
    WindowHandle marked = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!marked && std::chrono::steady_clock::now() < deadline) {
      // Nobody else's window is taken for it.
      EXPECT_EQ(MakeProcessWindowTransient(getpid(), dialog), 0u);
      marked = MakeProcessWindowTransient(zenity, dialog);
      if (!marked) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(marked, 0u) << "zenity's window was not found";
    ::Window transient_for = 0;
    ASSERT_TRUE(XGetTransientForHint(display, marked, &transient_for));
    EXPECT_EQ(transient_for, dialog);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, marked, &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable);

    kill(zenity, SIGTERM);
    waitpid(zenity, nullptr, 0);
    XDestroyWindow(display, dialog);
    x11::XConnection::CloseForCurrentThread();
    server.Stop();
  }
}

}  // namespace
}  // namespace platform
