// Download throughput against the local nginx over HTTPS (HTTP/2): the launcher's downloader vs
// curl (one stream) and aria2c -x5 -s5, on (a) one 1.5 GiB file, (b) 10,000 files of 16 KB and
// (c) 200 files of 8 MB; then the accuracy of the player's speed limit. Prints MB/s, CPU seconds
// per GiB and peak memory of each client (each runs in a process of its own), and the ratios.
//
//   qm_download_bench [--work DIR] [--only a|b|c|limit] [--scale N]
//
// --scale divides the file sizes and counts (a quick run); the content is generated once in
// DIR/root and reused.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/util/md5.h"
#include "testing/servers/local_servers.h"
#include "update/download/downloader.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct FileSpec {
  std::string rel;
  int64_t size = 0;
  std::string md5;
};

struct Measure {
  bool ok = false;
  double seconds = 0;
  double cpuSeconds = 0;
  double peakMiB = 0;
};

struct Scenario {
  std::string name;
  std::vector<FileSpec> files;
  int64_t totalBytes = 0;
};

void FillFile(const fs::path& path, int64_t size, uint64_t seed) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<uint64_t> block(1 << 19);
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (int64_t left = size; left > 0;) {
    for (auto& v : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      v = x;
    }
    int64_t n = std::min<int64_t>(left, static_cast<int64_t>(block.size() * 8));
    out.write(reinterpret_cast<const char*>(block.data()), n);
    left -= n;
  }
}

// Files of a scenario, generated when missing; MD5s kept in a side file to skip re-hashing.
Scenario MakeScenario(const fs::path& root, const std::string& name, const std::string& folder,
                      int count, int64_t size) {
  Scenario s;
  s.name = name;
  fs::path sums = root / (folder + ".md5");
  std::map<std::string, std::string> known;
  {
    std::ifstream in(sums);
    std::string rel, md5;
    while (in >> md5 >> rel) known[rel] = md5;
  }
  std::ofstream outSums(sums, std::ios::app);
  for (int i = 0; i < count; ++i) {
    char rel[64];
    snprintf(rel, sizeof rel, "%s/%05d.bin", folder.c_str(), i);
    fs::path file = root / rel;
    FileSpec f{rel, size, ""};
    std::error_code ec;
    if (!fs::exists(file, ec) || static_cast<int64_t>(fs::file_size(file, ec)) != size ||
        !known.count(rel)) {
      FillFile(file, size, static_cast<uint64_t>(i + 1) * 131 + static_cast<uint64_t>(size));
      int64_t n = 0;
      FileMd5(file.string(), f.md5, n);
      outSums << f.md5 << " " << rel << "\n";
    } else {
      f.md5 = known[rel];
    }
    s.files.push_back(f);
    s.totalBytes += size;
  }
  return s;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Measure Collect(pid_t pid, double start) {
  Measure m;
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) return m;
  m.seconds = Now() - start;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  m.cpuSeconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  m.peakMiB = static_cast<double>(ru.ru_maxrss) / 1024.0;
  return m;
}

Measure RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  double start = Now();
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Measure{};
  return Collect(pid, start);
}

int g_failures = 0;
void CountDone(int, int code, const std::string& path, const std::string& message) {
  if (code != 0) {
    ++g_failures;
    fprintf(stderr, "  %s: %d %s\n", path.c_str(), code, message.c_str());
  }
}

class LimitHost : public DownloaderHost {
 public:
  explicit LimitHost(int kbps) : kbps_(kbps) {}
  int SpeedLimitKBps(int) override { return kbps_; }

 private:
  int kbps_;
};

// The launcher's downloader in a child process, so its CPU time and memory are its own.
Measure RunOurs(const Scenario& s, const std::string& base, const std::string& ca,
                const fs::path& out, bool collectEveryPass, int limitKBps = 0,
                int64_t partSize = 32 * 1024 * 1024) {
  double start = Now();
  pid_t pid = fork();
  if (pid != 0) return Collect(pid, start);
  DownloaderConfig config;
  config.caFile = ca;
  config.saveDir = (out / "save").string();
  config.refill = collectEveryPass ? DownloaderConfig::Refill::kEachEnd : DownloaderConfig::Refill::kWave;
  config.partSize = partSize;
  LimitHost host(limitKBps);
  Downloader d;
  d.Init(config, &host);
  d.SetResourceServers({base});
  d.UseResourceServers();
  for (const FileSpec& f : s.files) {
    d.DownloadFile(f.rel, (out / f.rel).string(), f.md5, f.size, CountDone, nullptr, 0);
  }
  d.BeginBatch(s.totalBytes);
  while (d.PendingPartCount() > 0 || d.ActivePartCount() > 0) {
    d.Poll();
    // The worker ticks every 2 ms; a busy Poll does not return until its wave has ended.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  d.Shutdown();
  _exit(g_failures == 0 ? 0 : 1);
}

Measure RunCurl(const Scenario& s, const std::string& base, const std::string& ca,
                const fs::path& out) {
  fs::path list = out / "curl.list";
  fs::create_directories(out);
  {
    std::ofstream l(list);
    for (const FileSpec& f : s.files) {
      l << "url = \"" << base << f.rel << "\"\noutput = \"" << (out / f.rel).string() << "\"\n";
    }
  }
  return RunProgram(
      {"curl", "--http2", "-s", "-f", "--create-dirs", "--cacert", ca, "-K", list.string()});
}

Measure RunAria(const Scenario& s, const std::string& base, const std::string& ca,
                const fs::path& out) {
  fs::path list = out / "aria.list";
  fs::create_directories(out);
  {
    std::ofstream l(list);
    for (const FileSpec& f : s.files) l << base << f.rel << "\n  out=" << f.rel << "\n";
  }
  return RunProgram({"aria2c", "-x5", "-s5", "-j5", "--ca-certificate=" + ca, "-i", list.string(),
                     "-d", out.string(), "--allow-overwrite=true", "--auto-file-renaming=false",
                     "--file-allocation=none", "--console-log-level=error", "--summary-interval=0",
                     "--quiet=true"});
}

bool HaveProgram(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

void Print(const Scenario& s, const std::string& client, const Measure& m) {
  double mb = static_cast<double>(s.totalBytes) / 1e6;
  double gib = static_cast<double>(s.totalBytes) / (1024.0 * 1024 * 1024);
  printf("  %-28s %s %9.1f MB/s %7.2f CPU s/GiB %8.1f MiB peak %7.2f s\n", client.c_str(),
         m.ok ? "ok  " : "FAIL", m.seconds > 0 ? mb / m.seconds : 0, m.cpuSeconds / gib, m.peakMiB,
         m.seconds);
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work = fs::temp_directory_path() / "qm-download-bench";
  std::string only;
  int scale = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key == "--work")
      work = argv[i + 1];
    else if (key == "--only")
      only = argv[i + 1];
    else if (key == "--scale")
      scale = std::max(1, atoi(argv[i + 1]));
  }
  fs::path root = work / "root";
  fs::create_directories(root);

  std::vector<Scenario> scenarios;
  if (only.empty() || only == "a")
    scenarios.push_back(MakeScenario(root, "(a) 1 x 1.5 GiB", "a", 1, (int64_t{3} << 29) / scale));
  if (only.empty() || only == "b")
    scenarios.push_back(MakeScenario(root, "(b) 10,000 x 16 KB", "b", 10000 / scale, 16384));
  if (only.empty() || only == "c")
    scenarios.push_back(MakeScenario(root, "(c) 200 x 8 MB", "c", 200 / scale, 8 << 20));

  testing_support::LocalServers servers;
  testing_support::LocalServers::Options options;
  options.nginxRoots = {root};
  options.workDir = work / "servers";
  fs::remove_all(options.workDir);
  if (!servers.Start(options)) {
    fprintf(stderr, "servers: %s\n", servers.error().c_str());
    return 1;
  }
  std::string base = servers.nginx()[0].url;
  std::string ca = servers.caFile();
  bool aria = HaveProgram("aria2c");
  printf("nginx %s (HTTP/2, TLS); outputs in %s\n", base.c_str(), (work / "out").string().c_str());

  for (const Scenario& s : scenarios) {
    printf("%s\n", s.name.c_str());
    std::map<std::string, Measure> results;
    auto run = [&](const std::string& client, auto fn) {
      fs::path out = work / "out";
      fs::remove_all(out);
      sync();
      Measure m = fn(out);
      Print(s, client, m);
      results[client] = m;
    };
    run("launcher (waves)", [&](const fs::path& out) { return RunOurs(s, base, ca, out, false); });
    run("launcher (refill each pass)",
        [&](const fs::path& out) { return RunOurs(s, base, ca, out, true); });
    run("curl --http2 (one stream)",
        [&](const fs::path& out) { return RunCurl(s, base, ca, out); });
    if (aria) run("aria2c -x5 -s5", [&](const fs::path& out) { return RunAria(s, base, ca, out); });
    double ours = results["launcher (waves)"].seconds;
    for (const char* peer : {"curl --http2 (one stream)", "aria2c -x5 -s5"}) {
      if (results.count(peer) && ours > 0)
        printf("  launcher / %-26s %.2fx throughput\n", peer, results[peer].seconds / ours);
    }
  }
  if (!aria) printf("aria2c not installed: its column is missing (apt-get install aria2)\n");

  if (only.empty() || only == "limit") {
    printf("speed limit (five parts at once; the player's limit is shared by them)\n");
    for (int kbps : {100, 1024}) {
      int64_t size = static_cast<int64_t>(kbps) * 1024 * 30 / scale;  // about 30 s at the limit
      Scenario s = MakeScenario(root, "limit", "limit" + std::to_string(kbps), 1, size);
      fs::path out = work / "out";
      fs::remove_all(out);
      Measure m = RunOurs(s, base, ca, out, false, kbps, (size + 4) / 5);
      double rate = static_cast<double>(size) / 1024.0 / m.seconds;
      printf("  limit %5d KB/s: %s %8.1f KB/s (%+.1f %%)\n", kbps, m.ok ? "ok  " : "FAIL", rate,
             (rate / kbps - 1) * 100);
    }
  }
  fs::remove_all(work / "out");
  return 0;
}
