#include "update/release/release_commands.h"

#include <json/value.h>
#include <sys/stat.h>

#include <list>
#include <vector>

#include "Launcher/model/remote_names.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/folders.h"
#include "Launcher/util/json_util.h"
#include "Launcher/util/md5.h"
#include "base/logging.h"
#include "base/strings/string_util.h"

namespace {

// Besides the executable, the programs it starts and talks to over interfaces of their own (the
// guard's report pipe and adoption, the bridge's lines): a release that left them out would put a
// new launcher beside an old guard and bridge. Their names are the ones Launcher/game starts.
constexpr const char* kLauncherFiles[] = {
    kLauncherExecutable,          "qm-game-guard",           "qm-game-bridge.exe", "resources.zip",
    "SourceHanSansCNRegular.ttf", "SourceHanSansCNBold.ttf", "LomaN.ttf",          "LomaB.ttf"};

struct ReleaseMap {
  const char* command;
  const char* output;
  std::vector<std::string> fixed_files;  // relative to the folder; absent ones are skipped
  const char* tree;                      // every file below it is listed
};

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

int WriteReleaseMap(const std::string& folder, const ReleaseMap& spec,
                    const std::wstring& version) {
  const std::string prefix = folder + "/";
  std::list<std::string> paths;
  for (const auto& name : spec.fixed_files) {
    if (Exists(prefix + name)) paths.push_back(prefix + name);
  }
  ListFilesRecursive(prefix + spec.tree, paths, {});

  bool complete = true;
  Json::Value list(Json::objectValue);
  for (const auto& path : paths) {
    const std::string key = path.substr(prefix.size());
    if (!IsSafeRelativePath(key)) {
      QM_LOG(kError, "%s: %s cannot be listed in a version map", spec.command, path.c_str());
      complete = false;
      continue;
    }
    std::string md5;
    int64_t size = 0;
    if (!FileMd5(path, md5, size)) {
      QM_LOG(kError, "%s: cannot read %s", spec.command, path.c_str());
      complete = false;
      continue;
    }
    Json::Value entry(Json::objectValue);
    entry["md5"] = md5;
    entry["size"] = Json::Int64(size);
    list[key] = entry;
  }
  if (!complete) {
    QM_LOG(kError, "%s: %s not written", spec.command, spec.output);
    return 1;
  }

  Json::Value root(Json::objectValue);
  root["version"] = version.empty() ? std::string("1.0.0") : WideToUtf8(version);
  root["list"] = list.empty() ? Json::Value(Json::nullValue) : list;
  if (!WriteJsonFile(prefix + spec.output, root)) {
    QM_LOG(kError, "%s: cannot write %s", spec.command, (prefix + spec.output).c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int MakeVersionMapIn(const std::string& folder, const std::wstring& version) {
  const ReleaseMap spec = {"make_version",
                           "launcher_version_map.txt",
                           {std::begin(kLauncherFiles), std::end(kLauncherFiles)},
                           "cef"};
  return WriteReleaseMap(folder, spec, version);
}

int MakeDependenceVersionMapIn(const std::string& folder, const std::wstring& version) {
  const ReleaseMap spec = {
      "make_dependence_version", "dependence_version_map.txt", {}, "dependence"};
  return WriteReleaseMap(folder, spec, version);
}

int MakeVersionMap(const std::wstring& version) { return MakeVersionMapIn(".", version); }

int MakeDependenceVersionMap(const std::wstring& version) {
  return MakeDependenceVersionMapIn(".", version);
}
