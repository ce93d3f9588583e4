#pragma once

// Test content for the update machine: two game versions and one launcher version, their version
// maps in either shape, patch folders with "patch_list.txt" and the probe file, and the gate's
// canned replies, laid out the way the content servers serve them.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace states_testing {

using FileSet = std::map<std::string, std::string>;  // relative path -> bytes

inline constexpr char kOldGameVersion[] = "10077_1_0";
inline constexpr char kNewGameVersion[] = "10077_2_0";

// The game files of version 1 or 2. Between them: two files changed in place (patched), one
// changed whole, one added, one unchanged.
FileSet GameFiles(int version);
// The launcher's own files of the served launcher version.
FileSet LauncherFiles();

std::string Md5Of(const std::string& bytes);
// A version map of |files|: wrapped {"version", "list"} or flat with a "version" pseudo-entry.
std::string VersionMapText(const std::string& version, const FileSet& files, bool wrapped);

// A patch from |oldBytes| to |newBytes| in the launcher's format (zlib container around a
// "BSDIFN40" patch).
std::string MakePatch(const std::string& oldBytes, const std::string& newBytes);

bool WriteFile(const std::filesystem::path& path, const std::string& bytes);
bool WriteFiles(const std::filesystem::path& root, const FileSet& files);
std::string ReadFile(const std::filesystem::path& path);
// Every regular file below root (relative path -> bytes), skipping the named top-level folders.
FileSet ReadTree(const std::filesystem::path& root, const std::vector<std::string>& skip = {});

struct ContentOptions {
  bool wrappedMaps = true;
  // Patches of the changed files from version 1, listed in the patch list.
  bool patches = true;
  // Whether the probe file "DRUV.exe.patch" exists: present means ".patch", absent ".vxdiff".
  bool probePresent = true;
  int patchOption = 2;
};

// Lays out the served content of game version 2 and the launcher version below root, with the
// gate replies naming contentUrl as the content server.
bool WriteContentRoot(const std::filesystem::path& root, const std::string& contentUrl,
                      const ContentOptions& options);
// The canned gate reply of both stages.
std::string GateReplyText(const std::string& contentUrl, int patchOption);
// Has the gate below root send the game to the release folder |folder| below contentUrl, the other
// stage to contentUrl itself, with no pre-download on offer.
bool OfferRelease(const std::filesystem::path& root, const std::string& contentUrl,
                  const std::string& folder);

// An installed game of version 1 in folder, with its map.
bool InstallGame(const std::filesystem::path& folder, int version, bool wrappedMap);

}  // namespace states_testing
