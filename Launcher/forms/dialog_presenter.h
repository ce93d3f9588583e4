#pragma once

#include <deque>
#include <mutex>
#include <string>

#include "Launcher/game/dialog_requests.h"

// The message box and the single-choice box. This edition shows no window of its own: it writes
// the box's texts (in the current language) to the log and answers from a script, so that tests
// and headless runs can drive every path a player's answer opens. Without a scripted answer the
// box answers 0: cancel, or the first choice.
//
// The script is a list of answers, taken in order: from ScriptAnswers, or at start-up from the
// environment variable QM_DIALOG_ANSWERS ("1,0,2").
class FormsDialogPresenter : public DialogPresenter {
 public:
  FormsDialogPresenter();

  bool IsUiWindow(platform::WindowHandle window) override;
  bool ShowMsgBox(platform::WindowHandle owner, const MsgBoxContent& box,
                  DialogResultCallback onResult) override;
  bool ShowOptionsBox(platform::WindowHandle owner, const OptionsBoxRequest& box,
                      DialogResultCallback onResult) override;

  // Appends answers to the script; any thread.
  void ScriptAnswers(const std::string& answers);

 private:
  int NextAnswer();

  std::mutex lock_;
  std::deque<int> answers_;  // guarded by lock_
};
