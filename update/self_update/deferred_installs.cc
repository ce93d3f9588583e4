/*
 * Works through the pending lists in the update folder: each name is checked, its download is
 * copied into place, the download is deleted after a good copy, and the names that failed are
 * written back. The list is rewritten last, so a pass that is cut off meets the full list again
 * and passes over downloads that are already gone. The font functions also keep the user's font
 * folder filled and refresh the font cache at most once per pass.
 */
#include "update/self_update/deferred_installs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "Launcher/util/file_util.h"
#include "Launcher/util/json_util.h"
#include "Launcher/util/run_program.h"
#include "base/files/file_io.h"
#include "base/logging.h"

namespace {

// An empty folder gives the bare name, which also keeps back() off an empty string. "." and
// "update" give "./update", and so do "./" and "update".
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// lstat does not follow links, so a dangling symlink counts as present and UninstallFonts can
// unlink it.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the names that still need work; the list goes when none is left.
void RewriteList(const std::string& listPath, const std::list<std::string>& remaining) {
  if (remaining.empty()) {
    DeleteFileIfExists(listPath);
  } else if (!WriteJsonStringList(listPath, remaining)) {
    QM_LOG(kError, "launcher: cannot rewrite %s", listPath.c_str());
  }
}

// One listed file: copied over `target`, then the download removed. A download that is gone was
// put in place by an earlier pass (it is removed only after a good copy), so it counts as done.
bool InstallListedFile(const std::string& source, const std::string& target) {
  if (!Exists(source)) return true;
  MakeParentDirs(target);
  return base::CopyFileReplacing(source, target);
}

// The result of fc-cache is ignored: a system without it still counts the fonts as installed.
void RefreshFontCache(const std::string& fontDir) {
  // Other programs (the embedded browser among them) see the fonts once the cache knows them.
  RunProgram(std::string("fc-cache"), {fontDir}, std::string());
}

}  // namespace

std::string UserFontFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative or empty value falls through to HOME. With XDG_DATA_HOME=/data the result is
  // /data/fonts/quellmarch.
  if (data && *data == '/') return Join(Join(data, "fonts"), "quellmarch");
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return Join(home, ".local/share/fonts/quellmarch");
  return std::string();
}

std::list<std::string> ApplyDeferredCef(const std::string& launcherDir) {
  const std::string updateDir = Join(launcherDir, "update");
  const std::string listPath = Join(updateDir, kCefUpdateList);
  std::list<std::string> names;
  std::list<std::string> failed;
  if (!ReadJsonStringList(listPath, names)) return failed;
  for (const std::string& name : names) {
    if (!IsSafeRelativePath(name)) {
      QM_LOG(kWarning, "launcher: refusing runtime file \"%s\"", name.c_str());
      // A refused name is not added to the failures, so it drops out of the rewritten list instead
      // of being tried again.
      continue;
    }
    const std::string source = Join(updateDir, name);
    if (InstallListedFile(source, Join(launcherDir, name))) {
      DeleteFileIfExists(source);
    } else {
      failed.push_back(name);
    }
  }
  RewriteList(listPath, failed);
  return failed;
}

std::list<std::string> ApplyDeferredFonts(const std::string& launcherDir,
                                          const std::string& fontDir) {
  const std::string updateDir = Join(launcherDir, "update");
  const std::string listPath = Join(updateDir, kFontUpdateList);
  std::list<std::string> names;
  std::list<std::string> failed;
  if (!ReadJsonStringList(listPath, names)) return failed;
  bool installed = false;
  for (const std::string& name : names) {
    if (!IsSafeRelativePath(name)) {
      QM_LOG(kWarning, "launcher: refusing font \"%s\"", name.c_str());
      continue;
    }
    const std::string source = Join(updateDir, name);
    // Put in place by an earlier pass; skipping it here also avoids a needless cache refresh.
    if (!Exists(source)) continue;
    // Without a font folder the download stays and the name stays listed, for a start that has
    // one.
    if (fontDir.empty()) {
      failed.push_back(name);
      continue;
    }
    MakeDirs(fontDir);
    if (!base::CopyFileReplacing(source, Join(fontDir, BaseName(name)))) {
      failed.push_back(name);
      continue;
    }
    installed = true;
    if (InstallListedFile(source, Join(launcherDir, name))) DeleteFileIfExists(source);
  }
  RewriteList(listPath, failed);
  if (installed) RefreshFontCache(fontDir);
  return failed;
}

int InstallFonts(const std::string& launcherDir, const std::string& fontDir) {
  if (fontDir.empty()) return 0;
  bool installed = false;
  for (const char* name : kLauncherFontFiles) {
    const std::string target = Join(fontDir, name);
    // A font that can be opened is left as it is, even if its bytes differ; newer versions arrive
    // through the pending list.
    if (CanOpenForReading(target)) continue;
    MakeDirs(fontDir);
    if (!base::CopyFileReplacing(Join(launcherDir, name), target)) {
      // Fonts copied before the failure are still made known to other programs.
      if (installed) RefreshFontCache(fontDir);
      return 0;
    }
    installed = true;
  }
  if (installed) RefreshFontCache(fontDir);
  // Runs after the shipped fonts, so a pending newer download overwrites the shipped copy and not
  // the reverse.
  ApplyDeferredFonts(launcherDir, fontDir);
  return 1;
}

void UninstallFonts(const std::string& fontDir, std::map<std::string, int>& failures) {
  if (fontDir.empty()) return;
  for (const char* name : kLauncherFontFiles) {
    const std::string path = Join(fontDir, name);
    if (!Exists(path)) continue;
    // The loop goes on after a failure, so one stuck font does not keep the others from being
    // removed.
    if (unlink(path.c_str()) != 0) failures[name] = errno;
  }
  RefreshFontCache(fontDir);
}
