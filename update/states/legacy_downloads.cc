#include "update/states/legacy_downloads.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "Launcher/model/launcher_model.h"
#include "Launcher/model/version_map_slots.h"
#include "Launcher/util/exit_requested_flag.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/folders.h"
#include "Launcher/util/md5.h"
#include "base/files/file_io.h"
#include "base/logging.h"
#include "update/download/resume_record.h"
#include "update/states/stage_files.h"

namespace {

constexpr char kRecordExtension[] = ".cfg";
constexpr const char* kPatchExtensions[] = {".patch", ".vxdiff"};
constexpr int64_t kStatBlockBytes = 512;
constexpr double kBytesPerMebibyte = 1024.0 * 1024.0;

// Folders and files of the update folder's top that are this launcher's own.
bool KeptAtTop(const std::string& name) {
  static const std::set<std::string> kept = {
      kGameDownloadTree, kGamePatchTree,       kRecordTree,      "predownload",
      "apply_list.txt",  "tmp_resources.zip",  "cef_update.txt", "cef_update.txt.new",
      "font_update.txt", "font_update.txt.new"};
  return kept.count(name) != 0;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string WithoutEnd(const std::string& text, const std::string& end) {
  return text.substr(0, text.size() - end.size());
}

// What the launcher's own update leaves at "update/<path>" for the hand-off whatever its maps say:
// its executable, the browser runtime and the fonts (ApplyUpdateState::ApplyLauncher).
bool KeptForHandOff(const std::string& path) {
  return path == kLauncherExecutable || path.compare(0, 3, "cef") == 0 || EndsWith(path, ".ttf");
}

// Every path the launcher's own maps list: the installed one, the one of an update under way, and
// the server's as this run read it.
std::set<std::string> LauncherPaths() {
  std::set<std::string> paths;
  for (const char* file : {"./launcher_version_map.txt", "./tmp_launcher_version_map.txt"}) {
    VersionMap map;
    std::string error;
    if (!ReadVersionMapFile(std::string(file), map, error)) continue;
    for (const auto& [path, entry] : map) paths.insert(path);
  }
  for (const auto& [path, entry] : LauncherModel::Instance().versionMaps[kRemoteLauncherSlot]) {
    paths.insert(path);
  }
  return paths;
}

// Whether |file| (relative to the update folder) is the launcher's own: a file its maps list, its
// patch, or the record of either.
bool LauncherOwn(const std::string& file, const std::set<std::string>& launcher) {
  std::string path = file;
  if (EndsWith(path, kRecordExtension)) {
    if (launcher.count(path) || KeptForHandOff(path)) return true;
    path = WithoutEnd(path, kRecordExtension);
  }
  for (const char* extension : kPatchExtensions) {
    if (EndsWith(path, extension) && (launcher.count(WithoutEnd(path, extension)) ||
                                      KeptForHandOff(WithoutEnd(path, extension)))) {
      return true;
    }
  }
  return launcher.count(path) != 0 || KeptForHandOff(path);
}

int64_t AllocatedBytes(const std::string& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) return 0;
  return static_cast<int64_t>(info.st_blocks) * kStatBlockBytes;
}

bool Listed(const VersionMap& local, const VersionMap& remote, const std::string& path) {
  return path != "version" && (local.count(path) != 0 || remote.count(path) != 0);
}

class LegacyCleanup {
 public:
  LegacyCleanup(const VersionMap& local, const VersionMap& remote, const VersionMap& updates)
      : local_(local), remote_(remote), updates_(updates), folder_(UpdateFolderUtf8()) {}

  // False when the player's exit stopped it: what is left stays for the next start.
  bool Run() {
    const std::set<std::string> launcher = LauncherPaths();
    std::vector<std::string> files, folders;
    if (!Collect(folder_, files, folders)) return false;
    for (const std::string& file : files) {
      if (ExitRequested()) return false;
      if (!LauncherOwn(file, launcher) && !Handle(file)) return false;
    }
    // Listed before their contents: the deepest go first; a folder that holds anything stays.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) ::rmdir((folder_ + *it).c_str());
    if (takenOver_ == 0 && removed_ == 0) return true;
    QM_LOG(kInfo,
           "update: what an older launcher left in %s: %d downloads taken over, %d files removed, "
           "%lld bytes (%.1f MiB) freed",
           folder_.c_str(), takenOver_, removed_, static_cast<long long>(freed_),
           static_cast<double>(freed_) / kBytesPerMebibyte);
    return true;
  }

 private:
  static bool ExitRequested() { return ExitRequestedFlag.load(std::memory_order_relaxed); }

  // The files and folders below the update folder, relative to it, outside what is kept; false
  // when the player's exit stopped the walk.
  static bool Collect(const std::string& folder, std::vector<std::string>& files,
                      std::vector<std::string>& folders) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
      if (ExitRequested()) return false;
      const std::string relative = it->path().string().substr(folder.size());
      const fs::file_status status = it->symlink_status(error);
      if (error) break;
      if (it.depth() == 0 && KeptAtTop(relative)) {
        it.disable_recursion_pending();
        continue;
      }
      if (fs::is_directory(status)) {
        folders.push_back(relative);
      } else if (fs::is_regular_file(status)) {
        files.push_back(relative);
      }
    }
    return true;
  }

  // False when the player's exit stopped the look at |file|, which then stays as it is.
  bool Handle(const std::string& file) {
    const std::string full = folder_ + file;
    if (!CanOpenForReading(full)) return true;  // gone with its download, or unreadable
    if (EndsWith(file, kRecordExtension)) {
      // A record whose download is gone; else it goes, or stays, with its download.
      if (!CanOpenForReading(WithoutEnd(full, kRecordExtension))) Remove(full);
      return true;
    }
    if (CanOpenForReading(ResumeRecordPath(full))) {
      // Cut short: fetched again, from where it was cut, in this launcher's own trees.
      Remove(full);
      Remove(ResumeRecordPath(full));
      return true;
    }
    if (Listed(local_, remote_, file)) {
      const FileCheck wanted = Wanted(file);
      if (wanted == FileCheck::kStopped) return false;
      if (!TakeOver(full, DownloadOf(UpdateStage::Game, file).file,
                    wanted == FileCheck::kMatches)) {
        Remove(full);
      }
      return true;
    }
    for (const char* extension : kPatchExtensions) {
      if (!EndsWith(file, extension)) continue;
      const std::string path = WithoutEnd(file, extension);
      if (!Listed(local_, remote_, path)) continue;
      // Which patch is wanted is known only once the patch list is read: its download checks the
      // file taken over against the list before it is used, and fetches it again if it differs.
      const bool wanted = updates_.count(path) != 0;
      if (!TakeOver(full, PatchDownloadOf(UpdateStage::Game, path).file, wanted)) Remove(full);
      return true;
    }
    return true;
  }

  // Whether |file| is the whole file the update wants at that path (kMatches), or not known
  // because the player's exit stopped its hash.
  FileCheck Wanted(const std::string& file) const {
    const auto wanted = updates_.find(file);
    if (wanted == updates_.end()) return FileCheck::kDiffers;
    std::string actual;
    int64_t size = 0;
    const FileCheck check = CheckFileMd5UnlessStopped(folder_ + file, wanted->second.md5,
                                                      ExitRequestedFlag, actual, size);
    if (check == FileCheck::kMatches && size != wanted->second.size) return FileCheck::kDiffers;
    return check;
  }

  bool TakeOver(const std::string& from, const std::string& to, bool wanted) {
    if (!wanted || CanOpenForReading(to)) return false;
    MakeParentDirs(to);
    if (!base::MoveFileReplacing(from, to)) return false;
    ++takenOver_;
    return true;
  }

  void Remove(const std::string& file) {
    const int64_t bytes = AllocatedBytes(file);
    if (::unlink(file.c_str()) != 0) return;
    ++removed_;
    freed_ += bytes;
  }

  const VersionMap& local_;
  const VersionMap& remote_;
  const VersionMap& updates_;
  const std::string folder_;
  int takenOver_ = 0;
  int removed_ = 0;
  int64_t freed_ = 0;
};

}  // namespace

bool TakeOverLegacyDownloads(const VersionMap& local, const VersionMap& remote,
                             const VersionMap& updates) {
  return LegacyCleanup(local, remote, updates).Run();
}
