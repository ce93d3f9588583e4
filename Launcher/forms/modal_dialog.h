#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/window_types.h"
#include "ui/core/window_impl_base.h"

// How a dialog ended: with an answer for whoever asked, or without one.
class DialogEnding {
 public:
  static DialogEnding WithAnswer(int answer) { return DialogEnding(answer); }
  static DialogEnding WithoutAnswer() { return DialogEnding(std::nullopt); }

  bool answered() const { return answer_.has_value(); }
  int answer() const { return answer_.value_or(0); }
  bool operator==(const DialogEnding&) const = default;

 private:
  explicit DialogEnding(std::optional<int> answer) : answer_(answer) {}
  std::optional<int> answer_;
};

// The ways out of a dialog a player has besides its own answer buttons.
enum class DialogWayOut {
  kCloseButton,  // "btn_close"
  kEscape,
  kEnter,
  kWindowClose,  // the window manager's close (the system menu's Close)
};

// A launcher window shown modal over an owner: the message and choice boxes, the install-folder
// chooser, the pre-download confirmation and the settings. Showing it covers the owner (it takes
// no input meanwhile, counted per owner, see modal_owner.h), centres the window on it and gives
// it the focus.
//
// It is also the dialogs' frame: the skin is "<folder>/skin.xml", clicks anywhere in the window
// reach OnButton by the clicked control's name, and every way out ends in the one Finish: the
// answer buttons call it, the other ways out (DialogWayOut) end as EndingFor says, and a Close
// from outside ends it without an answer. The first ending is the dialog's; any later one (a
// click or a close during the fade-out, a second key) does nothing. Ending gives the owner its
// input and focus back, then fades out; an answer goes to the result callback as a task of its
// own on the UI thread, after the window has begun to close, so a callback never runs inside
// the window's own handlers.
//
// Allocate with new; the window owns itself from ShowModal on. UI thread only.
class ModalDialog : public ui::WindowImplBase {
 public:
  using ResultCallback = std::function<void(int)>;

  // Creates the window over |owner| (its skin built, OnInitWindow run) and shows it. False when
  // the window could not be made: the object is gone then, the owner untouched and the callback
  // never called.
  bool ShowModal(platform::WindowHandle owner, ResultCallback onResult);

  // Ends the dialog without an answer (unless it has ended already).
  void Close(int result) final;

 protected:
  // |windowClassName| also titles the window; the skin is |skinFolder|/"skin.xml".
  ModalDialog(std::string windowClassName, std::wstring skinFolder);
  ~ModalDialog() override;

  // The dialog's one end; see the class comment.
  void Finish(DialogEnding ending);
  bool Ended() const { return ended_; }
  // Ends the dialog as EndingFor(|way|) says; false when that way leaves it open.
  bool EndBy(DialogWayOut way);

  // The dialog's own set-up, once the skin is built and its clicks are routed.
  virtual void OnInitDialog() {}
  // A click on the control named |name| ("btn_close" excepted: a way out).
  virtual void OnButton(const std::wstring& /*name*/) {}
  // How each way out ends the dialog; none leaves it open. By default the close button, Escape
  // and the window manager's close answer 0, and Enter is left to the focused control.
  virtual std::optional<DialogEnding> EndingFor(DialogWayOut way);
  // Escape and Enter: true when the dialog has taken the key for itself; otherwise it goes on to
  // the focused control as well. By default they end the dialog as EndingFor says.
  virtual bool OnEscape() {
    EndBy(DialogWayOut::kEscape);
    return false;
  }
  virtual bool OnEnter() {
    EndBy(DialogWayOut::kEnter);
    return false;
  }
  // Runs once as the dialog ends, before the window starts to close and before the answer goes.
  virtual void OnEnding() {}

  std::string GetWindowClassName() const override { return windowClassName_; }
  std::wstring GetSkinDirectory() override { return skinFolder_; }
  std::wstring GetSkinFileName() override { return L"skin.xml"; }
  void OnInitWindow() final;
  platform::LResult OnSysCommand(platform::MessageId message, platform::WParam wparam,
                                 platform::LParam lparam, bool& handled) final;
  platform::LResult OnKeyDown(platform::MessageId message, platform::WParam wparam,
                              platform::LParam lparam, bool& handled) final;

 private:
  const std::string windowClassName_;
  const std::wstring skinFolder_;
  platform::WindowHandle owner_ = 0;
  bool covering_ = false;
  bool ended_ = false;
  ResultCallback onResult_;
};
