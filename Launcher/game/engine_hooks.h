#pragma once

#include <memory>
#include <string>

#include "Launcher/model/update_state.h"

// What the model's requests need from layers built on top of it: the update engine makes the
// states and pauses the transfers, the UI framework reloads its resources. The application
// installs both at start-up, before either thread runs; a request made without them does
// nothing beyond its own bookkeeping.

class UpdateEngineHooks {
 public:
  virtual ~UpdateEngineHooks() = default;
  // Worker: a new PrepareState of |stage|.
  virtual std::unique_ptr<State> CreatePrepareState(UpdateStage stage) = 0;
  // Worker: a new PreDownloadState at step 0.
  virtual std::unique_ptr<State> CreatePreDownloadState() = 0;
  // Worker: pauses the downloads, or resumes them when paused.
  virtual void TogglePauseDownloads() = 0;
  // Once a start of the game has worked: the "rungame" launcher event.
  virtual void ReportGameLaunch() {}
};

class UiResourceHooks {
 public:
  virtual ~UiResourceHooks() = default;
  // UI thread: opens the resource package anew (resources.zip copy or the built-in one).
  virtual void LoadResourcePackage() = 0;
  // UI thread: the UI framework reloads its global skin and the strings of its language.
  virtual void ReloadUiResources() = 0;
  // UI thread: the channel's common configuration; false when it could not be read.
  virtual bool LoadCommonConfig() = 0;
  // UI thread: the UI framework's current language code, and changing it.
  virtual std::wstring Language() = 0;
  virtual void SetLanguage(const std::wstring& language) = 0;
  // UI thread: the font faces for the (new) language.
  virtual void ResetUiFontFaces() = 0;
};

void SetUpdateEngineHooks(UpdateEngineHooks* hooks);
UpdateEngineHooks* GetUpdateEngineHooks();
void SetUiResourceHooks(UiResourceHooks* hooks);
UiResourceHooks* GetUiResourceHooks();
