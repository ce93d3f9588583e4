#pragma once

#include <sys/types.h>

#include <string>

// What the game guard needs to know about the programs it starts and the processes they leave.
namespace game_guard {

// Whether |path| is a Windows program (an "MZ" header whose e_lfanew names a "PE\0\0"
// signature): only such a game gets the wine bridge. A runner is a word of the environment and
// may run anything (the tests' native stand-in among them); the game's own file says what it is.
bool IsWindowsProgram(const std::string& path);

class GameExecutable;

// Whether the game still runs below its guard: a process whose ancestry leads to |guard| (the
// guard is the tree's subreaper, so orphans keep that ancestry), that is not a zombie and was
// started for the game's |executable| (GameExecutable::StartedFor: the game's own process, or a
// runner's on its way to it). What the game started besides does not count, nor does |bridge|
// (-1: none runs) or anything below it, nor the processes wine runs for the prefix itself (its
// server and services, which wine starts beside the first program of a prefix and ends after the
// last one, so they outlive the game for as long as any program of the prefix runs: the bridge, a
// neighbour the player started beside the game, or a page's browser the game opened).
bool GameTreeAlive(pid_t guard, pid_t bridge, const GameExecutable& executable);

}  // namespace game_guard
