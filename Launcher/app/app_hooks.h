#pragma once

class DownloaderHost;

// Connects the layers that are built on top of the model back to it: the update engine makes the
// states the model's requests ask for, the UI framework reloads its resources, the download
// manager reports to the main window and to analytics and reads the player's limits, and a
// change of settings reaches the transfers and the reports. Installed once at start-up, before
// either thread runs.
void InstallApplicationHooks();

// The application's part of the player's exit, run as the exit begins (by the main window just
// before it closes, on the UI thread, or by ExitSignals when a signal is heard): sets
// ExitRequestedFlag and ends the lookups waiting for a game bridge. Any thread; installed by
// InstallApplicationHooks.
void OnPlayerExit();

// The download manager's view of the launcher (used by the worker's start-up).
DownloaderHost* ApplicationDownloaderHost();
