/*
 * Turns a set of files below one folder into a JSON map of MD5s and sizes under a version.
 * MakeVersionMapIn and MakeDependenceVersionMapIn each describe their set in a ReleaseMap and hand
 * it to WriteReleaseMap, which checks the version, collects paths, hashes them and writes last, so
 * a refusal on the way leaves an earlier map as it was. RunReleaseCommand counts the arguments
 * first and then runs one of the two on the working directory.
 */
#include "update/release/release_commands.h"

#include <json/value.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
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

constexpr int kUsageExit = 2;
constexpr size_t kVersionFields = 3;

// Follows links, so a dangling one counts as absent. A folder counts as present: one bearing a
// fixed name is passed on to be hashed and fails the run instead of being skipped.
bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// A field of a release version: digits only, within the int range the launcher reads it into.
bool IsVersionField(const std::wstring& field) {
  if (field.empty()) return false;
  std::string digits;
  for (wchar_t c : field) {
    // Checked before the narrowing cast, which is lossless for these ten characters. It also
    // refuses "-0", which from_chars alone would accept.
    if (c < L'0' || c > L'9') return false;
    digits.push_back(static_cast<char>(c));
  }
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A value past the int range sets the error: "2147483647" passes, "2147483648" does not. Leading
  // zeros are accepted.
  return error == std::errc() && end == digits.data() + digits.size();
}

// The version as the refusal quotes it: on one line whatever it holds.
std::string QuotedVersion(const std::wstring& version) {
  std::string text = WideToUtf8(version);
  for (char& c : text) {
    // The cast matters where char is signed: bytes of a multi-byte UTF-8 character would be
    // negative there, compare below 0x20 and be replaced.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return text;
}

int WriteReleaseMap(const std::string& folder, const ReleaseMap& spec,
                    const std::wstring& version) {
  const std::string prefix = folder + "/";
  // The absolute form is for messages; the write below goes through `prefix`. It is built before
  // the version check because the refusal names it too.
  const std::string target =
      (std::filesystem::absolute(folder) / spec.output).lexically_normal().string();
  if (!IsReleaseVersion(version)) {
    QM_LOG(kError,
           "%s: \"%s\" is not a version: three numbers joined by \".\" or \"_\" (1.0.1, "
           "10077_0_2); %s not written",
           spec.command, QuotedVersion(version).c_str(), target.c_str());
    return 1;
  }
  std::list<std::string> paths;
  for (const auto& name : spec.fixed_files) {
    if (Exists(prefix + name)) paths.push_back(prefix + name);
  }
  ListFilesRecursive(prefix + spec.tree, paths, {});

  bool complete = true;
  Json::Value list(Json::objectValue);
  for (const auto& path : paths) {
    // Relies on each path starting with `prefix`: for folder ".", "./cef/a.pak" gives the key
    // "cef/a.pak".
    const std::string key = path.substr(prefix.size());
    if (!IsSafeRelativePath(key)) {
      QM_LOG(kError, "%s: %s cannot be listed in a version map", spec.command, path.c_str());
      complete = false;
      // Going on after a bad file lets one run report the others as well; `complete` stops the
      // write after the loop.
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
    QM_LOG(kError, "%s: %s not written", spec.command, target.c_str());
    return 1;
  }

  Json::Value root(Json::objectValue);
  root["version"] = WideToUtf8(version);
  const size_t count = list.size();
  // An empty list is written as null, not as {}.
  root["list"] = list.empty() ? Json::Value(Json::nullValue) : list;
  if (!WriteJsonFile(prefix + spec.output, root)) {
    QM_LOG(kError, "%s: cannot write %s", spec.command, target.c_str());
    return 1;
  }
  std::printf("%s: wrote %s, version %s, listing %zu file%s\n", spec.command, target.c_str(),
              WideToUtf8(version).c_str(), count, count == 1 ? "" : "s");
  std::fflush(stdout);
  return 0;
}

}  // namespace

// Tries the whole text with one separator at a time, so a mix fails both ways: "1.0_1" gives the
// field "0_1" under "." and "1.0" under "_".
bool IsReleaseVersion(const std::wstring& version) {
  // Split by hand: every field counts, an empty one before, between or after the separators too.
  for (wchar_t separator : {L'.', L'_'}) {
    size_t fields = 0, start = 0;
    bool valid = true;
    while (valid) {
      const size_t end = version.find(separator, start);
      // In the last field `end` is npos and substr clamps the huge count to the end of the text.
      // After a trailing separator `start` equals the length, which substr allows; the empty field
      // is then refused.
      valid = IsVersionField(version.substr(start, end - start));
      ++fields;
      if (end == std::wstring::npos) break;
      start = end + 1;
    }
    if (valid && fields == kVersionFields) return true;
  }
  return false;
}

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

// Any other word than "make_dependence_version" runs as make_version, so the caller must have
// recognised the command already.
int RunReleaseCommand(const std::wstring& command, const std::vector<std::wstring>& arguments) {
  const bool dependence = command == L"make_dependence_version";
  if (arguments.size() != 1) {
    const char* name = dependence ? "make_dependence_version" : "make_version";
    const char* output = dependence ? "dependence_version_map.txt" : "launcher_version_map.txt";
    std::fprintf(stderr,
                 "usage: launcher %s VERSION\n"
                 "  writes %s in the launcher's own folder (%s), whatever the current folder;\n"
                 "  VERSION is three numbers joined by \".\" or \"_\" (1.0.1, 10077_0_2)\n",
                 name, output, std::filesystem::current_path().lexically_normal().string().c_str());
    return kUsageExit;
  }
  return dependence ? MakeDependenceVersionMap(arguments[0]) : MakeVersionMap(arguments[0]);
}
