#pragma once

#include <functional>
#include <string>

#include "platform/window_types.h"
#include "ui/core/window_impl_base.h"

// A launcher window shown modal over an owner: the message and choice boxes, the install-folder
// chooser, the pre-download confirmation and the settings. Showing it covers the owner (it takes
// no input meanwhile, counted per owner, see modal_owner.h), centres the window on it and gives
// it the focus; closing it gives the owner its input and focus back exactly once, then fades
// out. The answer goes to the result callback as a task of its own on the UI thread, after the
// window has begun to close, so a callback never runs inside the window's own handlers.
//
// It is also the dialogs' frame: the skin is "<folder>/skin.xml", clicks anywhere in the window
// reach OnButton by the clicked control's name, and the ways out are routed here once:
// "btn_close", Escape and the window manager's close dismiss (answer 0 unless the dialog says
// otherwise), Enter goes to OnEnter. Only the first answer counts.
//
// Allocate with new; the window owns itself from ShowModal on. UI thread only.
class ModalDialog : public ui::WindowImplBase {
 public:
  using ResultCallback = std::function<void(int)>;

  // Creates the window over |owner| (its skin built, OnInitWindow run) and shows it. False when
  // the window could not be made: the object is gone then, the owner untouched and the callback
  // never called.
  bool ShowModal(platform::WindowHandle owner, ResultCallback onResult);

  void Close(int result) override;

 protected:
  // |windowClassName| also titles the window; the skin is |skinFolder|/"skin.xml".
  ModalDialog(std::string windowClassName, std::wstring skinFolder);
  ~ModalDialog() override;

  // Closes and posts |answer| to the callback (when there is one); later calls do nothing.
  void Finish(int answer);
  bool Answered() const { return answered_; }

  // The dialog's own set-up, once the skin is built and its clicks are routed.
  virtual void OnInitDialog() {}
  // A click on the control named |name| ("btn_close" excepted, see Dismiss).
  virtual void OnButton(const std::wstring& /*name*/) {}
  // "btn_close", and by default Escape and the window manager's close: answers 0.
  virtual void Dismiss() { Finish(0); }
  // The window manager's close.
  virtual void OnCloseRequest() { Dismiss(); }
  // Escape and Enter. True when the dialog has taken the key for itself; otherwise it goes on to
  // the focused control as well.
  virtual bool OnEscape() {
    Dismiss();
    return false;
  }
  virtual bool OnEnter() { return false; }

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
  bool answered_ = false;
  ResultCallback onResult_;
};
