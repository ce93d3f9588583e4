// Reading, diffing and writing a 100,000-entry version map.
// Goals: parse < 1 s, diff < 100 ms; peak memory is reported.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "Launcher/model/version_map.h"
#include "Launcher/util/json_util.h"
#include "Launcher/util/md5.h"
#include "testing/bench_help.h"

namespace {

// The steady clock keeps a change of the system time from distorting a measurement.
double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A wrapped map of `count` files; every 100th file gets another md5 when `variant` is set.
std::string MakeMapText(int count, bool variant) {
  // Both variants build the same keys, so the two maps differ only in the version and some md5
  // values. With 100,000 entries, the variant changes those numbered 0, 100, 200 up to 99,900:
  // 1,000 in all.
  Json::Value root;
  root["version"] = variant ? "10077_0_6" : "10077_0_5";
  Json::Value& list = root["list"];
  for (int i = 0; i < count; ++i) {
    std::string key = "DRUV_Data/StreamingAssets/bundles/" + std::to_string(i % 97) + "/asset_" +
                      std::to_string(i) + ".bundle";
    Json::Value& entry = list[key];
    entry["md5"] = Md5Hex(key + (variant && i % 100 == 0 ? "new" : ""));
    entry["size"] = static_cast<Json::Int64>(i) * 4099;
  }
  return SerializeJson(root);
}

}  // namespace

const char kUsage[] =
    "Usage: qm_version_map_bench\n"
    "Parses, diffs and writes a 100,000-entry version map and prints the times (goals: parse\n"
    "under 1 s, diff under 100 ms) and the peak memory.\n";

int main(int argc, char** argv) {
  // A negative result means that the run goes on; any other value is the exit code.
  if (const int done = testing_support::HandleHelp(argc, argv, kUsage); done >= 0) return done;
  const int kEntries = 100000;
  std::string localText = MakeMapText(kEntries, false);
  std::string remoteText = MakeMapText(kEntries, true);

  VersionMap local, remote, updates;
  std::string error;
  auto start = std::chrono::steady_clock::now();
  if (!ParseVersionMap(localText, local, error)) return 1;
  // Taken before the second parse, so the printed parse time covers one map only.
  double parse = Seconds(start);
  if (!ParseVersionMap(remoteText, remote, error)) return 1;

  std::list<std::string> removals;
  // The clock is started anew, which leaves the parse of the remote map out of the diff time.
  start = std::chrono::steady_clock::now();
  DiffVersionMaps(local, remote, updates, removals);
  double diff = Seconds(start);

  // The write time includes building the JSON tree from the map, not just putting it on disk.
  start = std::chrono::steady_clock::now();
  Json::Value root;
  root["version"] = GetVersionMapVersion(remote);
  Json::Value& list = root["list"];
  for (const auto& [key, entry] : remote) {
    // The parsed map can hold the version under this key among the files; it already went to the
    // top level of root.
    if (key == "version") continue;
    list[key]["md5"] = entry.md5;
    list[key]["size"] = static_cast<Json::Int64>(entry.size);
  }
  bool ok = WriteJsonFile("/tmp/qm_version_map_bench.txt", root);
  double write = Seconds(start);
  std::remove("/tmp/qm_version_map_bench.txt");

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("entries %d, map text %zu bytes, updates %zu\n", kEntries, localText.size(),
              updates.size());
  std::printf("parse %.3f s (goal < 1 s) %s\n", parse, parse < 1.0 ? "ok" : "OVER GOAL");
  std::printf("diff  %.3f s (goal < 0.1 s) %s\n", diff, diff < 0.1 ? "ok" : "OVER GOAL");
  std::printf("write %.3f s %s\n", write, ok ? "" : "(write failed)");
  // Linux reports ru_maxrss in KiB, hence the division. It is the peak of the whole process, so
  // building the input texts counts too.
  std::printf("peak memory %ld MiB\n", usage.ru_maxrss / 1024);
  // A missed goal or a failed write shows only in the printed text; the exit code stays 0.
  return 0;
}
