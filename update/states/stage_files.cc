#include "update/states/stage_files.h"

#include "Launcher/game/update_state.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/folders.h"
#include "base/strings/string_util.h"

std::string GameFolderUtf8(const LauncherModel& model) {
  return NormalizePath(WideToUtf8(model.settings.gamePath), true);
}

std::string UpdateFolderUtf8() { return NormalizePath(WideToUtf8(GetUpdateDir()), true); }

std::string ExceptionFolderUtf8() { return NormalizePath(WideToUtf8(GetExceptionDir()), true); }

StageFiles FilesOfStage(const LauncherModel& model, int stage) {
  StageFiles files;
  if (stage == static_cast<int>(UpdateStage::Launcher)) {
    files.localSlot = "_local_launcher_version_";
    files.remoteSlot = "_remote_launcher_version_";
    files.updateSlot = "_update_launcher_version_";
    files.patchSlot = "_launcher_patch_version_";
    files.remoteMapName = "launcher_version_map.txt";
    files.localMapPath = "./launcher_version_map.txt";
    files.tmpMapPath = "./tmp_launcher_version_map.txt";
    files.applyRoot = "./";
  } else {
    const std::string game = GameFolderUtf8(model);
    files.localSlot = "_local_game_version_";
    files.remoteSlot = "_remote_game_version_";
    files.updateSlot = "_update_game_version_";
    files.patchSlot = "_game_patch_version_";
    files.remoteMapName = "version_map.txt";
    files.localMapPath = game + "version_map.txt";
    files.tmpMapPath = game + "tmp_version_map.txt";
    files.applyRoot = game;
  }
  return files;
}

std::string PatchUrl(const LauncherModel& model, int stage, const std::string& name) {
  std::string version;
  if (stage == static_cast<int>(UpdateStage::Launcher)) {
    version = model.launcherVersion;
    for (char& c : version) {
      if (c == '.') c = '_';
    }
  } else {
    version = model.localGameVersion;
  }
  return "patchs/" + version + "/" + name;
}

std::string CapErrorText(const std::string& text) {
  if (text.size() <= kMaxErrorDetailBytes) return text;
  size_t cut = kMaxErrorDetailBytes;
  // Never end inside a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
  return text.substr(0, cut) + "...";
}
