#pragma once

#include "update/states/update_engine_hooks.h"

// The update engine's hooks with the pre-download machine: LauncherModel::StartPreDownload
// creates a PreDownloadState through them.
class PreDownloadEngineHooks : public StateEngineHooks {
 public:
  std::unique_ptr<State> CreatePreDownloadState() override;
};
