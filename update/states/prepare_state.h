#pragma once

#include "Launcher/game/update_state.h"

// The first state of every check: asks the gate for the content servers and hashes the local
// files when needed. This edition only marks the check as begun and rests until the gate
// protocol and the check states arrive; the worker's wiring around it is the real one.
class PrepareState : public State {
 public:
  explicit PrepareState(UpdateStage stage);

  int GetType() const override { return kPrepareState; }
  void OnEnter(State* previous) override;
  void Update() override {}
  void OnExit(State* next) override;

  // How many have been made in this process (the worker must make exactly one at start).
  static int createdCount();
};
