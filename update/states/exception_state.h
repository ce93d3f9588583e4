#pragma once

#include <string>

#include "Launcher/game/update_state.h"

// Where a failed game-stage check ends: shows the error with a retry button (unless told not to)
// and starts the game-stage check again when the player retries. Made on the worker thread just
// before it is installed: making one marks the error shown (LauncherModel::errorShown), so the
// main window never sees this state without that mark.
class ExceptionState : public State {
 public:
  ExceptionState(int errorCode, const std::string& message, const std::string& detail,
                 bool showDialog);
  // The error of |failed|, a disk without room included.
  ExceptionState(const State& failed, bool showDialog);

  int GetType() const override { return kExceptionState; }
  void OnEnter(State* previous) override;
  void Update() override {}
  void OnExit(State* /*next*/) override {}

  bool showDialog() const { return showDialog_; }

 private:
  bool showDialog_;
};
