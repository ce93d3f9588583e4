#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/window_types.h"

class WindowMessenger;

// The player's answer: 1 for a message box's yes-button (button 2), 0 otherwise; the chosen index
// of a single-choice box. Always called on the UI thread, after the box has closed.
using DialogResultCallback = std::function<void(int)>;

// One text of a box: a string-table id, or a literal text.
struct DialogText {
  std::wstring value;
  bool isStringId = false;
  bool operator==(const DialogText&) const = default;
};

// A message box asked for from any thread, shown on the UI thread. Every text is a string id or a
// literal text; a non-empty id wins. A button without a caption is hidden.
struct MsgBoxRequest {
  platform::WindowHandle parent = 0;  // the owner; 0 for the main window
  std::wstring titleId, titleText;
  std::wstring contentId, contentText;
  std::wstring button1Id, button2Id;      // button 1 answers 0, button 2 answers 1
  std::wstring button1Text, button2Text;  // used when both ids are empty
  DialogResultCallback onResult;          // may be empty
  bool swapLook = false;                  // exchanges the looks of the two buttons
};

// A message box with a detail line under its content (the update machine's error dialog).
struct DetailMsgBoxRequest : MsgBoxRequest {
  std::wstring detailId, detailText;
};

// A single-choice box; its texts are string ids.
struct OptionsBoxRequest {
  std::wstring contentId;
  std::wstring groupName;
  std::vector<std::wstring> optionIds;
  int defaultChoice = 0;
  std::wstring buttonId;
  DialogResultCallback onResult;
};

// A message box with its texts resolved.
struct MsgBoxContent {
  DialogText title, content, detail, button1, button2;
  bool swapLook = false;
};

MsgBoxContent ResolveMsgBox(const MsgBoxRequest& request);
MsgBoxContent ResolveMsgBox(const DetailMsgBoxRequest& request);

// What the dialog windows provide, on the UI thread. A Show creates the box owned by |owner|,
// disables the owner, centres and shows the box, and once the player closed it posts a task to
// the UI thread that calls |onResult| with the answer (a message box closed by its close button
// or Escape answers 0). false when the box could not be created: the request then answers 0.
class DialogPresenter {
 public:
  virtual ~DialogPresenter() = default;
  // Whether |window| is one of the UI framework's live windows.
  virtual bool IsUiWindow(platform::WindowHandle window) = 0;
  virtual bool ShowMsgBox(platform::WindowHandle owner, const MsgBoxContent& box,
                          DialogResultCallback onResult) = 0;
  virtual bool ShowOptionsBox(platform::WindowHandle owner, const OptionsBoxRequest& box,
                              DialogResultCallback onResult) = 0;
};

// Carries dialog requests to the UI thread. Without an owner window (no main window, or one the
// UI no longer knows) or without a presenter, the answer is 0 at once (posted to the UI thread),
// so a caller waiting for the answer is never left waiting.
class DialogRequests {
 public:
  explicit DialogRequests(const WindowMessenger& messenger) : messenger_(messenger) {}

  // Set on the UI thread when the dialog windows exist; null removes it.
  void SetPresenter(DialogPresenter* presenter) { presenter_.store(presenter); }

  // Any thread: copies the request and posts its showing to the UI thread.
  void Post(MsgBoxRequest request);
  void Post(DetailMsgBoxRequest request);
  void Post(OptionsBoxRequest request);

 private:
  void ShowOnUiThread(platform::WindowHandle parent, const MsgBoxContent& box,
                      const DialogResultCallback& onResult);
  platform::WindowHandle FindOwner(DialogPresenter* presenter, platform::WindowHandle parent);

  const WindowMessenger& messenger_;
  std::atomic<DialogPresenter*> presenter_{nullptr};
};
