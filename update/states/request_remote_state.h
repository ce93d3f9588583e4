#pragma once

#include <string>

#include "Launcher/game/update_state.h"
#include "update/states/stage_files.h"

// Fetches the remote version map of its stage into the remote slot and the temporary map file.
class RequestRemoteState : public State {
 public:
  explicit RequestRemoteState(UpdateStage stage) : State(stage) {}

  int GetType() const override { return kRequestRemoteState; }
  void OnEnter(State* previous) override;
  void Update() override;
  void OnExit(State* /*next*/) override {}
  void OnDataReceived(int code, const std::string& url, const char* data, int size,
                      const std::string& error) override;

 private:
  StageFiles files_;
};
