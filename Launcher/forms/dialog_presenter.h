#pragma once

#include <deque>
#include <mutex>
#include <string>

#include "Launcher/game/dialog_requests.h"

// Shows the boxes the launcher asks for as windows: MsgBox and OptionsBox over their owner.
//
// A script of answers replaces the windows for runs nobody watches (process tests, headless
// checks): when QM_DIALOG_ANSWERS is set at start-up ("1,0,2"), or answers were added with
// ScriptAnswers, each box writes its texts (in the current language) to the log and takes the
// next answer instead of opening a window; an empty script answers 0 (cancel, or the first
// choice).
class FormsDialogPresenter : public DialogPresenter {
 public:
  FormsDialogPresenter();

  bool IsUiWindow(platform::WindowHandle window) override;
  bool ShowMsgBox(platform::WindowHandle owner, const MsgBoxContent& box,
                  DialogResultCallback onResult) override;
  bool ShowOptionsBox(platform::WindowHandle owner, const OptionsBoxRequest& box,
                      DialogResultCallback onResult) override;

  // Appends answers to the script and answers from it from now on; any thread.
  void ScriptAnswers(const std::string& answers);

 private:
  bool Scripted();
  int NextAnswer();
  bool AnswerMsgBoxFromScript(const MsgBoxContent& box, DialogResultCallback onResult);
  bool AnswerOptionsBoxFromScript(const OptionsBoxRequest& box, DialogResultCallback onResult);

  std::mutex lock_;
  bool scripted_ = false;    // guarded by lock_
  std::deque<int> answers_;  // guarded by lock_
};
