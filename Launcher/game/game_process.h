#pragma once

#include <functional>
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
// slot until the game's own process has ended (Launcher/game/game_guard).

inline constexpr char kGameExecutable[] = "DRUV.exe";
inline constexpr char kGameGuardProgram[] = "qm-game-guard";
// The bridge a Windows game finds the launcher through, beside the guard, which starts it.
inline constexpr char kGameBridgeProgram[] = "qm-game-bridge.exe";

// Whether the game runs: some process holds its instance lock (the game's guard, or a native game
// itself), a game whose guard has gone runs on, or a process of this user runs the game folder's
// executable (started without the launcher). Looks without taking the lock, so a game starting at
// this very moment never believes it is a second instance. Any thread; the look through the
// processes (3-10 ms on a loaded machine, Launcher/game/bench/game_lookup_bench.cc) answers for
// a second.
bool IsGameRunning();
// The same, with the look through the processes taken now: for the choice to touch the game's
// files, which a game that ended (or started) within that second must not meet with its answer.
bool IsGameRunningNow();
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

// The runner in front of the game executable: the words of $QLM_GAME_RUNNER as a shell splits
// them, nothing expanded (base/strings/shell_words.h): "wine", or a runner in a folder with a
// blank quoted or escaped, "'/opt/Proton 8.0/files/bin/wine'". Empty when unset. A value no shell
// could split (a quote left open, as in an unquoted "/home/o'brien/wine") is taken as one path as
// it stands, without its outer blanks, and said once in the log.
inline constexpr char kGameRunnerVariable[] = "QLM_GAME_RUNNER";
std::vector<std::string> GameRunnerFromEnvironment();

// The platform value of "set_platform" for this run, handed on to the game. Set by the entry point
// before any other thread starts; empty when none was given.
void SetGamePlatformOverride(const std::wstring& platform);
const std::wstring& GamePlatformOverride();

// How one start of the game came out: started, or not and why: the words of the log line and,
// where the launcher can tell, what the player can mend; anything else is put down to the game.
struct GameStartOutcome {
  enum class Cause {
    kGame,             // the game or its files, or nothing more is known
    kRunnerMissing,    // the runner's program is not there, or may not be run: |subject| names it
    kPrefixNotOwned,   // wine's prefix is another user's (after a `sudo wine`): |subject| is it
    kAnotherCopyRuns,  // a copy of the game from another folder runs: |subject| is its folder
    // A file of the launcher's that a start under a runner needs is gone (the game guard, or the
    // bridge of a Windows game): |subject| is its path. Nothing was started.
    kLauncherFileMissing,
  };
  bool started = false;
  std::string reason;
  Cause cause = Cause::kGame;
  std::string subject;
};
using GameStartCallback = std::function<void(const GameStartOutcome&)>;

// How long a game under its guard may still fail its start after the guard has started it: a
// runner that cannot run the game (wine given a file that is no program) ends within this time,
// measured at 0.8-1.5 s with wine's server running and 5.6 s without it on a loaded machine. A
// game that has not failed by then, or has shown a window of its own (ConfirmGameRunning), runs.
inline constexpr int kGameStartSettleMs = 10000;
// A guard that has not said within this time whether it could start the game is stuck.
inline constexpr int kGameGuardSilenceMs = 30000;

// Starts the game for |slot| (only slot 0 exists) in |gameFolder| and reaps it when it ends; with a
// runner, through the game guard beside the launcher's executable; without the guard, or without
// the bridge beside it for a Windows game, nothing is started (kLauncherFileMissing). |settled|
// (may be empty) hears exactly once how the start came out, and a start that failed is logged
// once with its reason:
// - at once, on the calling thread, when no process could be started (no such program, not a
//   program, exec refused, no slot, a launcher file missing) or when one was started without a
//   runner;
// - otherwise on a thread of the watch's own: not started when the guard could not execute the
//   runner, found the instance taken, or the game's own process failed (a non-zero status or a
//   signal) within kGameStartSettleMs of its start, its last lines on stderr then in the reason;
//   nor when the guard ended before that, or said nothing for kGameGuardSilenceMs. A failure the
//   guard tells is heard once the guard has ended (it lets go of the game's lock first), so a
//   start right after it finds the lock free. Started when
//   the game's own process ended well (a runner that handed the game on), still runs at the end
//   of that time, or ConfirmGameRunning came first.
// A failed start's cause is kPrefixNotOwned when the runner said so (wine's "wine: '/home/x/.wine'
// is not owned by you"), else kRunnerMissing when the runner's first word names no program the
// player may run (looked up in PATH as the start does, a relative path in |gameFolder|), else,
// when the game's own process ended at once with a failure, kAnotherCopyRuns when a copy of the
// game from another folder runs in the same prefix (game_guard/game_executable.h): it holds the
// game's mutex, which makes the installed game end, and repairing the files cannot help.
// True when a process was started (the outcome may still be "not started").
bool StartGameProcess(const std::vector<std::string>& runner, const std::wstring& gameFolder,
                      const std::string& args, const std::string& localGameVersion,
                      const std::wstring& platform, int slot, GameStartCallback settled = nullptr);

// The game shows that it runs (a window of its own registered with the launcher): every start
// still being watched counts as started now. Any thread.
void ConfirmGameRunning();

// Tests: the settle and silence times (0 restores kGameStartSettleMs, kGameGuardSilenceMs) and
// the guard program (empty restores the one beside the executable).
void SetGameStartTimesForTesting(int settleMs, int silenceMs);
void SetGameGuardForTesting(const std::string& path);

// Opens |url| in the desktop's browser. Only http and https addresses are opened: a link comes
// from a page or a downloaded package and must not start programs or open local files.
bool OpenUrlInBrowser(const std::string& url);
