/*
 * Asks for a folder through the desktop portal and, where that is unavailable, through a zenity or
 * kdialog found on PATH. RunModal waits for the picker on its own thread and posts the window work
 * and the final callback to the main thread, whose loop must keep running meanwhile. The Running
 * record carries the program's pid and its end to the main thread's search for the program's
 * window. Cancel reaches a waiting RunModal through cancelled_, the portal object and that pid.
 */
#include "Launcher/forms/folder_dialog.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

#include "Launcher/forms/modal_owner.h"
#include "Launcher/util/file_util.h"
#include "base/logging.h"
#include "base/spawn_process.h"
#include "base/strings/string_util.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "base/time_delta.h"
#include "platform/process_window.h"

namespace {

// How often the UI thread looks for the picker program's window until it shows.
constexpr int kProgramWindowLookMs = 50;

// The picker programs in the order this desktop prefers them, found on PATH.
std::vector<std::string> Pickers() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  // Searched for inside the value, since XDG_CURRENT_DESKTOP may hold several names separated by
  // colons.
  const bool kde = desktop && std::string(desktop).find("KDE") != std::string::npos;
  std::vector<std::string> order = kde ? std::vector<std::string>{"kdialog", "zenity"}
                                       : std::vector<std::string>{"zenity", "kdialog"};
  std::vector<std::string> found;
  const char* path = std::getenv("PATH");
  for (const std::string& program : order) {
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
      // An empty PATH entry would otherwise turn into a program looked for in the root folder.
      if (folder.empty()) continue;
      std::string candidate = folder;
      candidate.append("/").append(program);
      if (access(candidate.c_str(), X_OK) == 0) {
        found.push_back(candidate);
        break;
      }
    }
  }
  return found;
}

std::vector<std::string> PickerArguments(const std::string& program, const std::string& title,
                                         const std::string& start, platform::WindowHandle parent) {
  const std::string window = std::to_string(parent);
  // The program comes with its folder, so only the end is compared: "/usr/bin/kdialog" has 16
  // characters and is compared from 9. The size check keeps the subtraction from wrapping on a
  // shorter path.
  if (program.size() >= 7 && program.compare(program.size() - 7, 7, "kdialog") == 0) {
    return {"--title", title, "--attach", window, "--getexistingdirectory", start};
  }
  return {"--file-selection", "--directory", "--title=" + title, "--attach=" + window,
          "--filename=" + NormalizePath(start, true)};
}

// Only an existing local folder counts; anything else is taken as a cancel.
bool AcceptFolder(const std::string& path, const char* picker, std::wstring* chosen) {
  // The output string is written only on success, so after a refusal RunModal still reports 0 with
  // an empty folder.
  if (path.empty() || path[0] != '/' || !IsDirectory(path)) {
    QM_LOG(kWarning, "launcher: the %s's answer is no local folder: %s", picker, path.c_str());
    return false;
  }
  const std::string normal = NormalizePath(path, false);
  *chosen = Utf8ToWide(normal.empty() ? "/" : normal);
  return true;
}

}  // namespace

FolderDialog::FolderDialog(std::wstring title, std::wstring startFolder,
                           platform::WindowHandle parent, ResultCallback onResult)
    : title_(std::move(title)),
      startFolder_(std::move(startFolder)),
      parent_(parent),
      onResult_(std::move(onResult)),
      portal_(std::make_unique<platform::PortalFolderPicker>()) {}

bool FolderDialog::IsAvailable() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A bus address does not prove that a portal answers on it; RunModal finds that out and then
  // turns to the programs.
  return (bus && *bus) || !Pickers().empty();
}

void FolderDialog::KeepProgramWindowAbove(const std::shared_ptr<Running>& running,
                                          platform::WindowHandle parent) {
  // Ends the search for a program that closed without its window being found; otherwise this task
  // would post itself again forever.
  if (running->ended.load()) return;
  const pid_t pid = running->pid.load();
  // A pid of 0 means the program has not started yet, so the search goes on. With a pid, a nonzero
  // result means the window was found and ends it.
  if (pid != 0 && platform::MakeProcessWindowTransient(pid, parent) != 0) return;
  base::ThreadRegistry::PostDelayedTask(
      kMainThreadId, [running, parent] { KeepProgramWindowAbove(running, parent); },
      base::TimeDelta::FromMilliseconds(kProgramWindowLookMs));
}

void FolderDialog::RunModal() {
  int result = 0;
  std::wstring chosen;
  // The dialog that asked takes no input until the picker has answered (given back with the
  // answer, below).
  const platform::WindowHandle parent = parent_;
  base::ThreadRegistry::PostTask(kMainThreadId, [parent] { modal_owner::Cover(parent); });
  const platform::PortalFolderPicker::Result portal =
      portal_->Run(WideToUtf8(title_), WideToUtf8(startFolder_), parent_);
  // PATH is searched only when the portal is unavailable. After a pick or a cancel the list is
  // empty too, which is why the branches below test those outcomes before pickers.empty().
  const std::vector<std::string> pickers =
      portal.outcome == platform::PortalFolderPicker::Outcome::kUnavailable
          ? Pickers()
          : std::vector<std::string>{};
  if (portal.outcome == platform::PortalFolderPicker::Outcome::kPicked) {
    result = AcceptFolder(portal.path, "desktop portal", &chosen) ? 1 : 0;
  } else if (portal.outcome == platform::PortalFolderPicker::Outcome::kCancelled) {
    // The player's answer (or the program's exit): no other picker follows.
  } else if (pickers.empty()) {
    QM_LOG(kWarning, "launcher: no folder picker (desktop portal, zenity or kdialog) here");
  } else if (!cancelled_.load()) {
    std::string output;
    int exitCode = -1;
    // Only the preferred program is run; if it cannot be started, the second one is not tried.
    const std::string& program = pickers.front();
    if (parent_) {
      base::ThreadRegistry::PostTask(
          kMainThreadId, [running = running_, parent] { KeepProgramWindowAbove(running, parent); });
    }
    // Waits until the program ends. The pid is shared through running_ meanwhile, for Cancel and
    // for the window search.
    const bool ran = base::RunForOutput(
        program, PickerArguments(program, WideToUtf8(title_), WideToUtf8(startFolder_), parent_),
        output, exitCode, &running_->pid);
    // Set whether or not the program started, since the search would otherwise wait on for a pid.
    running_->ended.store(true);
    if (!ran) {
      QM_LOG(kWarning, "launcher: the folder picker %s could not be started", program.c_str());
    } else if (exitCode == 0 && !cancelled_.load()) {
      while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
      result = AcceptFolder(output, "folder picker", &chosen) ? 1 : 0;
    }
  }
  // Reached on every path, so the owner is given back after a cancel or a failure too. The task
  // holds copies and not the dialog, and uncovers the owner first, so the callback finds it
  // usable.
  base::ThreadRegistry::PostTask(kMainThreadId, [onResult = onResult_, parent, result, chosen] {
    modal_owner::Uncover(parent);
    if (onResult) onResult(result, chosen);
  });
}

void FolderDialog::Cancel() {
  // Set before the pickers are stopped, so that RunModal, once the portal returns as unavailable,
  // starts no program.
  cancelled_.store(true);
  portal_->Cancel();
  base::TerminateRunning(running_->pid);
}
