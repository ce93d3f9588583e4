/*
 * Turns dialog requests from any thread into boxes shown on the UI thread. The message box
 * overloads of Post settle the texts on the calling thread, then post a task that looks up the
 * presenter and an owner window; the options box takes the same route with its request copied
 * whole. When either is lacking, or the box cannot be created, the callback gets 0 through a
 * further task. Tasks hold a bare this, so the object must outlive them.
 */
#include "Launcher/game/dialog_requests.h"

#include "Launcher/game/window_messenger.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"

namespace {

DialogText Pick(const std::wstring& id, const std::wstring& text) {
  if (!id.empty()) return DialogText{id, true};
  return DialogText{text, false};
}

// The answer for a box that cannot be shown, delivered like a real one: on the UI thread, later.
void AnswerZero(const DialogResultCallback& onResult) {
  // Calling an empty std::function throws, so a request without a callback posts nothing.
  if (!onResult) return;
  base::ThreadRegistry::PostTask(kMainThreadId, [onResult] { onResult(0); });
}

}  // namespace

MsgBoxContent ResolveMsgBox(const MsgBoxRequest& request) {
  MsgBoxContent box;
  box.title = Pick(request.titleId, request.titleText);
  box.content = Pick(request.contentId, request.contentText);
  box.detail = DialogText{};
  // The ids win as a pair: with button1Id "a" and button2Text "Yes", button 2 becomes an empty id
  // and "Yes" is dropped.
  if (!request.button1Id.empty() || !request.button2Id.empty()) {
    box.button1 = DialogText{request.button1Id, true};
    box.button2 = DialogText{request.button2Id, true};
  } else {
    box.button1 = DialogText{request.button1Text, false};
    box.button2 = DialogText{request.button2Text, false};
  }
  box.swapLook = request.swapLook;
  return box;
}

MsgBoxContent ResolveMsgBox(const DetailMsgBoxRequest& request) {
  // The cast picks the base overload; without it this function would call itself forever.
  MsgBoxContent box = ResolveMsgBox(static_cast<const MsgBoxRequest&>(request));
  box.detail = Pick(request.detailId, request.detailText);
  return box;
}

void DialogRequests::Post(MsgBoxRequest request) {
  MsgBoxContent box = ResolveMsgBox(request);
  base::ThreadRegistry::PostTask(
      kMainThreadId, [this, parent = request.parent, box, onResult = std::move(request.onResult)] {
        ShowOnUiThread(parent, box, onResult);
      });
}

void DialogRequests::Post(DetailMsgBoxRequest request) {
  MsgBoxContent box = ResolveMsgBox(request);
  base::ThreadRegistry::PostTask(
      kMainThreadId, [this, parent = request.parent, box, onResult = std::move(request.onResult)] {
        ShowOnUiThread(parent, box, onResult);
      });
}

void DialogRequests::Post(OptionsBoxRequest request) {
  // Whatever default the caller set, the box is asked for with choice 0.
  request.defaultChoice = 0;
  base::ThreadRegistry::PostTask(kMainThreadId, [this, request] {
    // Read when the task runs, so a presenter set or removed after the post counts.
    DialogPresenter* presenter = presenter_.load();
    platform::WindowHandle owner = FindOwner(presenter, 0);
    if (!owner || !presenter->ShowOptionsBox(owner, request, request.onResult)) {
      AnswerZero(request.onResult);
    }
  });
}

void DialogRequests::ShowOnUiThread(platform::WindowHandle parent, const MsgBoxContent& box,
                                    const DialogResultCallback& onResult) {
  DialogPresenter* presenter = presenter_.load();
  platform::WindowHandle owner = FindOwner(presenter, parent);
  // FindOwner gives 0 for a null presenter, so testing owner first keeps the call from
  // dereferencing null.
  if (!owner || !presenter->ShowMsgBox(owner, box, onResult)) AnswerZero(onResult);
}

platform::WindowHandle DialogRequests::FindOwner(DialogPresenter* presenter,
                                                 platform::WindowHandle parent) {
  if (!presenter) return 0;
  // A given parent is used as it is; just the main window is checked with the presenter.
  if (parent) return parent;
  platform::WindowHandle main = messenger_.MainWindow();
  if (!main || !presenter->IsUiWindow(main)) return 0;
  return main;
}
