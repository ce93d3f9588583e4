// Kept apart from the other version operations: it is the one that starts work on the worker.
#include "Launcher/model/launcher_model.h"
#include "Launcher/util/file_util.h"
#include "base/strings/string_util.h"

void LauncherModel::RepairGame() {
  const std::wstring folder = GameFolder();
  const FileAliasMap aliases = fileAliases;
  for (const auto& [served, local] : aliases) DeleteFileIfExists(ToFsPath(folder + local));
  DeleteFileIfExists(ToFsPath(folder + L"version_map.txt"));
  // With the installed map gone, the check rebuilds the installation from the server's map.
  StartGameCheck(false, true);
}
