/*
 * Starts the browser in its own process group with a pipe each way, and later ends and reaps it.
 * Spawn prepares everything, forks and records the pid; the child rearranges its descriptors and
 * execs. A positive pid_ means a child not yet reaped, and PollExited is the one place that clears
 * it, so WaitFor and Terminate both go through it. The profile lock check stands apart from the
 * class and works on files alone.
 */
#include "browser/runtime/chromium_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "browser/runtime/runtime_log.h"

extern char** environ;

namespace cef_runtime {
namespace {

// Child side after fork: only async-signal-safe calls until exec.
[[noreturn]] void ExecChild(pid_t parent, int command_read, int reply_write, int stderr_fd,
                            char* const* argv, char* const* envp) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the parent died before the signal was armed
  // A blocked signal mask survives exec, so without this the browser could start with SIGTERM
  // blocked if the spawning thread had it so.
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  // Move our ends clear of 3 and 4 first, or a dup2 onto 3 could close the other one.
  int high_read = ::fcntl(command_read, F_DUPFD, 10);
  int high_write = ::fcntl(reply_write, F_DUPFD, 10);
  int high_err = stderr_fd >= 0 ? ::fcntl(stderr_fd, F_DUPFD, 10) : -1;
  if (high_read < 0 || high_write < 0) ::_exit(127);
  int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(high_err >= 0 ? high_err : null_fd, 2);
  }
  // The copies dup2 makes do not carry close-on-exec, so 3 and 4 stay open across execve.
  if (::dup2(high_read, 3) < 0 || ::dup2(high_write, 4) < 0) ::_exit(127);
  ::syscall(SYS_close_range, 5u, ~0u, 0u);
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

}  // namespace

ChromiumProcess::~ChromiumProcess() {
  // With no grace, a child still running gets SIGTERM at once and SIGKILL after half a second.
  if (pid_ > 0) Terminate(std::chrono::milliseconds(0), std::chrono::milliseconds(500));
}

// True means the fork worked, not that the browser runs: a failed exec shows up later as exit code
// 127 through PollExited.
bool ChromiumProcess::Spawn(const LaunchOptions& options, int* read_fd, int* write_fd) {
  if (pid_ > 0 || options.binary.empty()) return false;
  // Everything the child needs is built before fork: the child may not allocate.
  std::vector<std::string> args;
  args.push_back(options.binary);
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // These pointers lead into the strings of args, which must stay unchanged until the fork.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // Names are compared up to the equals sign, so an extra "LANG=C" drops our "LANG=de" and the
    // child sees one LANG.
    for (const std::string& extra : options.extra_environment) {
      if (extra.substr(0, extra.find('=')) == name) replaced = true;
    }
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), options.extra_environment.begin(), options.extra_environment.end());
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int commands[2];
  int replies[2];
  // Close-on-exec keeps these ends out of other programs the process may start; a stray copy of a
  // write end would hold back end of file.
  if (::pipe2(commands, O_CLOEXEC) != 0) return false;
  if (::pipe2(replies, O_CLOEXEC) != 0) {
    ::close(commands[0]);
    ::close(commands[1]);
    return false;
  }
  int stderr_fd = -1;
  if (!options.stderr_path.empty()) {
    stderr_fd =
        ::open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // A log that cannot be opened does not stop the start; standard error then goes to /dev/null.
    if (stderr_fd < 0) RuntimeLog("cannot open browser log %s", options.stderr_path.c_str());
  }
  // Taken before the fork so that the child can tell whether its parent has already changed.
  pid_t parent = ::getpid();
  pid_t child = ::fork();
  if (child == 0) ExecChild(parent, commands[0], replies[1], stderr_fd, argv.data(), envp.data());
  ::close(commands[0]);
  ::close(replies[1]);
  if (stderr_fd >= 0) ::close(stderr_fd);
  if (child < 0) {
    ::close(commands[1]);
    ::close(replies[0]);
    return false;
  }
  ::setpgid(child, child);  // also done in the child; whichever runs first wins the race
  pid_ = child;
  *read_fd = replies[0];
  *write_fd = commands[1];
  return true;
}

bool ChromiumProcess::PollExited() {
  if (pid_ <= 0) return true;
  int status = 0;
  pid_t got = ::waitpid(pid_, &status, WNOHANG);
  // ECHILD means there is no such child left to wait for, so that counts as ended as well.
  if (got == pid_ || (got < 0 && errno == ECHILD)) {
    status_ = status;
    pid_ = -1;
    return true;
  }
  return false;
}

bool ChromiumProcess::WaitFor(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Polling comes before the deadline check, so a limit of zero still notices a child that has
    // already exited.
    if (PollExited()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int ChromiumProcess::Terminate(std::chrono::milliseconds grace,
                               std::chrono::milliseconds term_grace) {
  if (pid_ <= 0) return status_;
  // Kept aside because reaping sets pid_ to -1, while the group must still be signalled
  // afterwards.
  pid_t group = pid_;
  if (!WaitFor(grace)) {
    ::kill(-group, SIGTERM);
    if (!WaitFor(term_grace)) {
      RuntimeLog("browser did not end after SIGTERM; killing its process group");
      ::kill(-group, SIGKILL);
      WaitFor(std::chrono::milliseconds(5000));
    }
  }
  // Helpers left in the group (renderers) go with it.
  ::kill(-group, SIGKILL);
  return status_;
}

bool TakeOverStaleProfileLock(const std::string& profile) {
  std::string lock = profile + "/SingletonLock";
  char target[PATH_MAX];
  ssize_t n = ::readlink(lock.c_str(), target, sizeof(target) - 1);
  // No link, or a file that is not a symbolic link, counts as no lock.
  if (n <= 0) return true;
  target[n] = '\0';
  std::string value(target);
  // The number after the last dash is the pid, so "my-host-1234" gives 1234; without a dash the
  // pid is 0 and the lock counts as stale.
  std::size_t dash = value.rfind('-');
  long pid = dash == std::string::npos ? 0 : std::strtol(value.c_str() + dash + 1, nullptr, 10);
  // Signal 0 delivers nothing and only tests whether the process can be signalled.
  if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0) {
    RuntimeLog("the browser profile is in use by process %ld", pid);
    return false;
  }
  for (const char* name : {"/SingletonLock", "/SingletonSocket", "/SingletonCookie"}) {
    ::unlink((profile + name).c_str());
  }
  return true;
}

}  // namespace cef_runtime
