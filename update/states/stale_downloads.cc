#include "update/states/stale_downloads.h"

#include <cstdint>
#include <filesystem>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "Launcher/util/exit_requested_flag.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/folders.h"
#include "Launcher/util/md5.h"
#include "base/files/file_io.h"
#include "base/logging.h"
#include "update/download/resume_record.h"
#include "update/states/stage_files.h"

namespace {

// The relative paths of the files below |folder| (with a trailing '/'); nullopt when the player's
// exit stopped the walk, since a part of the list must not pass for the whole.
std::optional<std::list<std::string>> FilesBelow(const std::string& folder) {
  std::list<std::string> files;
  if (!IsDirectory(folder)) return files;
  const int listed = ListFilesRecursive(folder, files, {}, ExitRequestedFlag);
  if (listed == kWalkStopped) return std::nullopt;
  if (listed < 0) return std::list<std::string>{};
  for (std::string& file : files) file.erase(0, folder.size());
  return files;
}

bool ExitRequested() { return ExitRequestedFlag.load(std::memory_order_relaxed); }

bool Wanted(const VersionMap& updates, const std::string& path) {
  return path != "version" && updates.count(path) != 0;
}

// What the launcher's own update leaves at "update/<path>" for the hand-off: its executable, the
// browser runtime and the fonts (ApplyUpdateState::ApplyLauncher).
bool KeptForHandOff(const std::string& path) {
  const std::string ttf = ".ttf";
  return path == kLauncherExecutable || path.compare(0, 3, "cef") == 0 ||
         (path.size() > ttf.size() && path.compare(path.size() - ttf.size(), ttf.size(), ttf) == 0);
}

int DropLegacyPartial(const std::string& file) {
  const std::string record = ResumeRecordPath(file);
  if (!CanOpenForReading(record)) return 0;
  DeleteFileIfExists(file);
  DeleteFileIfExists(record);
  return 1;
}

// The names at the top of |folder|.
std::set<std::string> TopNames(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    names.insert(it->path().filename().string());
  }
  return names;
}

// Whether an older launcher's download of |path| (or of its patch) may lie in the update folder,
// whose top holds |top|: only those paths are looked at, not every file of the game.
bool MayHaveLegacy(const std::string& path, const std::set<std::string>& top) {
  const size_t slash = path.find('/');
  if (slash != std::string::npos) return top.count(path.substr(0, slash)) != 0;
  return top.count(path) || top.count(path + ".patch.cfg") || top.count(path + ".vxdiff.cfg");
}

int DiscardLegacy(const VersionMap& map, const VersionMap& updates,
                  const std::set<std::string>& top) {
  const std::string update = UpdateFolderUtf8();
  int dropped = 0;
  for (const auto& [path, entry] : map) {
    if (path == "version" || !MayHaveLegacy(path, top)) continue;
    const std::string legacy = update + path;
    for (const char* extension : {".patch", ".vxdiff"})
      dropped += DropLegacyPartial(legacy + extension);
    if (DropLegacyPartial(legacy)) {
      ++dropped;
      continue;
    }
    const auto wanted = updates.find(path);
    if (wanted == updates.end() || KeptForHandOff(path) || !CanOpenForReading(legacy)) continue;
    const std::string target = DownloadOf(UpdateStage::Game, path).file;
    std::string actual;
    int64_t size = 0;
    if (CanOpenForReading(target) || !CheckFileMd5(legacy, wanted->second.md5, actual, size) ||
        size != wanted->second.size) {
      continue;
    }
    MakeParentDirs(target);
    if (base::MoveFileReplacing(legacy, target)) {
      QM_LOG(kInfo, "update: the download of %s moves to %s", legacy.c_str(), target.c_str());
    }
  }
  return dropped;
}

}  // namespace

bool DiscardStaleGameDownloads(const VersionMap& local, const VersionMap& remote,
                               const VersionMap& updates) {
  const std::set<std::string> top = TopNames(UpdateFolderUtf8());
  const int legacy = DiscardLegacy(local, updates, top) + DiscardLegacy(remote, updates, top);
  if (legacy > 0) {
    QM_LOG(kInfo,
           "update: %d partial downloads an older launcher kept beside the game's files "
           "are dropped and fetched again",
           legacy);
  }
  const std::string update = UpdateFolderUtf8();
  int dropped = 0;
  // The player's exit stops the clean-up between two files (tens of thousands of them take
  // seconds); what is left is dropped by the next start's check.
  const auto stopped = [&dropped] {
    QM_LOG(kInfo,
           "update: the clean-up of unused downloads stops for the exit after %d; the next "
           "check goes on with it",
           dropped);
    return false;
  };
  for (const char* tree : {kGameDownloadTree, kGamePatchTree}) {
    const std::string folder = update + tree + "/";
    const std::string records = update + kRecordTree + "/" + tree + "/";
    const std::optional<std::list<std::string>> files = FilesBelow(folder);
    if (!files) return stopped();
    size_t kept = 0;
    for (const std::string& path : *files) {
      if (ExitRequested()) return stopped();
      if (Wanted(updates, path)) {
        ++kept;
        continue;
      }
      DeleteFileIfExists(folder + path);
      DeleteFileIfExists(records + path);
      ++dropped;
    }
    if (kept == 0 && !RemoveDirectoryTree(folder, ExitRequestedFlag)) return stopped();
    const std::optional<std::list<std::string>> recorded = FilesBelow(records);
    if (!recorded) return stopped();
    size_t recordsKept = 0;
    for (const std::string& path : *recorded) {
      if (ExitRequested()) return stopped();
      if (Wanted(updates, path) && CanOpenForReading(folder + path)) {
        ++recordsKept;
      } else {
        DeleteFileIfExists(records + path);
      }
    }
    if (recordsKept == 0 && !RemoveDirectoryTree(records, ExitRequestedFlag)) return stopped();
  }
  const std::optional<std::list<std::string>> records = FilesBelow(update + kRecordTree + "/");
  if (!records) return stopped();
  if (records->empty()) RemoveDirectoryTree(update + kRecordTree);
  if (dropped > 0) {
    QM_LOG(kInfo, "update: %d downloads of files this version does not need are dropped", dropped);
  }
  return true;
}
