#pragma once

#include "Launcher/game/update_state.h"

// Where a check ends, for every state of the machine. Worker thread only; each installs the
// successor with LauncherModel::SetState, so the caller touches nothing of itself afterwards.

// A failed check. The launcher stage never stops the game: its failures end in EnterGameState
// and the game stays playable on the files it has. The game stage's end in ExceptionState with
// |failed|'s error, whose box offers a retry.
void EndFailedCheck(const State& failed);

// The one log line of a failed launcher-stage check: nothing is shown to the player for it.
void LogLauncherStageFailure(const State& failed);

// Whether |state| must leave the game's folder alone now, before it writes |what| there: the
// game runs. Then the player has been told (GameFilesInUse) and |state| has failed for that
// reason (result kStateFailed), which EndFailedCheck ends in the ready state without a box of its
// own and without starting the game.
bool StopForRunningGame(State& state, const char* what);

// A check with nothing left to do: EnterGameState, once the skin package an update replaced has
// been loaded again (|done| waits, pending, until then).
void EndCheck(State& done);
