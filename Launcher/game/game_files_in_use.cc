#include "Launcher/game/game_files_in_use.h"

#include "Launcher/game/game_process.h"
#include "Launcher/model/launcher_model.h"
#include "base/logging.h"

bool GameFilesInUse(const char* what) {
  if (!IsGameRunning()) return false;
  QM_LOG(kWarning, "the game runs: %s leaves its files alone", what);
  LauncherModel::Instance().ShowMsgBox(0, L"STRING_ERROR_NOTICE",
                                       L"STRING_ERROR_EXCEED_MAX_GAME_INSTANCE", L"",
                                       L"STRING_CONFIRM", nullptr, false);
  return true;
}
