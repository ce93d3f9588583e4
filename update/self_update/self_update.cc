#include "update/self_update/self_update.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "base/files/file_io.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/spawn_process.h"
#include "base/strings/string_util.h"
#include "update/self_update/deferred_installs.h"

extern char** environ;

namespace {

std::atomic<bool> handOffStarted{false};

// The environment of this process without `variable`, plus `extra` when not empty.
std::vector<std::string> EnvironmentWith(const std::string& variable, const std::string& extra) {
  std::vector<std::string> out;
  const std::string prefix = variable + "=";
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) out.push_back(*entry);
  }
  if (!extra.empty()) out.push_back(extra);
  return out;
}

// Starts `program` with `arguments` and exactly the given environment.
bool Spawn(const std::string& program, const std::vector<std::string>& arguments,
           std::vector<std::string> environment) {
  base::SpawnOptions options;
  options.environment = std::move(environment);
  return base::SpawnProcess(program, arguments, options);
}

std::string OwnExecutablePath() {
  return WideToUtf8(base::GetModuleFilePath(base::GetCurrentModuleHandle()));
}

}  // namespace

bool SelfUpdate::Start(const std::string& restartCommand, bool replaceExe) {
  // Both the restart prompt and the shutdown may ask in one run; only the first counts.
  if (handOffStarted.exchange(true)) return false;
  if (!base::CopyFileReplacing(OwnExecutablePath(), kHandOffProgram)) {
    QM_LOG(kError, "launcher: cannot copy itself to %s", kHandOffProgram);
    return false;
  }
  std::vector<std::string> arguments = {"replace", replaceExe ? kNewExecutable : "",
                                        replaceExe ? kExecutable : "", restartCommand};
  // Appended rather than concatenated: GCC 12 at -O1 under ThreadSanitizer misreads the inlined
  // concatenation of temporaries as an overflow.
  std::string waitFor = kWaitPidVariable;
  waitFor += '=';
  waitFor += std::to_string(getpid());
  if (!Spawn(kHandOffProgram, arguments, EnvironmentWith(kWaitPidVariable, waitFor))) {
    QM_LOG(kError, "launcher: cannot start %s", kHandOffProgram);
    return false;
  }
  return true;
}

bool SelfUpdate::WaitForProcessExit(pid_t pid, int timeoutMs) {
  if (pid <= 0) return true;
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    pollfd entry{fd, POLLIN, 0};
    int rc;
    do {
      rc = poll(&entry, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    close(fd);
    return rc > 0;
  }
  if (errno == ESRCH) return true;
  // Kernels without pidfd: look every 20 ms.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (kill(pid, 0) == 0 || errno == EPERM) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

SelfUpdate::Outcome SelfUpdate::PerformHandOff(const std::string& src, const std::string& dst,
                                               const std::string& restart, int waitMs) {
  Outcome outcome;
  // The launcher must be gone before its files are replaced and a new one starts (the new one
  // would otherwise find the old one's single-instance lock and hand over to it).
  const char* waitPid = std::getenv(kWaitPidVariable);
  if (waitPid && *waitPid) {
    outcome.waitedForExit =
        WaitForProcessExit(static_cast<pid_t>(std::strtol(waitPid, nullptr, 10)), waitMs);
    if (!outcome.waitedForExit) {
      QM_LOG(kWarning, "launcher: the old launcher did not end; replacing its files anyway");
    }
  }
  if (!src.empty() && !dst.empty()) {
    // The downloaded file is not executable; the new launcher keeps the old one's permissions,
    // or it could not be started again (by the restart below or by the player).
    struct stat old {};
    const mode_t mode = stat(dst.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0755;
    // Written beside DST and renamed over it: a power cut leaves the old or the new launcher,
    // never half of one. SRC goes once it is in place (a copy the size of the launcher, no use
    // any more); when DST could not be replaced it stays for the next hand-off.
    outcome.executableReplaced = base::CopyFileReplacing(src, dst) && chmod(dst.c_str(), mode) == 0;
    if (!outcome.executableReplaced) {
      QM_LOG(kError, "launcher: cannot replace %s", dst.c_str());
    } else if (unlink(src.c_str()) != 0 && errno != ENOENT) {
      QM_LOG(kWarning, "launcher: cannot remove %s (%s)", src.c_str(), std::strerror(errno));
    }
  }
  outcome.cefFailures = static_cast<int>(ApplyDeferredCef(".").size());
  outcome.fontFailures = static_cast<int>(ApplyDeferredFonts(".", UserFontFolder()).size());
  if (!restart.empty()) {
    outcome.restarted = Spawn(restart, {}, EnvironmentWith(kWaitPidVariable, ""));
    if (!outcome.restarted) QM_LOG(kError, "launcher: cannot start %s", restart.c_str());
  }
  return outcome;
}

void SelfUpdate::RunHandOff(const std::string& src, const std::string& dst,
                            const std::string& restart) {
  PerformHandOff(src, dst, restart);
  DeleteSelfAndExit();
}

void SelfUpdate::DeleteSelfAndExit() {
  // A running program's file can be removed; the process keeps its image until it ends.
  const std::string self = OwnExecutablePath();
  if (!self.empty()) unlink(self.c_str());
  std::fflush(nullptr);
  _exit(0);
}
