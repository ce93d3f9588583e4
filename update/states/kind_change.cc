/*
 * Frees the place a new game file needs when a file stands where a folder must be, or a folder
 * where the file must be. ClearPlaceOf walks down the path and hands the first obstacle to
 * ClearFileAt or ClearFolderAt. Those decide from the installed and the new version map alone what
 * may be deleted, and report the outcome with the path concerned. For an obstacle that has to
 * stay, FailForPathInTheWay records it in the state and PathInTheWayText words it for the player.
 */
#include "update/states/kind_change.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Launcher/model/update_state.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "ui/resource/language_table.h"
#include "update/states/stage_files.h"

namespace {

// Read without a lock, so it has to be set before a clearing runs on another thread.
ClearedHook g_clearedHook = nullptr;

// "version" is the map's entry for its own version, not a file, so a disk file of that name never
// gives way. With "data/pack" installed and only "data/pack/a.bin" in the new map, "data/pack"
// does.
bool GivesWay(const std::string& path, const VersionMap& installed, const VersionMap& next) {
  return path != "version" && installed.count(path) != 0 && next.count(path) == 0;
}

// Whether |folder| is one of the installed version's: its map lists a file below it. A folder of
// the player's own, even an empty one, is not.
bool InstalledFolder(const std::string& folder, const VersionMap& installed) {
  const std::string below = folder + "/";
  // The map is ordered by path, so the first key not before "data/pack/" settles it in one lookup.
  // The trailing slash keeps "data/pack2/a.bin" from counting as a file below "data/pack".
  const auto it = installed.lower_bound(below);
  return it != installed.end() && it->first.compare(0, below.size(), below) == 0;
}

// Counts the removals of one clearing for the test hook.
class Removals {
 public:
  bool Unlink(const std::string& file) { return Done(::unlink(file.c_str()) == 0); }
  bool RemoveFolder(const std::string& folder) { return Done(::rmdir(folder.c_str()) == 0); }

 private:
  // The hook runs only after a success, so on failure errno still holds the removal's own error
  // when the caller reads it.
  bool Done(bool removed) {
    if (removed && g_clearedHook) g_clearedHook(++count_);
    return removed;
  }
  int count_ = 0;
};

PlaceClearing Outcome(PlaceClearing::Outcome outcome, const std::string& inTheWay, int error = 0) {
  return PlaceClearing{outcome, inTheWay, error};
}

// A file (or anything else that is not a folder) at |folder|, where |path| needs a folder.
PlaceClearing ClearFileAt(const std::string& gameFolder, const std::string& folder,
                          const std::string& path, const struct stat& info,
                          const VersionMap& installed, const VersionMap& next) {
  // |info| comes from lstat, so a link shows up as a link and is kept even when the installed map
  // lists its name.
  if (!S_ISREG(info.st_mode) || !GivesWay(folder, installed, next)) {
    return Outcome(PlaceClearing::kPlayersOwn, folder);
  }
  Removals removals;
  if (!removals.Unlink(gameFolder + folder)) {
    return Outcome(PlaceClearing::kNotRemoved, folder, errno);
  }
  QM_LOG(kInfo, "update: the installed version's file %s gives way to the new version's %s",
         folder.c_str(), path.c_str());
  return Outcome(PlaceClearing::kCleared, folder);
}

// A folder at |path|, where the new version has a file.
PlaceClearing ClearFolderAt(const std::string& gameFolder, const std::string& path,
                            const VersionMap& installed, const VersionMap& next) {
  namespace fs = std::filesystem;
  const std::string root = gameFolder + path;
  if (!InstalledFolder(path, installed)) return Outcome(PlaceClearing::kPlayersOwn, path);
  // Everything is sorted into these lists before the first removal, so a single entry that may not
  // go leaves the whole folder untouched.
  std::vector<std::string> files, folders;
  std::error_code error;
  // Links are not followed: a link is an entry of its own, and none is ever the installed map's.
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    const std::string full = it->path().string();
    // gameFolder ends in '/', so the cut leaves a path as the maps spell it, such as
    // "data/pack/a.bin".
    const std::string relative = full.substr(gameFolder.size());
    const fs::file_status status = it->symlink_status(error);
    if (error) break;
    if (fs::is_directory(status) && InstalledFolder(relative, installed)) {
      folders.push_back(full);
    } else if (fs::is_regular_file(status) && GivesWay(relative, installed, next)) {
      files.push_back(full);
    } else {
      return Outcome(PlaceClearing::kPlayersOwn, relative);
    }
  }
  // An error ends the walk just as the last entry does. It has to be told apart here, or a folder
  // seen only in part would be emptied.
  if (error) return Outcome(PlaceClearing::kNotRemoved, path, error.value());
  Removals removals;
  for (const std::string& file : files) {
    if (!removals.Unlink(file)) {
      return Outcome(PlaceClearing::kNotRemoved, file.substr(gameFolder.size()), errno);
    }
  }
  // Listed before their contents: the deepest go first.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (!removals.RemoveFolder(*it)) {
      return Outcome(PlaceClearing::kNotRemoved, it->substr(gameFolder.size()), errno);
    }
  }
  // The walk does not yield the root itself, so it goes last. rmdir refuses a folder that is not
  // empty, so a file added since the walk survives and is reported as a failed removal.
  if (!removals.RemoveFolder(root)) return Outcome(PlaceClearing::kNotRemoved, path, errno);
  QM_LOG(kInfo,
         "update: the installed version's folder %s (%zu files) gives way to the new version's "
         "file of that name",
         path.c_str(), files.size());
  return Outcome(PlaceClearing::kCleared, path);
}

// realpath drops the trailing '/', hence the one added; the fallback uses gameFolder with its own.
// Only the game folder is resolved, so a link standing in the way is named itself, not its target.
std::string AbsolutePath(const std::string& gameFolder, const std::string& relative) {
  char resolved[PATH_MAX];
  if (::realpath(gameFolder.c_str(), resolved)) return std::string(resolved) + "/" + relative;
  return gameFolder + relative;
}

}  // namespace

// ENOTDIR means a parent in the path is no folder, EISDIR that a folder stands at the file's name.
// ENOTEMPTY and EEXIST report a folder with contents or a name already taken.
bool IsKindInTheWay(int error) {
  return error == ENOTDIR || error == EISDIR || error == ENOTEMPTY || error == EEXIST;
}

// For "a/b/c.bin" it looks at "a", then "a/b", then the full name. One obstacle at most is handled
// per call, since nothing can exist below a parent that is not a folder.
PlaceClearing ClearPlaceOf(const std::string& gameFolder, const std::string& path,
                           const VersionMap& installed, const VersionMap& next) {
  for (size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    struct stat info {};
    // A link to a folder serves as the folder.
    if (::stat((gameFolder + folder).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    // Nothing there: the folder is made when the file is placed.
    if (::lstat((gameFolder + folder).c_str(), &info) != 0) return {};
    return ClearFileAt(gameFolder, folder, path, info, installed, next);
  }
  struct stat info {};
  // Unlike the parents above, the last name is not followed: a link there, even one to a folder,
  // is not taken for a folder.
  if (::lstat((gameFolder + path).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  return ClearFolderAt(gameFolder, path, installed, next);
}

// Changes only the state; nothing on disk is touched. pathInTheWay gets the absolute path in full,
// while errorDetail gets the relative one, capped.
void FailForPathInTheWay(State& state, const std::string& gameFolder, const std::string& path,
                         const std::string& inTheWay) {
  state.result = kStateFailed;
  state.pathInTheWay = AbsolutePath(gameFolder, inTheWay);
  state.errorMessage = "In the way";
  state.errorDetail = CapErrorText(inTheWay);
  QM_LOG(kError,
         "update: %s stands where the new version puts %s, and no version of the game listed it "
         "there: it is kept, and the player is asked to move it",
         state.pathInTheWay.c_str(), path.c_str());
}

std::wstring PathInTheWayText(const std::string& absolutePath) {
  return ui::LanguageTable::Instance().GetString(L"STRING_ERROR_PATH_IN_THE_WAY") + L"\n" +
         Utf8ToWide(absolutePath);
}

// Passing nullptr turns the hook off again.
void SetClearedHookForTesting(ClearedHook hook) { g_clearedHook = hook; }
