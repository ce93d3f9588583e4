#pragma once

namespace platform {

// What the process does when its connection to the display breaks: the X server ended, the
// player logged out, the session's display server crashed. Every window is gone with it and no
// further request can succeed, so the process has to end.
//
// The handler runs once, on whichever thread found the connection broken, in the middle of that
// thread's window-system call; other threads keep running meanwhile. It must not return and must
// not reach for windows or for other threads' state: it says what happened and ends the process
// with _exit, so that no static destructor runs under a thread that is still working. A second
// thread that finds the connection broken waits for the first to end the process.
//
// Until a handler is set the process logs the loss and ends with _exit(kDisplayLostDefaultExit).
using DisplayLostHandler = void (*)();

constexpr int kDisplayLostDefaultExit = 1;

// Any thread; replaces the handler set before.
void SetDisplayLostHandler(DisplayLostHandler handler);

}  // namespace platform
