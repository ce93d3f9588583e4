#pragma once

#include <string>

// Starting the launcher with the desktop session: a per-user XDG autostart entry named
// "QLMLauncher".

// $XDG_CONFIG_HOME/autostart/QLMLauncher.desktop, with $HOME/.config when XDG_CONFIG_HOME is unset
// or relative; empty when neither is known.
std::string GetAutostartFilePath();

// What starts this launcher from a desktop: the installed start command when the launcher was
// started through it (QLM_LAUNCHER_COMMAND, an absolute path; that command refreshes the player's
// launcher folder from a newer package first), else |executablePath| itself.
std::string LauncherStartCommand(const std::string& executablePath);

// The entry's text for the executable, its path quoted as a Desktop Entry Exec argument. Empty
// when the path cannot be expressed (empty, or holding a line break).
std::string AutostartDesktopEntry(const std::string& executablePath);

// Writes the entry unless the file already holds exactly that text: 0 unchanged, 1 written,
// -1 failed (nothing usable was written).
int SetAutostartIfChanged(const std::string& filePath, const std::string& executablePath);

// Brings an entry written earlier for the same program (its Exec line) up to today's text: one
// from an older launcher lacks TryExec and goes on starting a removed program at every login.
// An entry for another program, or none, is left as it is. 0 unchanged, 1 written, -1 failed.
int RefreshOwnAutostart(const std::string& filePath, const std::string& executablePath);

// Deletes the entry; false only when it exists and cannot be deleted.
bool RemoveAutostart(const std::string& filePath);
