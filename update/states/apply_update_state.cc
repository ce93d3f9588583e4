#include "update/states/apply_update_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <utility>
#include <vector>

#include "Launcher/game/game_process.h"
#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/model/version_map_slots.h"
#include "Launcher/util/exit_requested_flag.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/folders.h"
#include "Launcher/util/json_util.h"
#include "Launcher/util/md5.h"
#include "base/files/file_io.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "update/download/downloader.h"
#include "update/patch/patch_in_memory.h"
#include "update/patch/patch_streamed.h"
#include "update/states/check_endings.h"
#include "update/states/commit_map.h"
#include "update/states/disk_full.h"
#include "update/states/download_files_state.h"
#include "update/states/enter_game_state.h"
#include "update/states/kind_change.h"
#include "update/states/patch_extension.h"
#include "update/states/stage_files.h"
#include "update/states/state_clock.h"
#include "update/states/unwritable_folder.h"

namespace {

ApplyUpdateState::PlacedHook g_placedHook = nullptr;

bool Exists(const std::string& path) { return CanOpenForReading(path); }

bool Stopping() { return ExitRequestedFlag.load(std::memory_order_relaxed); }

// Whether |path| is the file |entry| names (MD5 and size). The player's exit stops the hash within
// a few MB: kStopped then says nothing of the file.
FileCheck ContentCheck(const std::string& path, const VersionMapEntry& entry) {
  std::string actual;
  int64_t size = 0;
  const FileCheck check =
      CheckFileMd5UnlessStopped(path, entry.md5, ExitRequestedFlag, actual, size);
  if (check == FileCheck::kMatches && size != entry.size) return FileCheck::kDiffers;
  return check;
}

// Applies |patch| to |oldFile| writing |newFile|, which is put in place only when it is the file
// |entry| names (MD5 and size). 0 when done, kPatchNewFileMismatch when the result is another
// file, else the code shown to the player. The streaming applier checks the digest it took while
// writing (no second read); a failed streaming patch leaves nothing under |newFile|.
int RunPatch(int mode, const std::string& oldFile, const std::string& newFile,
             const std::string& patch, const VersionMapEntry& entry) {
  if (mode == 1) {
    if (ApplyPatchInMemoryA(oldFile, newFile, patch) != 0) return 10000;
    switch (ContentCheck(newFile, entry)) {
      case FileCheck::kMatches:
        return 0;
      case FileCheck::kDiffers:
        return kPatchNewFileMismatch;
      case FileCheck::kStopped:
        return kStepCancelled;
    }
  }
  int lastError = 0;
  const PatchedFileCheck expected{entry.md5, entry.size};
  const int status = ApplyPatchFileA(oldFile, newFile, patch, &lastError, nullptr, &expected);
  if (status == 0 || status == kPatchNewFileMismatch) return status;
  return lastError != 0 ? lastError : status;
}

// Whether |folder| is the launcher's own folder (the working directory).
bool IsLauncherFolder(const std::string& folder) {
  struct stat own {};
  struct stat other {};
  return stat(".", &own) == 0 && stat(folder.c_str(), &other) == 0 && own.st_dev == other.st_dev &&
         own.st_ino == other.st_ino;
}

// A line of the log names each failed file with its reason; a whole game failing stays one line
// of readable length.
constexpr size_t kMaxLogDetailBytes = 8192;

std::string AliasLocalName(const LauncherModel& model, const std::string& path) {
  for (const auto& [serverName, localName] : model.GetFileAliases()) {
    if (WideToUtf8(serverName) == path) return WideToUtf8(localName);
  }
  return {};
}

// A launcher file takes its place with the permissions of the file it replaces: the downloaded
// copy is not executable, and the game guard is a program the launcher starts. A guard the folder
// did not have yet is made executable.
bool PlaceLauncherFile(const std::string& path, const std::string& src, const std::string& dst) {
  struct stat old {};
  const bool replacing = stat(dst.c_str(), &old) == 0;
  if (!base::CopyFileReplacing(src, dst)) return false;
  constexpr mode_t kProgramMode = 0755;
  if (replacing) return chmod(dst.c_str(), old.st_mode & 07777) == 0;
  return path != kGameGuardProgram || chmod(dst.c_str(), kProgramMode) == 0;
}

}  // namespace

void ApplyUpdateState::SetPlacedHookForTesting(PlacedHook hook) { g_placedHook = hook; }

void ApplyUpdateState::OnEnter(State* /*previous*/) {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  LauncherModel& model = LauncherModel::Instance();
  model.NotifyMainWindow(kMsgRefreshState, 0, 0);
  result = kStatePending;
  // ExitRequestedFlag is left as it is: an exit asked for just before must still stop a patch.
  if (stage == UpdateStage::Launcher) {
    ApplyLauncher();
    return;
  }
  totalCount_ = 0;
  pending_.clear();
  if (StopForRunningGame(*this, "the update")) return;
  const std::string version = model.targetGameVersion;
  if (ReadApplyList(UpdateFolderUtf8() + "apply_list.txt", applyList_) &&
      applyList_.version != version) {
    applyList_.fileList.clear();
  }
  applyList_.version = version;
  pending_.clear();
  for (const auto& [path, entry] : model.versionMaps[kUpdateGameSlot]) {
    if (path != "version") pending_.push_back(path);
  }
  totalCount_ = static_cast<int>(pending_.size());
  placedCount_ = 0;
  noRoom_ = false;
  failed_.clear();
  failedWhy_.clear();
  inTheWay_.clear();
  inTheWayOf_.clear();
  installedRead_ = false;
  installed_.clear();
  refetch_.clear();
  model.NotifyMainWindow(kMsgCheckProgress, 0, 0);
}

void ApplyUpdateState::Update() {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  LauncherModel& model = LauncherModel::Instance();
  if (stage == UpdateStage::Game) {
    if (result == kStatePending) {
      ApplyGameSlice();
    } else if (result > 0) {
      if (!refetch_.empty()) {
        model.SetState(std::make_unique<DownloadFilesState>(UpdateStage::Game));
      } else {
        model.SetState(std::make_unique<EnterGameState>());
      }
    } else {
      EndFailedCheck(*this);
    }
    return;
  }
  if (result == kStatePending) return;
  if (result == kStateSucceeded && !refetch_.empty()) {
    // Only the files whose patch did not fit are fetched; the rest wait complete on the disk.
    model.SetState(std::make_unique<DownloadFilesState>(UpdateStage::Launcher));
    return;
  }
  if (result < 0) LogLauncherStageFailure(*this);
  EndCheck(*this);
}

void ApplyUpdateState::OnExit(State* /*next*/) {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  totalCount_ = 0;
  pending_.clear();
}

void ApplyUpdateState::ApplyLauncher() {
  LauncherModel& model = LauncherModel::Instance();
  const std::string updateDir = UpdateFolderUtf8();
  model.launcherExeUpdated = model.cefFilesUpdated = model.fontFilesUpdated = false;
  DeleteFileIfExists(updateDir + "cef_update.txt");
  DeleteFileIfExists(updateDir + "font_update.txt");
  std::list<std::string> cefFiles, fontFiles, appliedPatches;
  std::string errorText;
  const VersionMap& updates = model.versionMaps[kUpdateLauncherSlot];
  const VersionMap& patches = model.versionMaps[kLauncherPatchSlot];
  const bool patching = model.patchOption > 0 && !patches.empty();
  refetch_.clear();
  // Every patch first, nothing placed yet: a patch made for other bytes than the launcher has
  // (a player's copy, a version the map did not say) sends its file back to be fetched whole,
  // and the files are placed only once every one of them is what the map names.
  std::vector<std::string> unpatched;
  for (const auto& [path, entry] : updates) {
    if (path == "version") continue;
    const std::string src = updateDir + path, dst = "./" + path;
    if (!patching || !patches.count(path) || DownloadFilesState::WholeFilePaths().count(path)) {
      continue;
    }
    // The player's exit: nothing is placed yet, and the next start patches again.
    if (Stopping()) return;
    const std::string patch = src + PatchExtension();
    MakeParentDirs(src);
    const int code = RunPatch(model.patchOption, dst, src, patch, entry);
    if (code != 0 && Stopping()) {
      DeleteFileIfExists(src);
      return;
    }
    if (code == kPatchNewFileMismatch) {
      DeleteFileIfExists(src);
      DeleteFileIfExists(patch);
      DownloadFilesState::WholeFilePaths().insert(path);
      refetch_.push_back(path);
    } else if (code != 0) {
      QM_LOG(kError, "update: the launcher's patch %s could not be applied to %s (code %d)",
             patch.c_str(), dst.c_str(), code);
      errorText += " " + path + "(" + std::to_string(code) + ")";
      unpatched.push_back(path);
    } else {
      appliedPatches.push_back(patch);
    }
  }
  if (!refetch_.empty()) {
    QM_LOG(kWarning,
           "update: %zu of the launcher's patches do not fit the files it has (the first: %s); "
           "those files are fetched whole",
           refetch_.size(), refetch_.front().c_str());
    result = kStateSucceeded;
    return;
  }
  for (const auto& [path, entry] : updates) {
    if (path == "version") continue;
    if (std::find(unpatched.begin(), unpatched.end(), path) != unpatched.end()) continue;
    const std::string src = updateDir + path, dst = "./" + path;
    MakeParentDirs(dst);
    if (path == kLauncherExecutable) {
      model.launcherExeUpdated = true;
      model.askLauncherRestart = true;
    } else if (path.compare(0, 3, "cef") == 0) {
      cefFiles.push_back(path);
      model.cefFilesUpdated = true;
    } else if (path.find(".ttf") != std::string::npos && path.find(".ttf") + 4 == path.size()) {
      fontFiles.push_back(path);
      model.fontFilesUpdated = true;
    } else if (PlaceLauncherFile(path, src, dst)) {
      DeleteFileIfExists(src);
      if (path == "resources.zip") model.resourcesChanged = 1;
    } else {
      const int error = errno;
      QM_LOG(kError, "update: the launcher's file %s could not be placed at %s (%s, errno %d)",
             src.c_str(), dst.c_str(), std::strerror(error), error);
      errorText += " " + path;
      if (IsNoRoom(error) && fullFolder.empty())
        FailForWantOfRoom(*this, "./", path, error, entry.size);
      if (IsUnwritable(error) && unwritableFile_.empty()) {
        unwritableFile_ = dst;
        unwritableError_ = error;
      }
    }
  }
  // The deferred lists are what the hand-off installs from. They are written beside their places
  // first and moved in only once the map claims the new files: a list that can't be written fails
  // the apply, and a map that can't be committed leaves no list behind.
  const std::vector<std::pair<std::string, const std::list<std::string>*>> lists = {
      {updateDir + "cef_update.txt", &cefFiles}, {updateDir + "font_update.txt", &fontFiles}};
  for (const auto& [list, files] : lists) {
    if (errorText.empty() && !files->empty() && !WriteJsonStringList(list + ".new", *files)) {
      const int error = errno;
      QM_LOG(kError, "update: %s.new could not be written (%s, errno %d)", list.c_str(),
             std::strerror(error), error);
      errorText = " " + list;
    }
  }
  if (errorText.empty() &&
      !base::CopyFileReplacing("./tmp_launcher_version_map.txt", "./launcher_version_map.txt")) {
    // The files are in place but the map says otherwise: not a success.
    const int error = errno;
    QM_LOG(kError,
           "update: the launcher's files are placed, but ./tmp_launcher_version_map.txt could not "
           "become ./launcher_version_map.txt (%s, errno %d)",
           std::strerror(error), error);
    errorText = " launcher_version_map.txt";
  }
  for (const auto& [list, files] : lists) {
    if (files->empty()) continue;
    if (!errorText.empty()) {
      DeleteFileIfExists(list + ".new");
    } else if (!base::MoveFileReplacing(list + ".new", list)) {
      const int error = errno;
      QM_LOG(kError, "update: %s.new could not become %s (%s, errno %d)", list.c_str(),
             list.c_str(), std::strerror(error), error);
      errorText = " " + list;
    }
  }
  if (!errorText.empty()) {
    if (!unwritableFile_.empty() && fullFolder.empty()) {
      QM_LOG(kError, "update: launcher files could not be placed:%s", errorText.c_str());
      FailForUnwritableFolder(*this, unwritableFile_, unwritableError_);
      return;
    }
    errorMessage = "Apply Failed";
    errorDetail = CapErrorText(errorText);
    result = kStateFailed;
    return;
  }
  DeleteFileIfExists("./tmp_launcher_version_map.txt");
  model.LoadLauncherVersion();
  for (const std::string& patch : appliedPatches) DeleteFileIfExists(patch);
  result = kStateSucceeded;
}

bool ApplyUpdateState::ApplyGameFile(const std::string& path) {
  LauncherModel& model = LauncherModel::Instance();
  const VersionMap& updates = model.versionMaps[kUpdateGameSlot];
  const VersionMap& patches = model.versionMaps[kGamePatchSlot];
  auto target = updates.find(path);
  if (target == updates.end()) {
    Failed(path, path, "the update's map no longer lists it");
    return false;
  }
  const VersionMapEntry& entry = target->second;
  const std::string game = GameFolderUtf8(model);
  const std::string src = DownloadOf(stage, path).file, dst = game + path;
  const std::string alias = AliasLocalName(model, path);
  if (path == kLauncherExecutable && IsLauncherFolder(game)) {
    // Its download is the game's, but put in place it would replace the running launcher.
    Failed(path, path, "the game folder " + game + " is the launcher's own folder");
    return false;
  }
  MakeParentDirs(dst);
  const bool patching = model.patchOption > 0 && !patches.empty() && patches.count(path) &&
                        !DownloadFilesState::WholeFilePaths().count(path);
  bool place = true;
  if (patching) {
    const std::string patch = PatchDownloadOf(stage, path).file;
    const FileCheck present = ContentCheck(dst, entry);
    if (present == FileCheck::kStopped) return false;
    if (present == FileCheck::kMatches) {
      // Already new: an apply cut off before its journal was written placed it.
      place = false;
    } else {
      const std::string old = alias.empty() ? dst : game + alias;
      // The patch came to a tree of its own: the result's folder may not exist yet.
      MakeParentDirs(src);
      const int code = RunPatch(model.patchOption, old, src, patch, entry);
      if (code != 0 && Stopping()) {
        // Stopped by the exit, or failed as it came: either way the next start patches it again.
        DeleteFileIfExists(src);
        return false;
      }
      if (code != 0 && code != kPatchNewFileMismatch) {
        DeleteFileIfExists(src);
        // The patched file is written in the update folder first; a patch that fails where the
        // file could not fit failed for want of room, whatever step noticed it.
        if (LacksRoom(UpdateFolderUtf8(), entry.size)) {
          NoRoomFor(UpdateFolderUtf8(), path, ENOSPC);
          return false;
        }
        Failed(path, path + "(" + std::to_string(code) + ")",
               "its patch could not be applied to " + old + " (code " + std::to_string(code) + ")");
        return false;
      }
      if (code == kPatchNewFileMismatch) {
        // The old file was not the one the patch was made for (edited by the player, or a
        // damaged patch): fetch the whole file instead.
        DeleteFileIfExists(src);
        DeleteFileIfExists(patch);
        DownloadFilesState::WholeFilePaths().insert(path);
        refetch_.push_back(path);
        return false;
      }
    }
  } else if (!Exists(src)) {
    const FileCheck present = ContentCheck(dst, entry);
    if (present == FileCheck::kStopped) return false;
    if (present != FileCheck::kMatches) {
      Failed(path, path, "its download " + src + " is missing and " + dst + " is not the new file");
      return false;
    }
    place = false;
  }
  if (place && !PlaceGameFile(path, src, dst)) {
    const int error = errno;
    if (error == 0) return false;
    if (IsNoRoom(error)) {
      NoRoomFor(game, path, error);
    } else {
      PlaceFailed(path, dst, error);
    }
    return false;
  }
  if (!alias.empty() && !base::CopyFileReplacing(dst, game + alias)) {
    const int error = errno;
    if (IsNoRoom(error)) {
      NoRoomFor(game, alias, error);
    } else {
      PlaceFailed(path, game + alias, error);
    }
    return false;
  }
  return true;
}

bool ApplyUpdateState::PlaceGameFile(const std::string& path, const std::string& src,
                                     const std::string& dst) {
  if (base::MoveFileReplacing(src, dst)) return true;
  const int error = errno;
  if (!IsKindInTheWay(error)) return false;
  LauncherModel& model = LauncherModel::Instance();
  const std::string game = GameFolderUtf8(model);
  const PlaceClearing clearing =
      ClearPlaceOf(game, path, InstalledMap(), model.versionMaps[kRemoteGameSlot]);
  switch (clearing.outcome) {
    case PlaceClearing::kNothingInTheWay:
      errno = error;
      return false;
    case PlaceClearing::kPlayersOwn:
      failed_.push_back(path);
      if (inTheWay_.empty()) {
        inTheWay_ = clearing.inTheWay;
        inTheWayOf_ = path;
      }
      failedWhy_ += " " + path + " (" + clearing.inTheWay + " is in its way, the player's own);";
      errno = 0;
      return false;
    case PlaceClearing::kNotRemoved:
      PlaceFailed(path, game + clearing.inTheWay, clearing.error);
      errno = 0;
      return false;
    case PlaceClearing::kCleared:
      break;
  }
  MakeParentDirs(dst);
  return base::MoveFileReplacing(src, dst);
}

const VersionMap& ApplyUpdateState::InstalledMap() {
  if (installedRead_) return installed_;
  installedRead_ = true;
  std::string why;
  const std::string path = FilesOfStage(LauncherModel::Instance(), stage).localMapPath;
  // Without it (a repair, a damaged map) nothing is known to be the installed version's own, and
  // nothing gives way.
  if (ReadLocalVersionMap(path, installed_, why) != JsonFileResult::kOk) installed_.clear();
  return installed_;
}

void ApplyUpdateState::Failed(const std::string& path, const std::string& shown,
                              const std::string& why) {
  failed_.push_back(shown);
  failedWhy_ += " " + path + " (" + why + ");";
}

void ApplyUpdateState::PlaceFailed(const std::string& path, const std::string& target, int error) {
  Failed(path, path,
         "it cannot be placed at " + target + ": " + std::strerror(error) + ", errno " +
             std::to_string(error));
  if (IsUnwritable(error) && unwritableFile_.empty()) {
    unwritableFile_ = target;
    unwritableError_ = error;
  }
}

void ApplyUpdateState::NoRoomFor(const std::string& folder, const std::string& path, int error) {
  // Nothing after this file fits either: the apply stops here, and the journal lets the next
  // attempt go on from this file once there is room.
  const VersionMap& updates = LauncherModel::Instance().versionMaps[kUpdateGameSlot];
  int64_t needed = 0;
  auto add = [&](const std::string& item) {
    auto it = updates.find(item);
    if (it != updates.end()) needed += it->second.size;
  };
  add(path);
  for (const std::string& item : pending_) add(item);
  noRoom_ = true;
  FailForWantOfRoom(*this, folder, path, error, needed);
}

void ApplyUpdateState::ApplyGameSlice() {
  LauncherModel& model = LauncherModel::Instance();
  WorkSlice slice;
  std::list<std::string> appliedNow;
  // The player's exit ends the apply between files and inside a file's hash or patch: what was
  // placed is journalled as ever, the rest (the file stopped in its step too) is left to the next
  // start, and nothing is reported failed.
  while (!pending_.empty()) {
    if (slice.Over() || Stopping()) break;
    const std::string path = pending_.front();
    pending_.pop_front();
    if (!ApplyGameFile(path)) {
      // Stopped by the exit inside the file's step: the file is the next start's.
      if (Stopping()) {
        pending_.push_front(path);
        break;
      }
      if (noRoom_) break;
      continue;
    }
    ++placedCount_;
    if (g_placedHook) g_placedHook(placedCount_);
    applyList_.fileList.push_back(path);
    appliedNow.push_back(path);
    const float done =
        100.0f - static_cast<float>(pending_.size()) * 100.0f / static_cast<float>(totalCount_);
    model.NotifyMainWindow(kMsgCheckProgress, 0, static_cast<int>(done));
  }
  // The journal is replaced atomically once per slice; a file placed after the last journal is
  // recognised by its MD5 on the next run, so it is never patched twice.
  WriteApplyList(UpdateFolderUtf8() + "apply_list.txt", applyList_);
  const VersionMap& patches = model.versionMaps[kGamePatchSlot];
  for (const std::string& path : appliedNow) {
    if (patches.count(path)) DeleteFileIfExists(PatchDownloadOf(stage, path).file);
  }
  if (noRoom_) {
    result = kStateFailed;
    return;
  }
  if (pending_.empty()) FinishGame();
}

void ApplyUpdateState::FinishGame() {
  LauncherModel& model = LauncherModel::Instance();
  if (!failed_.empty()) {
    std::string detail = " ";
    for (const std::string& item : failed_) detail += item + " ";
    // The box shows a few of the paths; the log has each with its reason.
    QM_LOG(kError, "update: %zu game files could not be placed:%s", failed_.size(),
           CapErrorText(failedWhy_, kMaxLogDetailBytes).c_str());
    if (!unwritableFile_.empty()) {
      FailForUnwritableFolder(*this, unwritableFile_, unwritableError_);
      return;
    }
    if (!inTheWay_.empty()) {
      FailForPathInTheWay(*this, GameFolderUtf8(model), inTheWayOf_, inTheWay_);
      return;
    }
    errorMessage = "Apply Failed";
    errorDetail = CapErrorText(detail);
    result = kStateFailed;
    return;
  }
  if (!refetch_.empty()) {
    // Only the files whose patch result was wrong are fetched again, whole.
    VersionMap& updates = model.versionMaps[kUpdateGameSlot];
    VersionMap again;
    for (const std::string& path : refetch_) again[path] = updates[path];
    updates = again;
    result = kStateSucceeded;
    return;
  }
  const StageFiles files = FilesOfStage(model, stage);
  if (!CommitVersionMap(files.tmpMapPath, files.localMapPath)) {
    const int error = errno;
    QM_LOG(kError, "update: the game's files are placed, but %s could not become %s (%s, errno %d)",
           files.tmpMapPath.c_str(), files.localMapPath.c_str(), std::strerror(error), error);
    errorMessage = "Apply Failed";
    errorDetail = " version_map.txt ";
    result = kStateFailed;
    return;
  }
  DeleteFileIfExists(UpdateFolderUtf8() + "apply_list.txt");
  model.LoadGameVersion();
  if (!model.downloadLog.firstInstall) {
    Downloader::Instance().ReportDownloadStats("23", "apply_update_game_success", false);
  }
  result = kStateSucceeded;
}
