#pragma once

#include <string>

#include "Launcher/model/launcher_model.h"

// What the main button and the install panel start, shared by both. UI thread.
namespace main_form_actions {

// Installs the game into the settings' game folder: the free-space check (its own box when
// there is too little), the folder made and found writable (else a notice, and nothing starts),
// then a game-stage check that enters the game afterwards when |enterGameAfter|, and the
// install's analytics. False when nothing started.
bool InstallGame(bool enterGameAfter);

// The four analytics reports of a main-button action: the launcher-detail action id, the
// attribution event and the click's name ("install", "play", "continue", "update").
void TrackMainButton(const std::string& actionId, const std::string& attributionEvent,
                     const std::string& click);

// Replaces the file-system query of the install's free-space check (tests); empty: the real one.
void SetInstallSpaceQueryForTesting(LauncherModel::FreeSpaceQuery query);

}  // namespace main_form_actions
