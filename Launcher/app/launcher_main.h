#pragma once

// The launcher's process entry: working directory, command-line modes, single instance, the UI
// thread. Returns the process exit code (0 on every path).
int LauncherMain(int argc, char** argv);
