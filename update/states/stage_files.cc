/*
 * Turns an update stage into its map slots, map files, download places and patch paths.
 * FilesOfStage serves the states that read and write maps, while DownloadOf and PatchDownloadOf
 * place files below the update folder, the game's through InGameTree. The game folder and versions
 * are read from the model on each call, so a StageFiles kept by a caller does not follow a later
 * change of settings.
 */
#include "update/states/stage_files.h"

#include "Launcher/game/update_state.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/model/version_map_slots.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/folders.h"
#include "base/strings/string_util.h"
#include "update/states/patch_extension.h"

std::string GameFolderUtf8(const LauncherModel& model) {
  return NormalizePath(WideToUtf8(model.SettingsSnapshot().gamePath), true);
}

std::string UpdateFolderUtf8() { return NormalizePath(WideToUtf8(GetUpdateDir()), true); }

std::string ExceptionFolderUtf8() { return NormalizePath(WideToUtf8(GetExceptionDir()), true); }

StageFiles FilesOfStage(const LauncherModel& model, UpdateStage stage) {
  StageFiles files;
  if (stage == UpdateStage::Launcher) {
    files.localSlot = kLocalLauncherSlot;
    files.remoteSlot = kRemoteLauncherSlot;
    files.updateSlot = kUpdateLauncherSlot;
    files.patchSlot = kLauncherPatchSlot;
    files.remoteMapName = "launcher_version_map.txt";
    files.localMapPath = "./launcher_version_map.txt";
    files.tmpMapPath = "./tmp_launcher_version_map.txt";
    files.applyRoot = "./";
  } else {
    const std::string game = GameFolderUtf8(model);
    files.localSlot = kLocalGameSlot;
    files.remoteSlot = kRemoteGameSlot;
    files.updateSlot = kUpdateGameSlot;
    files.patchSlot = kGamePatchSlot;
    files.remoteMapName = "version_map.txt";
    files.localMapPath = game + "version_map.txt";
    files.tmpMapPath = game + "tmp_version_map.txt";
    files.applyRoot = game;
  }
  return files;
}

namespace {

// Gives both trees the same relative path: "data/a.pak" in "game" becomes game/data/a.pak, with
// its record at records/game/data/a.pak.
DownloadPlace InGameTree(const char* tree, const std::string& path) {
  const std::string update = UpdateFolderUtf8();
  return {update + tree + "/" + path, update + kRecordTree + "/" + tree + "/" + path};
}

}  // namespace

DownloadPlace DownloadOf(UpdateStage stage, const std::string& path) {
  if (stage == UpdateStage::Launcher) return {UpdateFolderUtf8() + path, std::string()};
  return InGameTree(kGameDownloadTree, path);
}

DownloadPlace PatchDownloadOf(UpdateStage stage, const std::string& path) {
  if (stage == UpdateStage::Launcher) {
    // The suffix keeps the patch apart from the whole file in the same folder. It is read at call
    // time, so a changed flag gives another place for the same patch.
    return {UpdateFolderUtf8() + path + PatchExtension(), std::string()};
  }
  return InGameTree(kGamePatchTree, path);
}

std::string PatchUrl(const LauncherModel& model, UpdateStage stage, const std::string& name) {
  std::string version;
  if (stage == UpdateStage::Launcher) {
    version = model.launcherVersion;
    // Launcher version "1.2.3" asks below "patchs/1_2_3/".
    for (char& c : version) {
      if (c == '.') c = '_';
    }
  } else {
    version = model.localGameVersion;
  }
  return "patchs/" + version + "/" + name;
}

std::string CapErrorText(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[cut] is the first byte dropped; while it is a continuation byte, the cut would split a
  // character. A limit of 4 on "abc" plus a three-byte character steps back to 3 and keeps "abc".
  // The dots come on top of the limit.
  size_t cut = maxBytes;
  // Never end inside a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
  return text.substr(0, cut) + "...";
}
