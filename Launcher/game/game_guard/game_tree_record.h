#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a game guard leaves behind about the game it runs, so that the game can still be found
// when the guard itself is gone (killed, crashed) and the game runs on without it: the lock is
// free then, but the game's files are still the running game's.
//
// The guard puts its process id into the environment of the game it starts
// (kGameGuardPidVariable); every process of the game's tree inherits it, those that leave the
// guard's ancestry (re-parented to init once the guard died) or its process group included. A
// process counts as the game's when its environment names the guard of the record, it started no
// earlier than that guard did (a later process that got the guard's number carries no such
// variable, and one that does was started by that guard's game), and it was started for the
// recorded game's executable (game_executable.h): a page's browser the game opened carries the
// variable too, and is not the game. The bridge is started without the variable, and wine's own
// processes of the prefix (its server and services, which may have inherited it) are left out by
// name.
namespace game_guard {

struct GameTreeRecord {
  pid_t guard = 0;
  // The guard's start, in clock ticks since boot (/proc/PID/stat's 22nd field).
  std::uint64_t guardStart = 0;
  // What the guard ran: the runner's words, the game's executable and its arguments.
  std::vector<std::string> command;
};

// The record's file, beside the game's instance lock.
std::string GameTreeRecordPath();

// Written by a guard that holds the game's lock, before it starts the game; replaced whole.
// False when a word of the command cannot be kept (a line break) or the file cannot be written.
bool WriteGameTreeRecord(const GameTreeRecord& record);
// Removed by the guard that holds the lock once the game's tree has ended, or by anyone who found
// the record's game ended while nobody held the lock.
void RemoveGameTreeRecord();
// The record, when there is one and it is well formed.
std::optional<GameTreeRecord> ReadGameTreeRecord();

// When |pid| started, in clock ticks since boot; 0 when it cannot be read.
std::uint64_t ProcessStartTime(pid_t pid);

// The processes of the record's game that still run (see above), in ascending order.
std::vector<pid_t> FindGameTreeProcesses(const GameTreeRecord& record);

// Whether |name| (as the kernel keeps a process's name, at most 15 bytes) is one of the processes
// wine runs for the prefix itself.
bool IsWineOwnProcess(const std::string& name);

}  // namespace game_guard
