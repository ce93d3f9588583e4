#pragma once

#include <string>

#include "update/states/fetch_state.h"
#include "update/states/stage_files.h"

// Fetches the remote version map of its stage into the remote slot and the temporary map file.
class RequestRemoteState : public FetchState {
 public:
  explicit RequestRemoteState(UpdateStage stage) : FetchState(stage) {}

  int GetType() const override { return kRequestRemoteState; }
  void OnEnter(State* previous) override;

 private:
  bool TakeReply(int code, const std::string& url, const std::string& body,
                 const std::string& error) override;
  void MoveOn() override;

  StageFiles files_;
};
