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

// Where a stage's download of one file lies, and its resume record (empty: beside it, the download
// manager's "<file>.cfg").
struct DownloadPlace {
  std::string file;
  std::string record;
};

// The game's downloads live in trees of their own under the update folder, each keeping the game
// file's own relative path: whatever names a game ships ("launcher", "X" beside "X.patch" or
// "X.cfg", "apply_list.txt", a 255-byte name), none meets another download, a record, a patch or a
// file the launcher keeps there for itself, and none grows past the file system's limit.
//   update/game/<path>                   the whole file, or its patched result
//   update/game-patches/<path>           its patch (whatever the server's extension)
//   update/records/game[-patches]/<path> their resume records
// The launcher's own files keep "update/<path>", "<path><extension>" and records beside them:
// their names are the launcher release's own (the self-update hand-off finds them there).
inline constexpr char kGameDownloadTree[] = "game";
inline constexpr char kGamePatchTree[] = "game-patches";
inline constexpr char kRecordTree[] = "records";
DownloadPlace DownloadOf(UpdateStage stage, const std::string& path);
DownloadPlace PatchDownloadOf(UpdateStage stage, const std::string& path);

// "patchs/<version>/<name>": the game stage's local version as it is, the launcher's version with
// every '.' made '_'. A path, not yet a URL: the download manager encodes each segment when it
// makes one (Downloader::ResourceUrl). An empty version leaves "patchs//<name>".
std::string PatchUrl(const LauncherModel& model, UpdateStage stage, const std::string& name);

// Texts from a server kept for a dialog or the analytics event are cut to this many bytes, so a
// megabyte reply cannot flood either; "..." marks a cut, never inside a UTF-8 sequence.
constexpr size_t kMaxErrorDetailBytes = 1024;
std::string CapErrorText(const std::string& text, size_t maxBytes = kMaxErrorDetailBytes);
