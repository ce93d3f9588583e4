#include "Launcher/app/single_instance.h"

#include <cstdio>
#include <vector>

#include "Launcher/game/launcher_messages.h"
#include "platform/window_messages.h"

SingleInstance::SingleInstance() : lock_(kLauncherInstanceLock) {}

bool SingleInstance::Acquire() {
  if (lock_.TryAcquire()) return true;
  // Held by someone else, or not possible at all: only a lock that another process holds means
  // a second instance.
  return !platform::NamedLock::IsHeld(kLauncherInstanceLock);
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
