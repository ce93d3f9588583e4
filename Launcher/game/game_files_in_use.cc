#include "Launcher/game/game_files_in_use.h"

#include "Launcher/game/game_process.h"
#include "Launcher/model/launcher_model.h"
#include "base/logging.h"

bool GameFilesInUse(const char* what) {
  if (!IsGameRunningNow()) return false;
  LauncherModel& model = LauncherModel::Instance();
  // Any program of the player can ask for a check as often as it likes; while a box is open the
  // player has been told already, so a flood of such asks adds neither boxes nor lines.
  if (model.msgBoxOpen.load()) return true;
  QM_LOG(kWarning, "the game runs: %s leaves its files alone", what);
  model.ShowMsgBox(0, L"STRING_ERROR_NOTICE", L"STRING_ERROR_EXCEED_MAX_GAME_INSTANCE", L"",
                   L"STRING_CONFIRM", nullptr, false);
  return true;
}
