#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What /proc tells of the machine's processes: their numbers, their state, their command lines,
// their environment and the files mapped into them. Only reads. A process may end between two
// reads, and another may take its number: each read on its own says false or empty then, and a
// caller that needs two facts of one process checks its start time (ProcessStat::start).
// Any thread.
namespace process_list {

// The numbers of the processes running now, ascending.
std::vector<pid_t> ListProcesses();

struct ProcessStat {
  std::string name;  // as the kernel keeps it: at most 15 bytes
  char state = '?';  // 'Z' for a zombie
  pid_t parent = 0;
  std::uint64_t start = 0;  // clock ticks since boot
};

// /proc/PID/stat; false when the process is gone or the line is not what the kernel writes.
bool ReadProcessStat(pid_t pid, ProcessStat* stat);

// The words of the command line, at most the first kCommandLineBytes of it (a word cut there is
// kept as far as it goes); empty for a process that is gone, a zombie or a kernel thread.
inline constexpr std::size_t kCommandLineBytes = 8192;
std::vector<std::string> ReadCommandLine(pid_t pid);

// Whether the environment the process was started with holds |entry| ("NAME=value") whole.
bool EnvironmentHas(pid_t pid, const std::string& entry);
// The value of |name| in the environment the process was started with (its first entry of that
// name); nullopt when it has none or the environment cannot be read.
std::optional<std::string> EnvironmentValue(pid_t pid, const std::string& name);

// Whether the process belongs to this process's real user (the owner of its /proc folder).
bool IsOwnUsers(pid_t pid);

// Whether the file |device|:|inode| is mapped into the process (its program, a library, an image
// wine maps), or a file at |path| (its real path; empty: none), also one deleted since: a file
// system that stacks others (overlayfs) may show the mapping with the lower file's numbers. False
// when the process's maps cannot be read (another user's process, one that has ended).
bool MapsFile(pid_t pid, dev_t device, ino_t inode, const std::string& path);

}  // namespace process_list
