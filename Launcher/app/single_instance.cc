/*
 * Decides whether this process may run as the launcher, with two locks kept as members: one under
 * a fixed name, one on a file in the launcher's folder. Both checks lean towards starting, and
 * only a lock found to be held by another process turns the start away. Handing over to the first
 * instance uses neither lock, just a window property.
 */
#include "Launcher/app/single_instance.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/util/file_util.h"
#include "base/logging.h"
#include "platform/window_messages.h"

namespace {

constexpr char kSaveFolder[] = "save";
constexpr char kFolderLockName[] = "launcher.lock";

}  // namespace

// For "/opt/l/" the lock file is "/opt/l/save/launcher.lock"; without the trailing slash the path
// would become "/opt/lsave/launcher.lock", outside the launcher's folder.
SingleInstance::SingleInstance(const std::string& launcherFolder)
    : lock_(kLauncherInstanceLock),
      folderLock_(launcherFolder + kSaveFolder + "/" + kFolderLockName) {}

bool SingleInstance::Acquire() {
  if (lock_.TryAcquire()) return true;
  // Held by someone else, or not possible at all: only a lock that another process holds means
  // a second instance.
  return !platform::NamedLock::IsHeld(kLauncherInstanceLock);
}

bool SingleInstance::AcquireFolder() {
  std::string folder, name;
  // The lock file's folder has to exist before the lock is tried. The result of MakeDirs is not
  // looked at: TryAcquire decides.
  if (SplitPath(folderLock_.path(), folder, name)) MakeDirs(folder);
  switch (folderLock_.TryAcquire()) {
    case platform::FileLock::Result::kAcquired:
      return true;
    case platform::FileLock::Result::kHeldElsewhere:
      return false;
    case platform::FileLock::Result::kFailed:
      QM_LOG(kWarning,
             "launcher: cannot lock %s (%s); a second launcher on this folder goes unseen",
             folderLock_.path().c_str(), std::strerror(errno));
      return true;
  }
  return true;
}

bool SingleInstance::ActivateFirstInstance() {
  const std::vector<platform::WindowHandle> windows =
      platform::FindWindowsWithOwnProp(kLauncherWindowProperty);
  if (windows.empty()) return false;
  const platform::WindowHandle first = windows.front();
  if (!platform::IsWindowVisible(first)) {
    platform::PostWindowMessage(first, kMsgShowMainWindow, 0, 0);
  }
  platform::BringWindowToFront(first);
  return true;
}
