#pragma once

#include <string>

#include "Launcher/game/update_state.h"

// Fetches the patch list of the local version; whatever the outcome, the download follows (a
// missing list only means whole files).
class RequestPatchState : public State {
 public:
  explicit RequestPatchState(UpdateStage stage) : State(stage) {}

  int GetType() const override { return kRequestPatchState; }
  void OnEnter(State* previous) override;
  void Update() override;
  void OnExit(State* /*next*/) override {}
  void OnDataReceived(int code, const std::string& url, const char* data, int size,
                      const std::string& error) override;

 private:
  std::string patchSlotKey_;
};
