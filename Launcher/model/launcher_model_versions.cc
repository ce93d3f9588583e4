// The model's version maps, versions and pre-download folders.
#include "Launcher/model/launcher_model.h"
#include "Launcher/model/remote_names.h"
#include "Launcher/model/version_map_slots.h"
#include "Launcher/model/version_string.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/folders.h"
#include "Launcher/util/string_split.h"

namespace {

// The pre-download folder of a version, or "" when the text cannot name one safely.
std::string PreDownloadFolder(const std::string& version) {
  if (!IsVersionFolderName(version)) return std::string();
  return NormalizePath(GetPreDownloadDirA(), true) + version + "/";
}

}  // namespace

std::wstring LauncherModel::GameFolder() const {
  // An empty game path means the default folder, as at start-up; it must never become "/".
  const std::wstring gamePath = SettingsSnapshot().gamePath;
  return NormalizePath(gamePath.empty() ? GetDefaultInstallDir() : gamePath, true);
}

VersionMap& LauncherModel::ResetVersionMapSlot(const std::string& key) {
  VersionMap& slot = versionMaps[key];
  slot.clear();
  return slot;
}

void LauncherModel::LoadLauncherVersion() {
  std::string version;
  ReadVersionString(std::string("./launcher_version_map.txt"), version, std::string());
  launcherVersionKnown = !version.empty();
  launcherVersion = launcherVersionKnown ? version : std::string("1.0.0");
}

std::string LauncherModel::LauncherPatchVersion() const {
  return launcherVersionKnown ? launcherVersion : std::string();
}

void LauncherModel::LoadGameVersion() {
  ReadVersionString(GameFolder() + L"version_map.txt", localGameVersion, std::string());
  targetGameVersion = localGameVersion;
  displayGameVersion =
      localGameVersion.empty() ? std::string() : FormatDisplayVersion(localGameVersion);
}

bool LauncherModel::HasNewTargetVersion() const {
  return !targetGameVersion.empty() && !localGameVersion.empty() &&
         targetGameVersion != localGameVersion;
}

bool LauncherModel::LoadLocalGameMap() {
  std::string error;
  return ReadVersionMapFile(GameFolder() + L"version_map.txt", versionMaps[kLocalGameSlot], error);
}

bool LauncherModel::HasUnfinishedUpdate() const {
  return CanOpenForReading(GameFolder() + L"tmp_version_map.txt");
}

int64_t LauncherModel::CheckPreDownloadComplete() {
  if (preDownloadVersion.empty()) return kPreDownloadNotOffered;
  std::string folder = PreDownloadFolder(preDownloadVersion);
  if (folder.empty()) return kPreDownloadIncomplete;
  bool listed = false;
  for (const std::string& name : preDownloadDirs) listed = listed || name == preDownloadVersion;
  if (!listed) return kPreDownloadIncomplete;
  VersionMap& slot = ResetVersionMapSlot(kLocalPreDownloadSlot);
  std::string error;
  const std::string mapPath = folder + "predownload_version_map.txt";
  if (!ReadVersionMapFile(mapPath, slot, error)) return kPreDownloadIncomplete;
  // Either map shape: a wrapped map carries its version beside the list, not as an entry.
  std::string version;
  ReadVersionString(mapPath, version, GetVersionMapVersion(slot));
  return version == preDownloadVersion ? kPreDownloadComplete : kPreDownloadIncomplete;
}

int LauncherModel::PrunePreDownloads() {
  if (preDownloadDirs.empty()) return 0;
  if (localGameVersion.empty()) return kPruneNoInstalledVersion;
  int first = 0, third = 0, second = 0;
  if (!ParseVersionString(localGameVersion, first, third, second)) {
    return kPruneMalformedInstalledVersion;
  }
  std::list<std::string> kept;
  for (const std::string& name : preDownloadDirs) {
    int f = 0, t = 0, s = 0;
    // Only a plain version name is ever deleted: a name that merely parses ("1_2_3/../x") is
    // dropped from the list like any other non-version name and left on disk.
    if (!IsVersionFolderName(name) || !ParseVersionString(name, f, t, s)) continue;
    if (CompareVersionFields(f, t, s, first, third, second) <= 0) {
      RemoveDirectoryTree(NormalizePath(GetPreDownloadDirA(), true) + name);
    } else {
      kept.push_back(name);
    }
  }
  preDownloadDirs.swap(kept);
  return static_cast<int>(preDownloadDirs.size());
}

bool LauncherModel::IsPreDownloadInProgress() const {
  std::string folder = PreDownloadFolder(preDownloadVersion);
  return !folder.empty() && CanOpenForReading(folder + "tmp_predownload_version_map.txt");
}
