#pragma once

// The game's folder belongs to the game while it runs: nothing of the launcher writes there then.
// Under wine nothing locks a running program's files, so whatever would replace or delete them
// asks here first.

// True when the game runs (IsGameRunning): then, unless a box is open already, |what| (the work
// left undone, for the log) is logged in one line and the player sees the running-game notice,
// the one the buttons show for a game that runs. False when the game's files may be written. Any
// thread.
bool GameFilesInUse(const char* what);
