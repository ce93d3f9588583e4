#pragma once

#include <string>
#include <string_view>

// What qm-game-guard tells the launcher that started it about the game's start, on the pipe the
// launcher hands it (`--report-fd=N`): one line per fact, no control characters (a text's own
// are sent as '?'), at most kMaxGuardReportLine bytes with its newline.
//
//   started            the game's process exists (the runner or the game was executed)
//   not-started REASON the runner or the game could not be executed; the guard ends
//   taken              another game holds the instance: nothing was started; the guard ends
//   said TEXT          one of the last lines the game's processes wrote to stderr, oldest first,
//                      sent just before the ended or killed line (a runner says there why it
//                      failed: wine's "wine: '/home/x/.wine' is not owned by you")
//   ended CODE         the game's own process ended with exit status CODE
//   killed SIGNAL      the game's own process was ended by SIGNAL
//
// A reader skips lines it does not know, so a guard may say more than an older launcher hears.
//
// The guard closes the pipe at its end, once it has let go of the game's instance lock (a
// not-started line comes only then too): the pipe's end after a failed start tells the launcher
// that a new start will find the lock free. The launcher reads it only while it decides whether
// the start worked; a guard whose reader has gone writes on regardless (it ignores SIGPIPE).

inline constexpr char kGuardReportOption[] = "--report-fd=";
inline constexpr size_t kMaxGuardReportLine = 512;

struct GuardReport {
  enum class Kind { kUnknown, kStarted, kNotStarted, kTaken, kSaid, kEnded, kKilled };
  Kind kind = Kind::kUnknown;
  int number = 0;      // the exit status or the signal
  std::string reason;  // not-started's words, or the line said
};

// The line for |report| (its newline included).
std::string FormatGuardReport(const GuardReport& report);
// One line without its newline; kUnknown for anything else (a line of another version, noise).
GuardReport ParseGuardReport(std::string_view line);
