/*
 * Puts a fetched version map in place: compare, copy if needed, then delete the fetched copy.
 */
#include "update/states/commit_map.h"

#include "Launcher/util/file_util.h"
#include "base/files/file_io.h"

bool CommitVersionMap(const std::string& tmpPath, const std::string& localPath) {
  std::string fetched;
  std::string installed;
  // An unreadable map counts as different, so a first install still copies.
  const bool same = base::ReadFileToString(tmpPath, fetched) &&
                    base::ReadFileToString(localPath, installed) && fetched == installed;
  if (!same && !base::CopyFileReplacing(tmpPath, localPath)) return false;
  DeleteFileIfExists(tmpPath);
  return true;
}
