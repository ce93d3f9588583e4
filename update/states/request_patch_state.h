#pragma once

#include <string>

#include "update/states/fetch_state.h"

// Fetches the patch list of the local version; whatever the outcome, the download follows (a
// missing list only means whole files).
class RequestPatchState : public FetchState {
 public:
  explicit RequestPatchState(UpdateStage stage) : FetchState(stage) {}

  int GetType() const override { return kRequestPatchState; }
  void OnEnter(State* previous) override;

 private:
  bool TakeReply(int code, const std::string& url, const std::string& body,
                 const std::string& error) override;
  void MoveOn() override;

  std::string patchSlotKey_;
};
