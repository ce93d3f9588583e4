#include "update/states/unwritable_folder.h"

#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>

#include "Launcher/util/file_util.h"
#include "base/logging.h"
#include "base/strings/data_format.h"
#include "base/strings/string_util.h"
#include "ui/resource/language_table.h"
#include "update/states/stage_files.h"

namespace {

// The folder as the player finds it: absolute, without "./" or "..". A folder that is not there
// (a path through a file) is told as it was asked for.
std::string AbsoluteFolderOf(const std::string& file) {
  std::string folder, name;
  if (!SplitPath(file, folder, name)) folder = ".";
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved)) return resolved;
  return folder;
}

}  // namespace

bool IsUnwritable(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOTDIR;
}

void FailForUnwritableFolder(State& state, const std::string& file, int error) {
  state.result = kStateFailed;
  state.unwritableFolder = AbsoluteFolderOf(file);
  state.writeError = error;
  state.errorMessage = "Cannot write";
  std::string folder, name;
  state.errorDetail = CapErrorText(SplitPath(file, folder, name) ? name : file);
  QM_LOG(kError, "update: cannot write %s in %s (%s, errno %d)", file.c_str(),
         state.unwritableFolder.c_str(), std::strerror(error), error);
}

std::wstring UnwritableFolderText(const std::string& folder, int error) {
  // The system's words inside a sentence: "read-only file system".
  std::string reason = std::strerror(error);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  return FormatText(ui::LanguageTable::Instance().GetString(L"STRING_ERROR_CANNOT_WRITE"),
                    Utf8ToWide(reason)) +
         L"\n" + Utf8ToWide(folder);
}
