#include "update/states/stale_downloads.h"

#include <list>
#include <string>

#include "Launcher/util/file_util.h"
#include "base/logging.h"
#include "update/states/legacy_downloads.h"
#include "update/states/stage_files.h"

namespace {

// The relative paths of the files below |folder| (with a trailing '/').
std::list<std::string> FilesBelow(const std::string& folder) {
  std::list<std::string> files;
  if (!IsDirectory(folder) || ListFilesRecursive(folder, files, {}) < 0) return {};
  for (std::string& file : files) file.erase(0, folder.size());
  return files;
}

bool Wanted(const VersionMap& updates, const std::string& path) {
  return path != "version" && updates.count(path) != 0;
}

}  // namespace

void DiscardStaleGameDownloads(const VersionMap& local, const VersionMap& remote,
                               const VersionMap& updates) {
  TakeOverLegacyDownloads(local, remote, updates);
  const std::string update = UpdateFolderUtf8();
  int dropped = 0;
  for (const char* tree : {kGameDownloadTree, kGamePatchTree}) {
    const std::string folder = update + tree + "/";
    const std::string records = update + kRecordTree + "/" + tree + "/";
    const std::list<std::string> files = FilesBelow(folder);
    size_t kept = 0;
    for (const std::string& path : files) {
      if (Wanted(updates, path)) {
        ++kept;
        continue;
      }
      DeleteFileIfExists(folder + path);
      DeleteFileIfExists(records + path);
      ++dropped;
    }
    if (kept == 0) RemoveDirectoryTree(folder);
    size_t recordsKept = 0;
    for (const std::string& path : FilesBelow(records)) {
      if (Wanted(updates, path) && CanOpenForReading(folder + path)) {
        ++recordsKept;
      } else {
        DeleteFileIfExists(records + path);
      }
    }
    if (recordsKept == 0) RemoveDirectoryTree(records);
  }
  if (FilesBelow(update + kRecordTree + "/").empty()) RemoveDirectoryTree(update + kRecordTree);
  if (dropped > 0) {
    QM_LOG(kInfo, "update: %d downloads of files this version does not need are dropped", dropped);
  }
}
