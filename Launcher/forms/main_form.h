#pragma once

#include "ui/core/window_impl_base.h"

// The launcher's main window. This edition is a plain window that keeps the launcher's contract
// with the rest of the program: it registers itself (and the property a second launcher looks
// for), answers the game's queries, shows, hides and exits on request, and logs every launcher
// message it receives. Until the windows layer brings the real skin it builds a built-in stand-in
// skin: one plain panel. Allocated with new; the window owns itself once created.
class MainForm : public ui::WindowImplBase {
 public:
  MainForm() = default;

  // The main window's close button: the first time after a first run it asks whether closing
  // hides to the tray or exits; afterwards it follows the setting.
  void FinishClose();

  // What the application does when the player exits, run on the UI thread just before this
  // window closes. The application installs it at start-up, before the UI thread runs; without
  // one the window only closes.
  using ExitRequestHandler = void (*)();
  static void SetExitRequestHandler(ExitRequestHandler handler);

 protected:
  std::string GetWindowClassName() const override { return "QuellmarchLauncher"; }
  std::wstring GetSkinDirectory() override { return {}; }
  std::wstring GetSkinFileName() override;
  void OnInitWindow() override;
  // The window is closing (WM_CLOSE): the launcher's loop ends with it.
  platform::LResult OnClose(platform::MessageId message, platform::WParam wparam,
                            platform::LParam lparam, bool& handled) override;
  platform::LResult HandleMessage(platform::MessageId message, platform::WParam wparam,
                                  platform::LParam lparam) override;

 private:
  // wParam 1 and 2 of kMsgShowMainWindow start checks only while no check runs: no state, or a
  // game-stage ready or error state.
  bool MayStartCheck() const;

  int ticks_ = 0;
};
