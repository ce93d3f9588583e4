/*
 * Keeps one count per owner window in a static map, disabling the owner when its count leaves zero
 * and enabling and focusing it when the count returns there.
 */
#include "Launcher/forms/modal_owner.h"

#include <map>

#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "platform/window_system.h"

namespace modal_owner {
namespace {

std::map<platform::WindowHandle, int>& Counts() {
  static std::map<platform::WindowHandle, int> counts;
  return counts;
}

}  // namespace

void Cover(platform::WindowHandle owner) {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  if (!owner) return;
  if (Counts()[owner]++ == 0) platform::EnableWindow(owner, false);
}

void Uncover(platform::WindowHandle owner) {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  auto it = Counts().find(owner);
  if (it == Counts().end()) return;
  if (--it->second > 0) return;
  // Dropping the entry makes uncovered and unknown owners the same case. With two covers, the
  // first Uncover goes from 2 to 1 and returns above.
  Counts().erase(it);
  platform::EnableWindow(owner, true);
  platform::SetFocus(owner);
}

int CoverCount(platform::WindowHandle owner) {
  auto it = Counts().find(owner);
  return it == Counts().end() ? 0 : it->second;
}

}  // namespace modal_owner
