/*
 * Clears the game's download trees and their resume records of whatever the coming update does not
 * need. For each tree it first drops unwanted downloads together with their records, then walks
 * the records for those left without a download, and removes a folder in which nothing was kept.
 * The shared records folder goes last, once neither tree has a record in it. A stop at any walk or
 * deletion loop returns false, and a repeated run simply works on what is still there.
 */
#include "update/states/stale_downloads.h"

#include <list>
#include <optional>
#include <string>

#include "Launcher/util/exit_requested_flag.h"
#include "Launcher/util/file_util.h"
#include "base/logging.h"
#include "update/states/legacy_downloads.h"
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
  // Cuts the folder prefix, so "./update/game/data/a.pak" becomes "data/a.pak", the form in which
  // the update map names its files.
  for (std::string& file : files) file.erase(0, folder.size());
  return files;
}

bool ExitRequested() { return ExitRequestedFlag.load(std::memory_order_relaxed); }

// "version" is the map's own entry for its version number, not a file to download, so it never
// keeps a file of that name.
bool Wanted(const VersionMap& updates, const std::string& path) {
  return path != "version" && updates.count(path) != 0;
}

}  // namespace

bool DiscardStaleGameDownloads(const VersionMap& local, const VersionMap& remote,
                               const VersionMap& updates) {
  const std::string update = UpdateFolderUtf8();
  // Counts downloads and patches dropped from the trees; records removed on their own are left
  // out.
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
  // Runs first, so the walks below see the trees as it leaves them.
  if (!TakeOverLegacyDownloads(local, remote, updates)) return stopped();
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
    // Deleting files leaves their directories behind; they go only when the tree holds nothing
    // wanted.
    if (kept == 0 && !RemoveDirectoryTree(folder, ExitRequestedFlag)) return stopped();
    // The loop above reached only records of files it found. This second walk finds those whose
    // download is already gone.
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
  // Both trees keep records below this folder, so it may go only when a walk finds no file of
  // either.
  const std::optional<std::list<std::string>> records = FilesBelow(update + kRecordTree + "/");
  if (!records) return stopped();
  if (records->empty()) RemoveDirectoryTree(update + kRecordTree);
  if (dropped > 0) {
    QM_LOG(kInfo, "update: %d downloads of files this version does not need are dropped", dropped);
  }
  return true;
}
