#pragma once

#include <string>

#include "Launcher/model/update_state.h"

class LauncherModel;

// Where each stage keeps its maps and puts its files. Paths are UTF-8 with '/'; the launcher
// folder is the working directory.
struct StageFiles {
  std::string localSlot;      // "_local_launcher_version_" / "_local_game_version_"
  std::string remoteSlot;     // "_remote_..."
  std::string updateSlot;     // "_update_..."
  std::string patchSlot;      // "_launcher_patch_version_" / "_game_patch_version_"
  std::string remoteMapName;  // on the content server
  std::string localMapPath;   // "launcher_version_map.txt" / "<game>/version_map.txt"
  std::string tmpMapPath;     // "tmp_launcher_version_map.txt" / "<game>/tmp_version_map.txt"
  std::string applyRoot;      // the folder the files go to, with a trailing '/'
};

StageFiles FilesOfStage(const LauncherModel& model, UpdateStage stage);

// The game folder as the settings hold it, UTF-8, with a trailing '/'.
std::string GameFolderUtf8(const LauncherModel& model);
// "./update/" and "./exception/".
std::string UpdateFolderUtf8();
std::string ExceptionFolderUtf8();

// "patchs/<version>/<name>": the game stage's local version as it is, the launcher's version with
// every '.' made '_'. A path, not yet a URL: the download manager encodes each segment when it
// makes one (Downloader::ResourceUrl). An empty version leaves "patchs//<name>".
std::string PatchUrl(const LauncherModel& model, UpdateStage stage, const std::string& name);

// Texts from a server kept for a dialog or the analytics event are cut to this many bytes, so a
// megabyte reply cannot flood either.
constexpr size_t kMaxErrorDetailBytes = 1024;
std::string CapErrorText(const std::string& text);
