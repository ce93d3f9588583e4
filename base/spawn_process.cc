/*
 * Starts child processes, either left to run on their own or waited for while their standard
 * output is collected. Both ways build a null-terminated argv and a list of file actions, then go
 * through SpawnUnblocked. A child left alone is reaped by a background thread. A collected one is
 * reaped by the calling thread, which can publish the pid in an atomic so that another thread may
 * end it.
 */
#include "base/spawn_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/files/scoped_fd.h"

extern char** environ;

namespace base {
namespace {

// First descriptor the child does not inherit: everything after stdin, stdout and stderr.
constexpr int kFirstClosedDescriptor = 3;

// The pointers lead into the strings of `words`, so that vector must outlive the result and stay
// unchanged until the spawn is done.
std::vector<char*> NullTerminated(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  pointers.reserve(words.size() + 1);
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// posix_spawn(p) with a child that starts with no signal blocked: a mask only outlives exec by
// accident (a thread that keeps signals for another, a guard that waits for them), and a program
// started with SIGTERM blocked could never be asked to end.
int SpawnUnblocked(pid_t* pid, const std::string& program,
                   const posix_spawn_file_actions_t* actions, char* const* argv,
                   char* const* envp) {
  posix_spawnattr_t attributes;
  if (int rc = posix_spawnattr_init(&attributes); rc != 0) return rc;
  sigset_t none;
  sigemptyset(&none);
  int rc = posix_spawnattr_setsigmask(&attributes, &none);
  // Without this flag the mask set above is ignored and the child inherits the calling thread's.
  if (rc == 0) rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  if (rc == 0) {
    // A name without a slash is looked up through PATH; one with a slash is used as a path.
    const bool searchPath = program.find('/') == std::string::npos;
    rc = searchPath ? posix_spawnp(pid, program.c_str(), actions, &attributes, argv, envp)
                    : posix_spawn(pid, program.c_str(), actions, &attributes, argv, envp);
  }
  posix_spawnattr_destroy(&attributes);
  return rc;
}

}  // namespace

bool SpawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const SpawnOptions& options) {
  if (program.empty()) {
    errno = ENOENT;
    return false;
  }
  std::vector<std::string> words;
  words.reserve(arguments.size() + 1);
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = NullTerminated(words);
  std::vector<std::string> environment;
  std::vector<char*> envp;
  if (options.environment) {
    environment = *options.environment;
    envp = NullTerminated(environment);
  }
  char** childEnvironment = options.environment ? envp.data() : environ;

  // dup2 onto itself would leave the descriptor's close-on-exec flag set: a copy elsewhere first.
  ScopedFd report;
  if (options.reportDescriptor >= 0) {
    // Asking for 4 or higher ensures the copy is never 3 itself, so the child's dup2 onto 3 really
    // duplicates and clears close-on-exec. The parent's copy closes when this function returns.
    report.reset(fcntl(options.reportDescriptor, F_DUPFD_CLOEXEC, kFirstClosedDescriptor + 1));
    if (!report) return false;
  }
  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
    errno = rc;
    return false;
  }
  bool ok = !report ||
            posix_spawn_file_actions_adddup2(&actions, report.get(), kFirstClosedDescriptor) == 0;
  if (ok) {
    // File actions run in the order they were added, so the report descriptor must reach 3 before
    // this closes the rest. With a report, closing starts at 4, which also drops the copy; without
    // one, at 3.
    ok = posix_spawn_file_actions_addclosefrom_np(
             &actions, report ? kFirstClosedDescriptor + 1 : kFirstClosedDescriptor) == 0;
  }
  if (ok && !options.workingFolder.empty()) {
    ok = posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str()) == 0;
  }
  pid_t pid = -1;
  int error = ok ? 0 : EINVAL;
  if (ok) error = SpawnUnblocked(&pid, program, &actions, argv.data(), childEnvironment);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    // posix_spawn returns its error instead of setting errno. It is stored after the clean-up
    // calls, which could otherwise overwrite it.
    errno = error;
    return false;
  }
  // Waits only to reap the child, which would otherwise stay a zombie. The exit status is dropped:
  // true from this function means started, not succeeded.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool RunForOutput(const std::string& program, const std::vector<std::string>& arguments,
                  std::string& output, int& exitCode, std::atomic<pid_t>* running) {
  output.clear();
  exitCode = -1;
  if (program.empty()) return false;
  int pipeFds[2];
  // Close-on-exec keeps a child started by another thread at the same moment from inheriting the
  // write end and holding the pipe open. The dup2 onto stdout clears the flag for our own child.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = NullTerminated(words);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return false;
  }
  bool ok = posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO) == 0 &&
            posix_spawn_file_actions_addclosefrom_np(&actions, kFirstClosedDescriptor) == 0;
  pid_t pid = -1;
  if (ok) ok = SpawnUnblocked(&pid, program, &actions, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or the read loop below would never see end of file.
  close(pipeFds[1]);
  if (!ok) {
    close(pipeFds[0]);
    return false;
  }
  if (running) running->store(pid);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      // Ends at end of file, once every holder of the write end has closed it, including processes
      // the child started. A read error other than EINTR also ends it, keeping the output so far.
      break;
    }
  }
  close(pipeFds[0]);
  // Cleared while the child is still unreaped, so its id cannot have been given to another
  // process when someone signals it.
  if (running) running->store(0);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal, as by TerminateRunning, has no exit code and reports -1. The
  // function still returns true, since the program did start.
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

void TerminateRunning(const std::atomic<pid_t>& running) {
  const pid_t pid = running.load();
  // Zero means no child is running, and kill with 0 or -1 would signal a whole group or nearly
  // every process, so only a positive id is passed on.
  if (pid > 0) ::kill(pid, SIGTERM);
}

}  // namespace base
