/*
 * Builds repeatable game and launcher files in memory, derives version maps and patches from those
 * same bytes, and writes them out as a served content folder or an installed game.
 * WriteContentRoot joins the helpers into a whole server layout, while OfferRelease only redirects
 * the gate. Tests compare the tree read back with the same file sets, so an edit to those sets
 * moves content, hashes and expectations together.
 */
#include "update/states/tests/content_fixture.h"

#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Launcher/util/folders.h"
#include "Launcher/util/md5.h"
#include "update/patch/patch_format.h"

namespace states_testing {

namespace fs = std::filesystem;

namespace {

// A linear congruential generator modulo 2^32: the same size and seed give the same bytes on each
// run.
std::string Pattern(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat after short periods.
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

}  // namespace

FileSet GameFiles(int version) {
  FileSet files;
  std::string exe = Pattern(40000, 7);
  std::string level = Pattern(100000, 11);
  if (version >= 2) {
    // Small edits in place: what patches are made for.
    for (size_t i = 100; i < exe.size(); i += 997) exe[i] = static_cast<char>(exe[i] ^ 0x5a);
    // Seven characters replace six, so the bytes behind them move up by one; with the 13-byte tail
    // the file grows from 100000 to 100014 bytes.
    level.replace(5000, 6, "CHANGED");
    level += "appended tail";
  }
  files["DRUV.exe"] = exe;
  files["Data/level0.bin"] = level;
  files["Data/whole.dat"] = version >= 2 ? Pattern(30000, 23) : Pattern(25000, 19);
  files["Data/same.txt"] = "unchanged between versions\n";
  if (version >= 2) files["Data/Sub/new_in_v2.txt"] = "only in version 2\n";
  return files;
}

FileSet LauncherFiles() {
  return {
      {kLauncherExecutable, "new launcher executable"},
      {"cef/libcef.dll", "browser runtime"},
      {"Font.ttf", "font bytes"},
      {"x.txt", "plain launcher file"},
      {"cefx.txt", "deferred with the runtime"},
      {"a.ttf.ttf", "not a font"},
  };
}

std::string Md5Of(const std::string& bytes) { return Md5Hex(bytes); }

std::string VersionMapText(const std::string& version, const FileSet& files, bool wrapped) {
  Json::Value list(Json::objectValue);
  for (const auto& [path, bytes] : files) {
    list[path]["md5"] = Md5Of(bytes);
    list[path]["size"] = static_cast<Json::Int64>(bytes.size());
  }
  Json::Value root(Json::objectValue);
  if (wrapped) {
    root["version"] = version;
    root["list"] = list;
  } else {
    root = list;
    // In the flat shape this entry shares the root with the files, so a file named "version" would
    // be overwritten by it.
    root["version"]["md5"] = version;
    root["version"]["size"] = 0;
  }
  return Compact(root);
}

std::string MakePatch(const std::string& oldBytes, const std::string& newBytes) {
  // One control triple: add the common length as differences, copy the rest as extra bytes.
  const int64_t add = static_cast<int64_t>(std::min(oldBytes.size(), newBytes.size()));
  // With 10 old and 14 new bytes, add is 10 and copy is 4; with 14 old and 10 new, add is 10 and
  // copy is 0.
  const int64_t copy = static_cast<int64_t>(newBytes.size()) - add;
  std::vector<unsigned char> control(24), diff(static_cast<size_t>(add)), extra;
  EncodePatchInteger(add, control.data());
  EncodePatchInteger(copy, control.data() + 8);
  // The third field moves the read position in the old file; nothing follows this triple, so it
  // stays 0.
  EncodePatchInteger(0, control.data() + 16);
  for (int64_t i = 0; i < add; ++i) {
    // The subtraction wraps modulo 256: old 250 and new 4 give 10, and adding 10 to 250 wraps back
    // to 4.
    diff[static_cast<size_t>(i)] = static_cast<unsigned char>(newBytes[static_cast<size_t>(i)] -
                                                              oldBytes[static_cast<size_t>(i)]);
  }
  extra.assign(newBytes.begin() + add, newBytes.end());
  std::vector<unsigned char> container;
  if (!BuildPatchContainer(BuildPatch(static_cast<int64_t>(newBytes.size()), control, diff, extra),
                           &container)) {
    // An empty string means failure, which WriteContentRoot tests for before it writes the patch.
    return {};
  }
  return std::string(container.begin(), container.end());
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
  std::error_code error;
  // The error is not looked at here: without its folder the file cannot be opened, and the return
  // value then says so.
  fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

bool WriteFiles(const fs::path& root, const FileSet& files) {
  for (const auto& [path, bytes] : files) {
    if (!WriteFile(root / path, bytes)) return false;
  }
  return true;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

FileSet ReadTree(const fs::path& root, const std::vector<std::string>& skip) {
  FileSet files;
  std::error_code error;
  // With a missing root the iterator starts out equal to the end, so the result is an empty set
  // and no exception.
  for (auto it = fs::recursive_directory_iterator(root, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string relative = fs::relative(it->path(), root).generic_string();
    if (it->is_directory()) {
      // Depth 0 confines the skipping to the top level: "save" is passed over, "Data/save" is
      // still read.
      if (it.depth() == 0 && std::find(skip.begin(), skip.end(), relative) != skip.end()) {
        it.disable_recursion_pending();
      }
      continue;
    }
    if (it->is_regular_file()) files[relative] = ReadFile(it->path());
  }
  return files;
}

std::string GateReplyText(const std::string& contentUrl, int patchOption) {
  Json::Value others(Json::objectValue);
  others["DlcAddr"].append(contentUrl);
  others["PatchOption"] = patchOption;
  Json::Value root(Json::objectValue);
  root["DlcAddr"].append(contentUrl);
  // The inner object is turned into text first, so the outer one carries it as a JSON string with
  // its quotes escaped.
  root["Others"] = Compact(others);
  return Compact(root);
}

bool WriteContentRoot(const fs::path& root, const std::string& contentUrl,
                      const ContentOptions& options) {
  const FileSet oldFiles = GameFiles(1), newFiles = GameFiles(2);
  bool ok = WriteFiles(root, newFiles);
  ok = ok && WriteFile(root / "version_map.txt",
                       VersionMapText(kNewGameVersion, newFiles, options.wrappedMaps));
  const FileSet launcher = LauncherFiles();
  ok = ok && WriteFiles(root, launcher);
  // The launcher's map takes the opposite shape to the game's, so either setting serves one map of
  // each kind.
  ok = ok && WriteFile(root / "launcher_version_map.txt",
                       VersionMapText("1.0.1", launcher, !options.wrappedMaps));
  const fs::path patchDir = root / "patchs" / kOldGameVersion;
  std::error_code error;
  // Clears patches left by an earlier call on the same root, which would otherwise still be served
  // when this one wants none or the other extension.
  fs::remove_all(patchDir, error);
  if (options.patches) {
    const std::string ext = options.probePresent ? ".patch" : ".vxdiff";
    FileSet patchList;
    for (const char* path : {"DRUV.exe", "Data/level0.bin"}) {
      const std::string patch = MakePatch(oldFiles.at(path), newFiles.at(path));
      ok = ok && !patch.empty() && WriteFile(patchDir / (std::string(path) + ext), patch);
      // Keyed by the game file's name without the patch extension, while the MD5 and size in the
      // list are those of the patch itself.
      patchList[path] = patch;
    }
    ok = ok &&
         WriteFile(patchDir / "patch_list.txt", VersionMapText(kNewGameVersion, patchList, true));
    if (options.probePresent)
      ok = ok && WriteFile(patchDir / "DRUV.exe.patch", patchList["DRUV.exe"]);
  }
  ok = ok && WriteFile(root / "get" / "urls", GateReplyText(contentUrl, options.patchOption));
  // No pre-download on offer.
  ok = ok && WriteFile(root / "pre_download", R"({"info":[]})");
  return ok;
}

bool OfferRelease(const fs::path& root, const std::string& contentUrl, const std::string& folder) {
  // The backslashes are typed in already, because this text is pasted unchanged between the quotes
  // of "Others".
  const std::string others = R"({\"DlcAddr\":[\")" + contentUrl + R"(\"],\"PatchOption\":2})";
  // The folder is appended directly, so contentUrl has to end in a slash.
  return WriteFile(root / "get" / "urls", R"({"DlcAddr":[")" + contentUrl + folder +
                                              R"(/"],"Others":")" + others + R"("})") &&
         WriteFile(root / "pre_download", R"({"info":[]})");
}

// A version of 2 or more counts as 2, for the files and for the map alike.
bool InstallGame(const fs::path& folder, int version, bool wrappedMap) {
  const FileSet files = GameFiles(version);
  return WriteFiles(folder, files) &&
         WriteFile(
             folder / "version_map.txt",
             VersionMapText(version >= 2 ? kNewGameVersion : kOldGameVersion, files, wrappedMap));
}

}  // namespace states_testing
