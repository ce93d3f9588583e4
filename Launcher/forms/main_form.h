#pragma once

#include "ui/core/window.h"

// The launcher's main window. This edition is a plain window that keeps the launcher's contract
// with the rest of the program: it registers itself (and the property a second launcher looks
// for), answers the game's queries, shows, hides and exits on request, and logs every launcher
// message it receives. The skin, the panels and the main button come with the windows layer.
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
  void OnInitWindow() override;
  void OnClose() override;
  platform::LResult HandleMessage(platform::MessageId message, platform::WParam wparam,
                                  platform::LParam lparam) override;

 private:
  // wParam 1 and 2 of kMsgShowMainWindow start checks only while no check runs: no state, or a
  // game-stage ready or error state.
  bool MayStartCheck() const;

  int ticks_ = 0;
};
