#include "update/states/download_files_state.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Launcher/game/launcher_messages.h"
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/exit_requested_flag.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/folders.h"
#include "Launcher/util/md5.h"
#include "base/files/file_io.h"
#include "base/logging.h"
#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "update/download/downloader.h"
#include "update/download/resume_record.h"
#include "update/states/apply_update_state.h"
#include "update/states/check_endings.h"
#include "update/states/disk_full.h"
#include "update/states/patch_extension.h"
#include "update/states/stage_files.h"
#include "update/states/state_routing.h"

namespace {

bool Exists(const std::string& path) { return CanOpenForReading(path); }

bool MoveInto(const std::string& src, const std::string& dst) {
  MakeParentDirs(dst);
  return base::MoveFileReplacing(src, dst);
}

// A complete pre-downloaded file that another entry of the update still needs (two paths with
// the same content share one file named by its MD5) is copied, not moved.
bool CopyFromPreDownload(const std::string& preDownloadDir, const DownloadPlace& place,
                         const std::string& md5) {
  const std::string source = preDownloadDir + "/" + md5;
  const std::string& target = place.file;
  if (!Exists(source) || Exists(ResumeRecordPath(source))) return false;
  MakeParentDirs(target);
  DeleteFileIfExists(ResumeRecordPath(target, place.record));
  // The player's exit stops a copy of a large file too; the next start copies it again.
  if (!base::CopyFileReplacing(source, target, &ExitRequestedFlag)) return false;
  std::string actual;
  int64_t size = 0;
  // A stopped look is no verdict: the copy is left for the next start's downloader to look at.
  return CheckFileMd5UnlessStopped(target, md5, ExitRequestedFlag, actual, size) ==
         FileCheck::kMatches;
}

// How an entry of the update map is fetched.
enum class Fetch : uint8_t { kNot, kWhole, kPatch };

// The update's files, handed to the downloader one at a time as it has room for them: only the
// map, the patch list and a byte per entry are kept, however many files the update has.
class UpdateFiles : public DownloadSource {
 public:
  UpdateFiles(VersionMap updates, VersionMap patches, std::vector<Fetch> how,
              std::string patchFolder, std::string patchExtension, UpdateStage stage, int user)
      : updates_(std::move(updates)),
        patches_(std::move(patches)),
        how_(std::move(how)),
        patchFolder_(std::move(patchFolder)),
        patchExtension_(std::move(patchExtension)),
        stage_(stage),
        user_(user),
        next_(updates_.begin()) {}

  bool Next(DownloadRequest& request) override {
    while (next_ != updates_.end()) {
      const auto& [path, entry] = *next_;
      const Fetch how = how_[index_];
      ++next_;
      ++index_;
      if (how == Fetch::kNot) continue;
      request.path = path;
      request.md5 = entry.md5;
      request.size = entry.size;
      DownloadPlace place = DownloadOf(stage_, path);
      if (how == Fetch::kPatch) {
        const VersionMapEntry& patch = patches_.at(path);
        // The server's name keeps its extension; the local one is the game file's own path.
        request.path = patchFolder_ + path + patchExtension_;
        request.md5 = patch.md5;
        request.size = patch.size;
        place = PatchDownloadOf(stage_, path);
      }
      request.localFile = std::move(place.file);
      request.record = std::move(place.record);
      request.onDone = RouteFileDownloaded;
      request.onProgress = RouteDownloadSpeed;
      request.user = user_;
      return true;
    }
    return false;
  }

 private:
  const VersionMap updates_;
  const VersionMap patches_;
  const std::vector<Fetch> how_;  // per entry of updates_, in its order
  const std::string patchFolder_;
  const std::string patchExtension_;
  const UpdateStage stage_;
  const int user_;
  VersionMap::const_iterator next_;
  size_t index_ = 0;
};

}  // namespace

std::set<std::string>& DownloadFilesState::WholeFilePaths() {
  static std::set<std::string> paths;
  return paths;
}

void DownloadFilesState::OnEnter(State* /*previous*/) {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  LauncherModel& model = LauncherModel::Instance();
  Downloader& downloader = Downloader::Instance();
  downloader.UseResourceServers();
  if (downloader.ActiveServers().empty()) {
    // Without a content server nothing could ever arrive: fail now rather than wait forever.
    result = kStateFailed;
    errorCode = -1;
    errorMessage = "Request Failed:no content server";
    return;
  }
  // Without an installed version there is no patch folder to ask about (a fresh install): whole
  // files, and no request for "patchs//".
  if (stage == UpdateStage::Launcher || model.localGameVersion.empty()) {
    StartDownloads();
    return;
  }
  downloader.Probe(PatchUrl(model, stage, "DRUV.exe.patch"), "", RouteProbeResult,
                   RequestUser(*this));
}

void DownloadFilesState::OnProbeResult(int code, const std::string& url, bool exists,
                                       const std::string& error) {
  if (code < 0) return FailTransfer(code, error, url);
  PatchExtensionFlag = !exists;
  LauncherModel& model = LauncherModel::Instance();
  if (!exists && model.patchOption > 0 &&
      !model.versionMaps[FilesOfStage(model, stage).patchSlot].empty()) {
    // The server's patches are then asked for under the other name; a release that has only
    // ".patch" files fails there, and this line says why.
    QM_LOG(kInfo, "no %s: the patch list's patches are fetched as \"<file>%s\"",
           PatchUrl(model, stage, "DRUV.exe.patch").c_str(), PatchExtension().c_str());
  }
  StartDownloads();
}

void DownloadFilesState::StartDownloads() {
  LauncherModel& model = LauncherModel::Instance();
  model.NotifyMainWindow(kMsgRefreshState, 0, 0);
  const StageFiles files = FilesOfStage(model, stage);
  VersionMap updates = model.versionMaps[files.updateSlot];
  const VersionMap& patches = model.versionMaps[files.patchSlot];
  result = kStatePending;
  Downloader& downloader = Downloader::Instance();
  downloader.UseResourceServers();
  downloader.CancelAll(0);
  const std::string preDir = GetPreDownloadDirA() + "/" + model.targetGameVersion;
  bool usePre = false;
  if (stage == UpdateStage::Game) {
    usePre = !model.targetGameVersion.empty() && IsDirectory(preDir);
    if (Exists(preDir + "/tmp_predownload_version_map.txt")) {
      model.ShowMsgBox(
          0, L"STRING_ERROR_NOTICE", L"STRING_ERROR_DLC_CLOSE", L"", L"STRING_CONFIRM",
          [](int) { LauncherModel::Instance().NotifyMainWindow(kMsgPreDownloadPanel, 0, 0); },
          false);
    }
  }
  downloader.ResetSpeedStats();
  queuedCount_ = finishedCount_ = 0;
  int64_t total = 0;
  const bool patching = model.patchOption > 0 && !patches.empty();
  const int user = RequestUser(*this);
  std::map<std::string, int> preDownloadUses;  // entries still to come per MD5
  auto isPatched = [&](const std::string& path) {
    return patching && patches.count(path) && !WholeFilePaths().count(path);
  };
  size_t wanted = 0, listed = 0;
  for (const auto& [path, entry] : updates) {
    if (path == "version") continue;
    ++preDownloadUses[isPatched(path) ? patches.at(path).md5 : entry.md5];
    ++wanted;
    listed += patches.count(path);
  }
  if (patching && listed == 0 && wanted > 0) {
    // Its keys must be the game files' own paths; a list keyed otherwise changes nothing.
    const auto example = std::find_if(patches.begin(), patches.end(),
                                      [](const auto& item) { return item.first != "version"; });
    QM_LOG(kWarning,
           "the patch list names none of the %zu files to fetch (it lists \"%s\"): they are "
           "fetched whole",
           wanted, example == patches.end() ? "" : example->first.c_str());
  }
  // What the pre-download fetched is taken now; the rest is fetched as the downloader asks.
  auto howFetched = [&](const std::string& path, const VersionMapEntry& entry) {
    if (path == "version") return Fetch::kNot;
    std::string md5 = entry.md5;
    int64_t size = entry.size;
    DownloadPlace place = DownloadOf(stage, path);
    if (isPatched(path)) {
      const VersionMapEntry& patch = patches.at(path);
      md5 = patch.md5;
      size = patch.size;
      place = PatchDownloadOf(stage, path);
    }
    if (usePre) {
      const bool neededAgain = --preDownloadUses[md5] > 0;
      if (neededAgain ? CopyFromPreDownload(preDir, place, md5)
                      : TakeFromPreDownload(preDir, place, md5)) {
        return Fetch::kNot;
      }
    }
    ++queuedCount_;
    total += size;
    return isPatched(path) ? Fetch::kPatch : Fetch::kWhole;
  };
  std::vector<Fetch> how;
  how.reserve(updates.size());
  for (const auto& [path, entry] : updates) how.push_back(howFetched(path, entry));
  downloader.DownloadFiles(std::make_unique<UpdateFiles>(
      std::move(updates), patching ? patches : VersionMap(), std::move(how),
      PatchUrl(model, stage, ""), PatchExtension(), stage, user));
  downloader.BeginBatch(total);
  model.NotifyMainWindow(kMsgDownloadProgress, static_cast<uint64_t>(total),
                         downloader.GetDoneBytes());
}

bool DownloadFilesState::TakeFromPreDownload(const std::string& preDownloadDir,
                                             const std::string& updateDir, const std::string& name,
                                             const std::string& md5) {
  return TakeFromPreDownload(preDownloadDir, DownloadPlace{updateDir + "/" + name, std::string()},
                             md5);
}

bool DownloadFilesState::TakeFromPreDownload(const std::string& preDownloadDir,
                                             const DownloadPlace& place, const std::string& md5) {
  const std::string source = preDownloadDir + "/" + md5;
  const std::string& target = place.file;
  const std::string sourceRecord = ResumeRecordPath(source);
  const std::string targetRecord = ResumeRecordPath(target, place.record);
  if (!Exists(source)) return false;
  const bool complete = !Exists(sourceRecord);
  // A file from the side folder is always checked: it may be stale or damaged.
  auto verified = [&] {
    std::string actual;
    int64_t size = 0;
    // Stopped by the exit, the file is left where it was moved to, for the next start's
    // downloader to look at.
    return CheckFileMd5UnlessStopped(target, md5, ExitRequestedFlag, actual, size) ==
           FileCheck::kMatches;
  };
  auto takeOver = [&]() -> bool {
    if (!MoveInto(source, target)) return false;
    if (complete) return verified();
    MoveInto(sourceRecord, targetRecord);
    return false;
  };
  if (!Exists(target)) {
    DeleteFileIfExists(targetRecord);
    return takeOver();
  }
  if (ResumeRecordMatches(targetRecord, md5)) {
    if (!complete) return false;
    DeleteFileIfExists(target);
    DeleteFileIfExists(targetRecord);
    return takeOver();
  }
  if (!Exists(targetRecord)) return false;
  DeleteFileIfExists(target);
  DeleteFileIfExists(targetRecord);
  return takeOver();
}

void DownloadFilesState::OnFileDownloaded(int code, const std::string& path,
                                          const std::string& message) {
  if (code < 0) return FailTransfer(code, message, path);
  ++finishedCount_;
}

void DownloadFilesState::FailTransfer(int code, const std::string& message,
                                      const std::string& where) {
  result = kStateFailed;
  // The files still under way fail the same way once the disk is full; the first says why.
  if (noRoomError_ != 0) return;
  errorCode = code;
  const int error = LocalErrorOf(message);
  if (IsNoRoom(error)) {
    // Told once the transfers still under way have stopped and their writes are counted (Update).
    noRoomError_ = error;
    noRoomFile_ = where;
    return;
  }
  // The dialog shows the texts cut to its size; the log keeps which file and why, whole.
  QM_LOG(kError, "update: %s could not be fetched (code %d: %s)", where.c_str(), code,
         message.c_str());
  errorMessage = CapErrorText(message);
  errorDetail = CapErrorText(where);
}

void DownloadFilesState::Update() {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  LauncherModel& model = LauncherModel::Instance();
  Downloader& downloader = Downloader::Instance();
  if (result < 0) {
    // The rest of the batch would only fill the disk for nobody.
    const int64_t left = downloader.CancelAll(0);
    if (noRoomError_ != 0) {
      // What the batch still has to write: the bytes that reached the disk are all it keeps.
      FailForWantOfRoom(*this, UpdateFolderUtf8(), noRoomFile_, noRoomError_, left);
    }
    EndFailedCheck(*this);
    return;
  }
  if (finishedCount_ < queuedCount_) return;
  downloader.ReportSpeed("done");
  if (stage == UpdateStage::Game) {
    if (model.downloadLog.firstInstall) {
      downloader.ReportDownloadStats("17", "download_game_finish", true);
    } else {
      downloader.ReportDownloadStats("22", "update_game_finish", true);
    }
  }
  model.SetState(std::make_unique<ApplyUpdateState>(stage));
}

void DownloadFilesState::OnExit(State* /*next*/) { queuedCount_ = finishedCount_ = 0; }
