#pragma once

#include <string>

#include "platform/file_lock.h"
#include "platform/named_lock.h"

// One launcher per user, and one per launcher folder. Main thread, before any other starts.
//  - Per user: the first instance holds the lock "_QLM_LAUNCHER_JAPAN" in the runtime folder until
//    it ends (the kernel releases it however the process ends). A later start hands over to the
//    first one and ends.
//  - Per folder: the first instance also holds "save/launcher.lock" in its own folder. The
//    runtime folder depends on the environment (another login, cron or a script may have none,
//    or another one), and two launchers on one folder would update the same files at once.
class SingleInstance {
 public:
  // |launcherFolder| with a trailing '/'.
  explicit SingleInstance(const std::string& launcherFolder);

  // true when this process is the first instance (also when the lock cannot be made at all: a
  // broken runtime folder must not keep the player from starting).
  bool Acquire();

  // true unless another process holds the folder's lock. A folder where the lock cannot be made
  // (read-only, say) does not keep the player from starting; the log says why.
  bool AcquireFolder();

  // Second instance: finds the first instance's main window by its property, asks it to show
  // itself when hidden, and brings it to the front. false when no such window exists (the first
  // one is still starting or already closing, or it shows on another display).
  static bool ActivateFirstInstance();

 private:
  platform::NamedLock lock_;
  platform::FileLock folderLock_;
};
