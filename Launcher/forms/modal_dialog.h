#pragma once

#include <functional>
#include <string>

#include "platform/window_types.h"
#include "ui/core/window_impl_base.h"

// A launcher window shown modal over an owner: the message and choice boxes and the
// install-folder chooser. Showing it covers the owner (it takes no input meanwhile, counted per
// owner, see modal_owner.h), centres the window on it and gives it the focus; closing it gives
// the owner its input and focus back exactly once, then fades out. The answer goes to the
// result callback as a task of its own on the UI thread, after the window has begun to close,
// so a callback never runs inside the window's own handlers.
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
  ModalDialog() = default;
  ~ModalDialog() override;

  // Closes and posts |answer| to the callback (when there is one).
  void Finish(int answer);
  bool HasResultCallback() const { return static_cast<bool>(onResult_); }

 private:
  platform::WindowHandle owner_ = 0;
  bool covering_ = false;
  ResultCallback onResult_;
};
