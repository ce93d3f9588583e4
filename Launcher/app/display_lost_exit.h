#pragma once

// How the launcher ends when its display goes away (the player logs out, the display server
// crashes): one log line, then the process ends at once with kExitDisplayLost.
//
// Why not the orderly shutdown: the loss is found inside a window-system call of the UI thread or
// of the worker, which must not return into the window system, and stopping the worker from there
// would wait on a thread that may itself be stuck on its own broken connection. Ending at once is
// what the launcher's files are built to survive: the download journal survives interruption at
// any point, and settings and state files are replaced whole (written beside, then renamed). The
// game keeps running: it is started in a process group of its own and the launcher sends it
// nothing on the way out.
namespace display_lost_exit {

// The exit status after the display went away.
constexpr int kExitDisplayLost = 4;

// Installs the handler in the window system; call once, before any window or thread starts.
void Install();

}  // namespace display_lost_exit
