#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "browser/modal_wnd_base.h"
#include "platform/portal_folder_picker.h"
#include "platform/window_types.h"

// The desktop's own folder picker, run by the modal dialog runner on a thread of its own while
// the UI goes on: the desktop portal's file chooser (a Linux user expects the desktop's own),
// else `zenity` (GNOME and most desktops) or `kdialog` (KDE, or when zenity is missing), each
// attached to the window that opened it. A portal that answers, even with a cancel, is the
// answer; only a missing or refusing portal lets the programs be tried. The answer is posted to
// the UI thread: (1, folder) for a picked local folder, (0, "") for a cancel, a picker that
// failed, or an answer that is no existing local folder. While a picker is up the window that
// opened it takes no input (modal_owner), and a picker program's window, once shown, is marked
// transient for that window (the programs do not do it themselves). Cancel (the program is
// exiting) closes the portal's request or ends the program.
class FolderDialog : public ModalWndBase {
 public:
  using ResultCallback = std::function<void(int result, std::wstring path)>;

  FolderDialog(std::wstring title, std::wstring startFolder, platform::WindowHandle parent,
               ResultCallback onResult);

  // Whether this machine may have a picker: a session bus (for the portal; whether one answers
  // is only known by asking, which the UI thread must not wait for) or one of the programs.
  // False means choosing a folder is not offered at all.
  static bool IsAvailable();

  void RunModal() override;
  void Cancel() override;

 private:
  std::wstring title_;
  std::wstring startFolder_;
  platform::WindowHandle parent_;
  ResultCallback onResult_;
  // What the UI thread's look for the program's window shares with the picker's thread; it may
  // outlive the dialog.
  struct Running {
    std::atomic<pid_t> pid{0};
    std::atomic<bool> ended{false};
  };
  // UI thread: looks for the program's window until it is found or the program ends.
  static void KeepProgramWindowAbove(const std::shared_ptr<Running>& running,
                                     platform::WindowHandle parent);

  const std::unique_ptr<platform::PortalFolderPicker> portal_;
  const std::shared_ptr<Running> running_ = std::make_shared<Running>();
  std::atomic<bool> cancelled_{false};
};
