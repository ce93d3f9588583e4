#include "update/states/update_engine_hooks.h"

#include "update/download/downloader.h"
#include "update/states/prepare_state.h"

State* StateEngineHooks::CreatePrepareState(UpdateStage stage) { return new PrepareState(stage); }

void StateEngineHooks::TogglePauseDownloads() { Downloader::Instance().TogglePause(); }
