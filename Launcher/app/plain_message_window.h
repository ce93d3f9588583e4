#pragma once

#include <functional>
#include <string>

#include "ui/core/window_impl_base.h"

// The launcher's last word when no skin package can show anything: a window whose skin is written
// here (no package, image or shared definition needed), with a title, a message and one button.
// Any way it closes (the button, Escape, the window manager) runs onClosed once.
//
// Allocate with new; it owns itself from Show on. UI thread only.
class PlainMessageWindow : public ui::WindowImplBase {
 public:
  PlainMessageWindow(std::wstring title, std::wstring message, std::function<void()> onClosed);

  // Creates the window, centred, and shows it. False when not even this window can be made (no
  // display): the object is gone then and onClosed never runs.
  bool Show();

 protected:
  ~PlainMessageWindow() override = default;

  std::wstring GetSkinDirectory() override { return {}; }
  std::wstring GetSkinFileName() override;
  void OnInitWindow() override;
  platform::LResult OnDestroy(platform::MessageId message, platform::WParam wparam,
                              platform::LParam lparam, bool& handled) override;
  platform::LResult OnKeyDown(platform::MessageId message, platform::WParam wparam,
                              platform::LParam lparam, bool& handled) override;

 private:
  std::wstring title_;
  std::wstring message_;
  std::function<void()> onClosed_;
};
