/*
 * Begins a check with a fresh PrepareState for its stage and forwards pausing to the shared
 * Downloader.
 */
#include "update/states/update_engine_hooks.h"

#include "update/download/downloader.h"
#include "update/states/prepare_state.h"

// The caller owns the returned state; nothing is kept here.
std::unique_ptr<State> StateEngineHooks::CreatePrepareState(UpdateStage stage) {
  return std::make_unique<PrepareState>(stage);
}

void StateEngineHooks::TogglePauseDownloads() { Downloader::Instance().TogglePause(); }
