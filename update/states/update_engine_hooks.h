#pragma once

#include "Launcher/game/engine_hooks.h"

// What the model's requests need from the update engine: new checks and the pause switch. The
// application installs one instance with SetUpdateEngineHooks at start-up.
class StateEngineHooks : public UpdateEngineHooks {
 public:
  std::unique_ptr<State> CreatePrepareState(UpdateStage stage) override;
  // None: the pre-download machine sits a layer above these states, and its hooks
  // (PreDownloadEngineHooks) create it.
  std::unique_ptr<State> CreatePreDownloadState() override { return nullptr; }
  void TogglePauseDownloads() override;
};
