/*
 * Supplies the engine with the machine that fetches files ahead.
 */
#include "update/predownload/predownload_hooks.h"

#include "update/predownload/predownload_state.h"

std::unique_ptr<State> PreDownloadEngineHooks::CreatePreDownloadState() {
  return std::make_unique<PreDownloadState>();
}
