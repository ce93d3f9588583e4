/*
 * Hands the process arguments to LauncherMain and returns its exit code.
 */
#include "Launcher/app/launcher_main.h"

int main(int argc, char** argv) { return LauncherMain(argc, argv); }
