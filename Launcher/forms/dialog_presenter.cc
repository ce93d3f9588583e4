/*
 * Shows message boxes and choice boxes as modal windows, or answers them from a queue of scripted
 * numbers without opening one. Both Show methods run on the main thread and ask Scripted() before
 * a window is made. The scripted branch takes one number from the queue, fits it to what the box
 * offers, logs the box and posts the callback. The queue and its flag are shared under lock_, so a
 * script may grow on another thread while boxes are being answered.
 */
#include "Launcher/forms/dialog_presenter.h"

#include "Launcher/forms/msg_box.h"
#include "Launcher/forms/options_box.h"

#include <cstdlib>
#include <sstream>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "ui/core/global_manager.h"
#include "ui/resource/language_table.h"

namespace {

std::string TextOf(const DialogText& text) {
  if (!text.isStringId) return WideToUtf8(text.value);
  return WideToUtf8(ui::LanguageTable::Instance().GetString(text.value));
}

std::string TextOfId(const std::wstring& id) {
  return WideToUtf8(ui::LanguageTable::Instance().GetString(id));
}

// The answer reaches the caller after the box has closed, on the UI thread.
void Answer(DialogResultCallback onResult, int answer) {
  // Posted although the Show methods already run on the main thread, so they have returned before
  // the callback runs.
  base::ThreadRegistry::PostTask(kMainThreadId, [onResult = std::move(onResult), answer] {
    if (onResult) onResult(answer);
  });
}

}  // namespace

FormsDialogPresenter::FormsDialogPresenter() {
  if (const char* script = std::getenv("QM_DIALOG_ANSWERS")) ScriptAnswers(script);
}

void FormsDialogPresenter::ScriptAnswers(const std::string& answers) {
  std::lock_guard<std::mutex> hold(lock_);
  // Set even when no item below is a usable number. Nothing sets it back, so this presenter opens
  // no more windows.
  scripted_ = true;
  std::stringstream list(answers);
  std::string item;
  while (std::getline(list, item, ',')) {
    char* end = nullptr;
    const long value = std::strtol(item.c_str(), &end, 10);
    // An item that does not start with a number, or is outside 0 to 99, is dropped and not
    // replaced by 0, so later answers move up: "1,x,150,2" queues 1 and 2.
    if (end != item.c_str() && value >= 0 && value < 100)
      answers_.push_back(static_cast<int>(value));
  }
}

bool FormsDialogPresenter::Scripted() {
  std::lock_guard<std::mutex> hold(lock_);
  return scripted_;
}

int FormsDialogPresenter::NextAnswer() {
  std::lock_guard<std::mutex> hold(lock_);
  // A used-up script keeps answering 0; it does not bring the windows back.
  if (answers_.empty()) return 0;
  const int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

bool FormsDialogPresenter::IsUiWindow(platform::WindowHandle window) {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  return ui::GlobalManager::FindWindow(window) != nullptr;
}

bool FormsDialogPresenter::ShowMsgBox(platform::WindowHandle owner, const MsgBoxContent& box,
                                      DialogResultCallback onResult) {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  if (Scripted()) return AnswerMsgBoxFromScript(box, std::move(onResult));
  auto* window = new MsgBox;
  window->title = box.title;
  window->content = box.content;
  window->detail = box.detail;
  // Both captions are ids or both literal; an id on either side decides.
  if (box.button1.isStringId || box.button2.isStringId) {
    window->SetButtonTextIds(box.button1.value, box.button2.value);
  } else {
    window->SetButtonTexts(box.button1.value, box.button2.value);
  }
  // After a failure the object no longer exists, so the lines below read box and not window.
  if (window->ShowModal(owner, std::move(onResult), box.swapLook)) return true;
  // The box is gone with its failed window. Nothing will close it, so what closing does happens
  // here: the model no longer waits for a box, and the main window looks at its buttons again.
  QM_LOG(kError, "launcher: a message box could not be shown: \"%s\"", TextOf(box.content).c_str());
  LauncherModel& model = LauncherModel::Instance();
  model.msgBoxOpen.store(false);
  model.NotifyMainWindow(kMsgRefreshState, 0, 0);
  return false;
}

bool FormsDialogPresenter::AnswerMsgBoxFromScript(const MsgBoxContent& box,
                                                  DialogResultCallback onResult) {
  // A box with one button can only be answered with it.
  const bool hasNo = !box.button1.value.empty();
  const bool hasYes = !box.button2.value.empty();
  // An entry is taken even when the buttons decide the answer, so the script stays in step with
  // the boxes. button1 stands for 0 and button2 for 1: a scripted 2 counts as 0, and then becomes
  // 1 if only button2 has a text.
  int answer = NextAnswer() == 1 ? 1 : 0;
  if (!hasNo && hasYes) answer = 1;
  if (hasNo && !hasYes) answer = 0;
  QM_LOG(kInfo, "launcher: message box \"%s\": \"%s\" [%s|%s] -> %d", TextOf(box.title).c_str(),
         TextOf(box.content).c_str(), TextOf(box.button1).c_str(), TextOf(box.button2).c_str(),
         answer);
  // Closing the box: the main window refreshes its state.
  LauncherModel& model = LauncherModel::Instance();
  model.msgBoxOpen.store(false);
  model.NotifyMainWindow(kMsgRefreshState, 0, 0);
  // Comes last, so that msgBoxOpen is cleared before the callback can run.
  Answer(std::move(onResult), answer);
  return true;
}

bool FormsDialogPresenter::ShowOptionsBox(platform::WindowHandle owner,
                                          const OptionsBoxRequest& box,
                                          DialogResultCallback onResult) {
  QM_DCHECK_ON_THREAD(kMainThreadId);
  if (Scripted()) return AnswerOptionsBoxFromScript(box, std::move(onResult));
  auto* window = new OptionsBox;
  window->content = box.contentId;
  window->groupName = box.groupName;
  window->choices = box.optionIds;
  window->selected = box.defaultChoice;
  window->buttonText = box.buttonId;
  if (window->ShowModal(owner, std::move(onResult))) return true;
  QM_LOG(kError, "launcher: a choice box could not be shown: \"%s\"",
         TextOfId(box.contentId).c_str());
  return false;
}

bool FormsDialogPresenter::AnswerOptionsBoxFromScript(const OptionsBoxRequest& box,
                                                      DialogResultCallback onResult) {
  int answer = NextAnswer();
  // The answer is an index into optionIds: with three options 2 stands, while 5 gives
  // defaultChoice. It cannot be negative, as ScriptAnswers drops such numbers. A used-up script
  // gives 0, the first option, not defaultChoice.
  if (answer >= static_cast<int>(box.optionIds.size())) answer = box.defaultChoice;
  std::string choices;
  for (const std::wstring& id : box.optionIds)
    choices += (choices.empty() ? "" : "|") + TextOfId(id);
  QM_LOG(kInfo, "launcher: options box \"%s\" [%s] -> %d", TextOfId(box.contentId).c_str(),
         choices.c_str(), answer);
  Answer(std::move(onResult), answer);
  return true;
}
