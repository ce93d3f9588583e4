#pragma once

#include <list>
#include <string>
#include <vector>

// The game client as a process: its single-instance lock, its executable, its command line.
// The client is a Windows program; what starts it is configurable (for example a compatibility
// runner in front of "DRUV.exe"); without a runner the executable is run directly.
//
// A game under a runner never takes the instance lock itself (it knows only its own, inside the
// runner), and the runner's first process may end while the game runs on in others. So a runner
// is started through the game guard, a program beside the launcher that holds the lock for the
// slot until the last process of the game's tree has ended (Launcher/game/game_guard).

inline constexpr char kGameExecutable[] = "DRUV.exe";
inline constexpr char kGameGuardProgram[] = "qm-game-guard";

// Whether the game runs (some process holds its instance lock). Looks without taking the lock, so
// a game starting at this very moment never believes it is a second instance.
bool IsGameRunning();
// Number of running game instances (0 or 1); appends each free instance slot (only slot 0 exists).
int GetRunningGameCount(std::list<int>& freeSlots);

// Whether |folder| (with or without a trailing '/') holds a readable game executable.
bool IsGameExecutablePresent(const std::wstring& folder);

// What the game is started with, program first: the runner's words, the executable inside
// |gameFolder|, |args| (the MD5 of the installed version map, "empty" when there is none), and
// for an unknown installed version or one from 10077 on: "win" + |platform|, then "<slot>|1".
std::vector<std::string> BuildGameCommandLine(const std::vector<std::string>& runner,
                                              const std::wstring& gameFolder,
                                              const std::string& args,
                                              const std::string& localGameVersion,
                                              const std::wstring& platform, int slot);

// The runner in front of the game executable: the words of $QLM_GAME_RUNNER split at white space
// (for example "wine"), empty when unset.
std::vector<std::string> GameRunnerFromEnvironment();

// The platform value of "set_platform" for this run, handed on to the game. Set by the entry point
// before any other thread starts; empty when none was given.
void SetGamePlatformOverride(const std::wstring& platform);
const std::wstring& GamePlatformOverride();

// Starts the game for |slot| (only slot 0 exists; any other does nothing) in |gameFolder| and
// reaps it when it ends; with a runner, through the game guard beside the launcher's executable
// (without the guard the runner is started directly, and the game is not seen running). A start
// that fails is logged and reported: false.
bool StartGameProcess(const std::vector<std::string>& runner, const std::wstring& gameFolder,
                      const std::string& args, const std::string& localGameVersion,
                      const std::wstring& platform, int slot);

// Opens |url| in the desktop's browser. Only http and https addresses are opened: a link comes
// from a page or a downloaded package and must not start programs or open local files.
bool OpenUrlInBrowser(const std::string& url);
