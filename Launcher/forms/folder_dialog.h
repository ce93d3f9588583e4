#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>

#include "browser/modal_wnd_base.h"
#include "platform/window_types.h"

// The desktop's own folder picker, run by the modal dialog runner on a thread of its own while
// the UI goes on: `zenity` (GNOME and most desktops) or `kdialog` (KDE, or when zenity is
// missing), attached to the window that opened it. Its answer is posted to the UI thread: (1,
// folder) for a picked local folder, (0, "") for a cancel, a picker that failed, or an answer
// that is no existing local folder. Cancel (the program is exiting) ends the picker.
class FolderDialog : public ModalWndBase {
 public:
  using ResultCallback = std::function<void(int result, std::wstring path)>;

  FolderDialog(std::wstring title, std::wstring startFolder, platform::WindowHandle parent,
               ResultCallback onResult);

  // Whether this machine has a picker: false means choosing a folder is not offered at all.
  static bool IsAvailable();

  void RunModal() override;
  void Cancel() override;

 private:
  std::wstring title_;
  std::wstring startFolder_;
  platform::WindowHandle parent_;
  ResultCallback onResult_;
  std::atomic<pid_t> running_{0};
  std::atomic<bool> cancelled_{false};
};
