#include "update/states/check_version_state.h"

#include <sys/stat.h>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/apply_list.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/folders.h"
#include "base/files/file_io.h"
#include "base/logging.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "update/download/resume_record.h"
#include "update/states/check_endings.h"
#include "update/states/commit_map.h"
#include "update/states/disk_full.h"
#include "update/states/download_files_state.h"
#include "update/states/exception_state.h"
#include "update/states/patch_extension.h"
#include "update/states/request_patch_state.h"
#include "update/states/stage_files.h"
#include "update/states/stale_downloads.h"

namespace {

LauncherModel::FreeSpaceQuery& FreeSpaceQuery() {
  static LauncherModel::FreeSpaceQuery query;
  return query;
}

// Drops the interrupted downloads of launcher files whose target the server no longer offers:
// a file now in place, or one that changed on the server since (a release made again, say). A
// whole file keeps its bytes only while its record names the MD5 still to be fetched; a patch's
// only while its file is still to be fetched at all (which patch is decided later, and its
// download checks its own MD5). Only files with a resume record are partial: a complete one
// without it may be waiting for the hand-off.
void DiscardStalePartials(const VersionMap& local, const VersionMap& remote,
                          const VersionMap& updates) {
  const std::string folder = UpdateFolderUtf8();
  auto discard = [](const std::string& file, const char* why) {
    if (!CanOpenForReading(ResumeRecordPath(file))) return;
    QM_LOG(kInfo, "launcher update: the partial download %s is dropped: %s", file.c_str(), why);
    DeleteFileIfExists(file);
    DeleteFileIfExists(ResumeRecordPath(file));
  };
  for (const VersionMap* map : {&local, &remote}) {
    for (const auto& [path, entry] : *map) {
      const auto wanted = updates.find(path);
      if (wanted == updates.end()) {
        discard(folder + path, "the file is no longer to be fetched");
        discard(folder + path + PatchExtension(), "the file is no longer to be fetched");
      } else if (!ResumeFileMatches(folder + path, wanted->second.md5)) {
        discard(folder + path, "the server now offers other bytes");
      }
    }
  }
}

// Bytes the file system already holds for |path| (a partial download, an installed file): what
// fetching or placing that file again does not need free.
int64_t AllocatedBytes(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  constexpr int64_t kStatBlockBytes = 512;
  return static_cast<int64_t>(info.st_blocks) * kStatBlockBytes;
}

// What the disk holds already where |stage| fetches |path| (the file cut short, its patch): bytes
// the fetch does not need free again.
int64_t HeldForDownload(UpdateStage stage, const std::string& path) {
  return AllocatedBytes(DownloadOf(stage, path).file) +
         AllocatedBytes(PatchDownloadOf(stage, path).file);
}

// A file larger than the free space where it is fetched, or placed on another disk, can never be,
// however the update goes: the check fails before any of it is planned, sized or asked for, naming
// the file. What the disk holds of the file already (a download cut short, in the stage's own
// download place) counts as room, so a resumed download is never refused. A place whose space
// cannot be told is left to the disk check and to the writes themselves.
bool RefuseFileOverFreeSpace(State& state, const VersionMap& updates,
                             const std::string& downloadFolder, const std::string& applyRoot) {
  const LauncherModel::FreeSpaceQuery& query =
      FreeSpaceQuery() ? FreeSpaceQuery() : LauncherModel::FreeSpaceQuery(QueryFreeSpace);
  uint64_t downloadDevice = 0;
  bool first = true;
  for (const std::string& folder : {downloadFolder, applyRoot}) {
    uint64_t freeBytes = 0, device = 0;
    const bool known = query(folder, freeBytes, device);
    const bool downloads = first;
    const bool sameDisk = !first && known && device == downloadDevice;
    if (first) downloadDevice = device;
    first = false;
    if (!known || sameDisk) continue;  // placing on the download's disk is a rename
    for (const auto& [path, entry] : updates) {
      if (static_cast<uint64_t>(entry.size) <= freeBytes) continue;
      const int64_t held =
          downloads ? HeldForDownload(state.stage, path) : AllocatedBytes(folder + path);
      const int64_t needed = entry.size - held;
      if (needed <= 0 || static_cast<uint64_t>(needed) <= freeBytes) continue;
      FailForFileOverFreeSpace(state, folder, path, entry.size, freeBytes);
      return true;
    }
  }
  return false;
}

// The launcher's installed map is read as it stands, not checked against the files: a file it
// lists that is not in the launcher folder, or not of its size (the player deleted it, a copy cut
// short), is taken out of it, so the check fetches it again, whole (there is nothing to patch).
// The executable is hashed by the prepare state; a file whose new copy waits complete for the
// hand-off is what the map names already.
void ForgetLauncherFilesNotInPlace(VersionMap& local) {
  for (auto it = local.begin(); it != local.end();) {
    const std::string& path = it->first;
    const DownloadPlace waiting = DownloadOf(UpdateStage::Launcher, path);
    if (path == "version" || path == kLauncherExecutable ||
        (CanOpenForReading(waiting.file) && !CanOpenForReading(ResumeRecordPath(waiting.file)))) {
      ++it;
      continue;
    }
    struct stat info {};
    const std::string file = "./" + path;
    if (stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size == it->second.size) {
      ++it;
      continue;
    }
    if (stat(file.c_str(), &info) != 0) {
      QM_LOG(kWarning, "launcher update: %s, which its map lists, is missing: it is fetched again",
             file.c_str());
    } else {
      QM_LOG(kWarning,
             "launcher update: %s is %lld bytes, not the %lld its map lists: it is fetched again",
             file.c_str(), static_cast<long long>(info.st_size),
             static_cast<long long>(it->second.size));
    }
    DownloadFilesState::WholeFilePaths().insert(path);
    it = local.erase(it);
  }
}

}  // namespace

void CheckVersionState::SetFreeSpaceQueryForTesting(LauncherModel::FreeSpaceQuery query) {
  FreeSpaceQuery() = std::move(query);
}

std::unique_ptr<State> CheckVersionState::NextFetchState(UpdateStage stage, int patchOption,
                                                         const std::string& localVersion) {
  if (patchOption > 0 && !localVersion.empty()) return std::make_unique<RequestPatchState>(stage);
  return std::make_unique<DownloadFilesState>(stage);
}

void CheckVersionState::OnEnter(State* /*previous*/) {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  LauncherModel& model = LauncherModel::Instance();
  model.NotifyMainWindow(kMsgRefreshState, 0, 0);
  files_ = FilesOfStage(model, stage);
  removals_.clear();
  if (stage == UpdateStage::Launcher)
    ForgetLauncherFilesNotInPlace(model.versionMaps[files_.localSlot]);
  DiffVersionMaps(model.versionMaps[files_.localSlot], model.versionMaps[files_.remoteSlot],
                  model.versionMaps[files_.updateSlot], removals_);
  model.NotifyMainWindow(kMsgCheckProgress, 0, 100);
  result = kStateSucceeded;
}

void CheckVersionState::CommitRemoteMap() {
  LauncherModel& model = LauncherModel::Instance();
  if (!CanOpenForReading(files_.tmpMapPath)) return;
  if (!CommitVersionMap(files_.tmpMapPath, files_.localMapPath)) return;
  if (stage == UpdateStage::Game) {
    model.LoadGameVersion();
    DeleteFileIfExists(UpdateFolderUtf8() + "apply_list.txt");
  } else {
    model.LoadLauncherVersion();
  }
}

void CheckVersionState::Update() {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  if (result == kStatePending) return;
  LauncherModel& model = LauncherModel::Instance();
  const bool game = stage == UpdateStage::Game;
  VersionMap& updates = model.versionMaps[files_.updateSlot];
  if (game) {
    const std::string journalPath = UpdateFolderUtf8() + "apply_list.txt";
    ApplyList journal;
    if (ReadApplyList(journalPath, journal)) {
      if (journal.version != model.targetGameVersion) {
        DeleteFileIfExists(journalPath);
      } else {
        for (const std::string& path : journal.fileList) updates.erase(path);
      }
    }
    // Stopped by the player's exit: the worker takes no further step.
    if (!DiscardStaleGameDownloads(model.versionMaps[files_.localSlot],
                                   model.versionMaps[files_.remoteSlot], updates)) {
      return;
    }
  } else {
    DiscardStalePartials(model.versionMaps[files_.localSlot], model.versionMaps[files_.remoteSlot],
                         updates);
    for (auto it = removals_.begin(); it != removals_.end(); ++it) {
      if (*it != "resources.zip") continue;
      removals_.erase(it);
      if (CanOpenForReading(std::string("./resources.zip"))) {
        DeleteFileIfExists("./resources.zip");
        model.resourcesChanged = -1;
      }
      break;
    }
  }

  if (!updates.empty()) {
    if (RefuseFileOverFreeSpace(*this, updates, UpdateFolderUtf8(), files_.applyRoot)) {
      EndFailedCheck(*this);
      return;
    }
    const std::string version = game ? model.localGameVersion : model.LauncherPatchVersion();
    model.versionMaps[files_.patchSlot].clear();
    const int patchOption = model.patchOption;
    if (!game) {
      model.SetState(NextFetchState(stage, patchOption, version));
      return;
    }
    const UpdateStage fetchStage = stage;
    auto onAnswer = [fetchStage, patchOption, version](int answer) {
      if (answer == 0) return;
      base::ThreadRegistry::PostTask(kMiscThreadId, [fetchStage, patchOption, version] {
        LauncherModel& m = LauncherModel::Instance();
        m.errorShown.store(false);
        m.SetState(NextFetchState(fetchStage, patchOption, version));
      });
    };
    if (model.CheckUpdateDiskSpace(onAnswer, FreeSpaceQuery())) {
      model.SetState(NextFetchState(stage, patchOption, version));
    } else {
      model.SetState(std::make_unique<ExceptionState>(errorCode, errorMessage, errorDetail, false));
    }
    return;
  }

  if (game && StopForRunningGame(*this, "the installed version map")) {
    EndFailedCheck(*this);
    return;
  }
  CommitRemoteMap();
  EndCheck(*this);
}
