/*
 * Holds one process-wide pointer per hook set, null until installed; nothing here owns or deletes
 * the hooks, so they must outlive every use.
 */
#include "Launcher/game/engine_hooks.h"

#include <atomic>

namespace {

std::atomic<UpdateEngineHooks*> updateEngineHooks{nullptr};
std::atomic<UiResourceHooks*> uiResourceHooks{nullptr};

}  // namespace

void SetUpdateEngineHooks(UpdateEngineHooks* hooks) { updateEngineHooks.store(hooks); }
UpdateEngineHooks* GetUpdateEngineHooks() { return updateEngineHooks.load(); }
void SetUiResourceHooks(UiResourceHooks* hooks) { uiResourceHooks.store(hooks); }
UiResourceHooks* GetUiResourceHooks() { return uiResourceHooks.load(); }
