// Download throughput against a local nginx over TLS and HTTP/2: the launcher's downloader (MD5
// checked and flushed to the disk, by its default refill policy and by each policy named) beside
// curl (one stream), curl --parallel with five and with its default fifty transfers, aria2c,
// "curl then md5sum -c" (the fair verified peer) and md5sum -c alone over the served files (one
// core's MD5, no network: what a verified download cannot beat on one core), on (a) one 1.5 GiB
// file, (b) 200 files of 8 MiB
// and (c) 10,000 files of 16 KiB (or the counts --files names, for the peak memory at each); then
// how closely the player's speed limit holds with one, two and five transfers. --against names an
// older build of this program, whose downloader then runs in the same rounds ("before").
//
// The machine is shared, so clients are interleaved: each round runs every client once, every
// second round in the reverse order, and the figures are medians over the rounds with their spread
// (ratios are medians of the per-round ratios, their lowest and highest beside them); a client
// that fails says why (its exit status and the end of its standard error). Every client
// runs in a process of its own; its CPU time and peak memory are its own (see measured_run.h).
// "nginx core" is the busiest nginx worker's share of one core while the client ran: one HTTP/2
// connection is served by one worker, so near 1.00 the server, not the client, set the pace.
// Run ./run --help for the options.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/util/md5.h"
#include "Launcher/util/string_split.h"
#include "bench/common/machine_load.h"
#include "bench/common/measured_run.h"
#include "bench/common/server_cpu.h"
#include "bench/common/warm_memory.h"
#include "testing/servers/local_servers.h"
#include "update/download/downloader.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kMiB = 1024 * 1024;
// Memory touched before the clients run, in multiples of the largest workload: its served files,
// one client's output and that client's own memory.
constexpr int64_t kWarmFactor = 3;

struct FileSpec {
  std::string rel;
  int64_t size = 0;
  std::string md5;
};

struct Scenario {
  std::string name;
  std::vector<FileSpec> files;
  int64_t totalBytes = 0;
  bool perFile = false;  // report files per second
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

// ---- The launcher's downloader, in the child process ("--run-ours").

int g_done = 0;
int g_failures = 0;
void CountDone(int, int code, const std::string& path, const std::string& message) {
  ++g_done;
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

// The list's files one at a time, read as the downloader asks for them: like a caller walking its
// version map, it keeps nothing per file.
class ListSource : public DownloadSource {
 public:
  ListSource(const std::string& list, fs::path out) : in_(list), out_(std::move(out)) {}
  bool Next(DownloadRequest& request) override {
    std::string rel, md5;
    int64_t size = 0;
    if (!(in_ >> rel >> size >> md5)) return false;
    request = DownloadRequest{rel, (out_ / rel).string(), md5, size, CountDone, nullptr, 0, {}};
    return true;
  }

 private:
  std::ifstream in_;
  fs::path out_;
};

// argv: --run-ours LIST BASE CA OUT wave|each|default LIMIT_KBPS PART_SIZE (the same as older
// builds take, which know "wave" and "each" and run anything else as "wave", their default).
int RunOurs(char** argv) {
  const std::string list = argv[2], base = argv[3], ca = argv[4];
  const fs::path out = argv[5];
  int files = 0;
  int64_t total = 0;
  {
    std::ifstream in(list);
    std::string rel, md5;
    int64_t size = 0;
    while (in >> rel >> size >> md5) {
      ++files;
      total += size;
    }
  }
  DownloaderConfig config;
  config.caFile = ca;
  config.saveDir = (out / "save").string();
  if (std::strcmp(argv[6], "each") == 0) config.refill = DownloaderConfig::Refill::kEachEnd;
  if (std::strcmp(argv[6], "wave") == 0) config.refill = DownloaderConfig::Refill::kWave;
  config.partSize = std::atoll(argv[8]);
  LimitHost host(std::atoi(argv[7]));
  Downloader d;
  d.Init(config, &host);
  d.SetResourceServers({base});
  d.UseResourceServers();
  d.DownloadFiles(std::make_unique<ListSource>(list, out));
  d.BeginBatch(total);
  // The worker's tick: a Poll every 2 ms (a busy Poll runs longer and the next follows at once).
  constexpr auto kTick = std::chrono::milliseconds(2);
  while (g_done < files) {
    const auto start = std::chrono::steady_clock::now();
    d.Poll();
    std::this_thread::sleep_until(start + kTick);
  }
  d.Shutdown();
  return g_failures == 0 ? 0 : 1;
}

// ---- The benchmark.

struct Client {
  std::string name;
  std::function<std::vector<std::string>(const fs::path& out)> args;
  bool ours = false;  // the launcher's downloader, this build's or the older one's
};

struct Figures {
  std::vector<double> rates, cpuPerGB, peaks;
  std::vector<double> serverShares;  // the busiest nginx worker's share of a core
  bool ok = true;
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// QM_BENCH_OURS_WRAP, when set, is a command (words split at spaces) that the launcher's runs
// are started under, e.g. "strace -f -c -w -o /tmp/ours.strace" or "perf record -g -o ...".
std::vector<std::string> OursWrapper() {
  std::vector<std::string> words;
  const char* wrap = std::getenv("QM_BENCH_OURS_WRAP");
  std::string word;
  for (const char* p = wrap ? wrap : "";; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*p == '\0') break;
    } else {
      word += *p;
    }
  }
  return words;
}

void PrintUsage() {
  printf(
      "qm_download_bench: the launcher's downloader against curl, aria2c and curl + md5sum on a\n"
      "local nginx (TLS, HTTP/2), clients interleaved in rounds.\n\n"
      "  --work DIR     content and outputs (default: the temp folder's qm-download-bench);\n"
      "                 the content (about 3.5 GB) is generated once and reused\n"
      "  --only LIST    comma-separated workloads: a (1 x 1.5 GiB), b (200 x 8 MiB),\n"
      "                 c (10,000 x 16 KiB), limit (speed limit accuracy); default all\n"
      "  --files LIST   comma-separated file counts for c, each a workload of its own\n"
      "                 (default 10000; e.g. 1000,10000,50000 for the peak memory at each)\n"
      "  --no-aria2     leave aria2c out (at 16 KiB a file it takes minutes per 10,000)\n"
      "  --against EXE  an older build of this program: its downloader, by its default\n"
      "                 refill, runs in the same rounds as \"before\"\n"
      "  --rounds N     rounds of every client (default 5), every second one in the\n"
      "                 reverse order; figures are medians with their spread\n"
      "  --smoke        tiny sizes and one round, seconds long (the ctest smoke run)\n"
      "  --ours-only    run only the launcher's clients (for profiling: the environment\n"
      "                 variable QM_BENCH_OURS_WRAP names a command to run them under)\n"
      "  --help         this text\n");
}

}  // namespace

int main(int argc, char** argv) {
  int helperExit = 0;
  if (bench::RunMeasureHelperIfAsked(argc, argv, &helperExit)) return helperExit;
  if (argc == 9 && std::strcmp(argv[1], "--run-ours") == 0) return RunOurs(argv);
  const bench_common::LoadAverageReport load;

  fs::path work = fs::temp_directory_path() / "qm-download-bench";
  std::string only = "a,b,c,limit";
  int rounds = 5;
  bool smoke = false;
  bool oursOnly = false;
  std::vector<int> smallCounts = {10000};
  std::string against;
  bool aria2 = true;
  for (int i = 1; i < argc; ++i) {
    std::string key = argv[i];
    if (key == "--help" || key == "-h") {
      PrintUsage();
      return 0;
    } else if (key == "--smoke") {
      smoke = true;
    } else if (key == "--ours-only") {
      oursOnly = true;
    } else if (key == "--no-aria2") {
      aria2 = false;
    } else if (i + 1 < argc && key == "--work") {
      work = argv[++i];
    } else if (i + 1 < argc && key == "--only") {
      only = argv[++i];
    } else if (i + 1 < argc && key == "--rounds") {
      rounds = std::max(1, atoi(argv[++i]));
    } else if (i + 1 < argc && key == "--files") {
      smallCounts.clear();
      std::vector<std::string> counts;
      SplitString(argv[++i], ',', counts);
      for (const std::string& count : counts)
        smallCounts.push_back(std::max(1, atoi(count.c_str())));
    } else if (i + 1 < argc && key == "--against") {
      against = fs::absolute(argv[++i]).string();
    } else {
      fprintf(stderr, "unknown option %s\n", key.c_str());
      PrintUsage();
      return 2;
    }
  }
  if (smoke) {
    rounds = 1;
    if (only == "a,b,c,limit") only = "a,c,limit";  // enough to see every client finish
  }
  auto wanted = [&](const std::string& w) {
    return ("," + only + ",").find("," + w + ",") != std::string::npos;
  };
  fs::path root = work / (smoke ? "smoke-root" : "root");
  fs::create_directories(root);

  std::vector<Scenario> scenarios;
  if (wanted("a")) {
    scenarios.push_back(smoke ? MakeScenario(root, "(a) 1 x 4 MiB", "a", 1, 4 * kMiB)
                              : MakeScenario(root, "(a) 1 x 1.5 GiB", "a", 1, 1536 * kMiB));
  }
  if (wanted("b")) {
    scenarios.push_back(smoke ? MakeScenario(root, "(b) 4 x 1 MiB", "b", 4, kMiB)
                              : MakeScenario(root, "(b) 200 x 8 MiB", "b", 200, 8 * kMiB));
  }
  if (wanted("c")) {
    if (smoke) smallCounts = {50};
    // One folder of files for every count: the smaller workloads take the first of them.
    const int most = *std::max_element(smallCounts.begin(), smallCounts.end());
    const Scenario all = MakeScenario(root, "", "c", most, 16384);
    for (int count : smallCounts) {
      Scenario s;
      s.name = "(c) " + std::to_string(count) + " x 16 KiB";
      s.files.assign(all.files.begin(), all.files.begin() + count);
      s.totalBytes = 16384LL * count;
      s.perFile = true;
      scenarios.push_back(std::move(s));
    }
  }

  // Every client's output and the served files' pages come from memory touched before, as on a
  // machine that has been running a while (see warm_memory.h).
  int64_t largest = 0;
  for (const Scenario& s : scenarios) largest = std::max(largest, s.totalBytes);
  const bench::WarmedMemory warmed = bench::WarmFreeMemory(largest * kWarmFactor);

  testing_support::LocalServers servers;
  testing_support::LocalServers::Options options;
  options.nginxRoots = {root};
  options.workDir = work / "servers";
  fs::remove_all(options.workDir);
  if (!servers.Start(options)) {
    fprintf(stderr, "servers: %s\n", servers.error().c_str());
    return 1;
  }
  const std::string base = servers.nginx()[0].url;
  const std::string ca = servers.caFile();
  const fs::path out = work / "out";
  const fs::path lists = work / "lists";
  fs::create_directories(lists);
  const bench::ChildRun floor = bench::MeasureFloor();
  const bench::ServerCpu serverCpu(options.workDir / "nginx.pid");
  printf(
      "nginx %s (TLS, HTTP/2); %d round%s; a process that does nothing peaks at %.1f MiB; %.1f GiB "
      "of memory touched first, in %.1f s\n",
      base.c_str(), rounds, rounds == 1 ? "" : "s", floor.peakMiB, warmed.bytes / 1073741824.0,
      warmed.seconds);
  fflush(stdout);
  bool oursOk = true;

  for (const Scenario& s : scenarios) {
    // The lists every client reads.
    const std::string oursList = (lists / "ours.list").string();
    const std::string curlList = (lists / "curl.list").string();
    const std::string ariaList = (lists / "aria.list").string();
    const std::string sums = (lists / "md5.list").string();
    {
      std::ofstream o(oursList), c(curlList), a(ariaList), m(sums);
      for (const FileSpec& f : s.files) {
        o << f.rel << " " << f.size << " " << f.md5 << "\n";
        c << "url = \"" << base << f.rel << "\"\noutput = \"" << (out / f.rel).string() << "\"\n";
        a << base << f.rel << "\n  out=" << f.rel << "\n";
        m << f.md5 << "  " << f.rel << "\n";
      }
    }
    const std::vector<std::string> curl = {
        "curl",          "--http2",  "-s", "-f", "--no-progress-meter",
        "--create-dirs", "--cacert", ca,   "-K", curlList};
    auto with = [](std::vector<std::string> a, std::initializer_list<std::string> more) {
      a.insert(a.end(), more);
      return a;
    };
    auto ours = [&](const char* refill, std::string program = "") {
      if (program.empty()) program = fs::read_symlink("/proc/self/exe").string();
      return [&, refill, program](const fs::path& o) {
        std::vector<std::string> args = OursWrapper();
        std::vector<std::string> own{program, "--run-ours", oursList,
                                     base,    ca,           o.string(),
                                     refill,  "0",          std::to_string(32 * kMiB)};
        args.insert(args.end(), own.begin(), own.end());
        return args;
      };
    };
    std::string curlLine;
    for (const auto& a : with(curl, {"-Z", "--parallel-max", "5"})) curlLine += Quote(a) + " ";
    std::vector<Client> clients = {
        {"launcher (default)", ours("default"), true},
        {"launcher, wave refill", ours("wave"), true},
        {"launcher, refill each end", ours("each"), true},
        {"curl (one stream)", [&](const fs::path&) { return std::vector<std::string>(curl); }},
        {"curl --parallel-max 5",
         [&](const fs::path&) {
           return with(curl, {"-Z", "--parallel-max", "5"});
         }},
        {"curl --parallel (50)", [&](const fs::path&) { return with(curl, {"-Z"}); }},
        {"aria2c -x5 -s5 -j5",
         [&](const fs::path& o) {
           return std::vector<std::string>{"aria2c",
                                           "-x5",
                                           "-s5",
                                           "-j5",
                                           "--ca-certificate=" + ca,
                                           "-i",
                                           ariaList,
                                           "-d",
                                           o.string(),
                                           "--allow-overwrite=true",
                                           "--auto-file-renaming=false",
                                           "--file-allocation=none",
                                           "--console-log-level=error",
                                           "--summary-interval=0",
                                           "--quiet=true"};
         }},
        {"curl -Z 5, then md5sum -c",
         [&](const fs::path& o) {
           return std::vector<std::string>{
               "sh", "-c",
               curlLine + "&& cd " + Quote(o.string()) + " && md5sum -c --quiet " + Quote(sums)};
         }},
        {"md5sum -c alone, one core",
         [&](const fs::path&) {
           return std::vector<std::string>{
               "sh", "-c", "cd " + Quote(root.string()) + " && md5sum -c --quiet " + Quote(sums)};
         }},
    };
    if (!aria2) {
      clients.erase(std::remove_if(clients.begin(), clients.end(),
                                   [](const Client& c) { return c.name.rfind("aria2c", 0) == 0; }),
                    clients.end());
    }
    if (!against.empty()) {
      clients.insert(clients.begin() + 1,
                     Client{"before (--against), default", ours("default", against), true});
    }
    std::vector<Figures> figures(clients.size());
    std::vector<std::string> failures;
    for (int round = 0; round < rounds; ++round) {
      for (size_t k = 0; k < clients.size(); ++k) {
        // Every second round the other way round, so no client always follows the same one.
        const size_t c = round % 2 == 1 ? clients.size() - 1 - k : k;
        if (oursOnly && !clients[c].ours) {
          figures[c].rates.push_back(0);
          figures[c].cpuPerGB.push_back(0);
          figures[c].peaks.push_back(0);
          figures[c].serverShares.push_back(0);
          continue;
        }
        fs::remove_all(out);
        fs::create_directories(out);
        sync();
        const std::map<pid_t, double> serverBefore = serverCpu.Sample();
        const bench::ChildRun run = bench::RunMeasured(clients[c].args(out));
        const double serverShare =
            bench::ServerCpu::BusiestShare(serverBefore, serverCpu.Sample(), run.seconds);
        Figures& f = figures[c];
        f.ok = f.ok && run.ok;
        if (!run.ok) {
          failures.push_back(clients[c].name + ", round " + std::to_string(round + 1) + ": " +
                             bench::WhyItFailed(run));
        }
        const double amount = s.perFile ? static_cast<double>(s.files.size())
                                        : static_cast<double>(s.totalBytes) / 1e6;
        f.rates.push_back(run.seconds > 0 ? amount / run.seconds : 0);
        f.cpuPerGB.push_back(run.cpuSeconds / (static_cast<double>(s.totalBytes) / 1e9));
        f.peaks.push_back(run.peakMiB);
        f.serverShares.push_back(serverShare);
      }
    }
    for (size_t c = 0; c < clients.size(); ++c) {
      if (clients[c].ours) oursOk = oursOk && figures[c].ok;
    }
    const char* unit = s.perFile ? "files/s" : "MB/s";
    printf("%s\n  %-27s %-4s %10s %-7s %15s %10s %10s %11s\n", s.name.c_str(), "client", "",
           "median", unit, "min-max", "CPU-s/GB", "peak MiB", "nginx core");
    for (size_t c = 0; c < clients.size(); ++c) {
      const Figures& f = figures[c];
      printf("  %-27s %-4s %10.1f %-7s %7.1f-%-7.1f %10.2f %10.1f %11.2f\n",
             clients[c].name.c_str(), f.ok ? "ok" : "FAIL", bench::Median(f.rates), unit,
             *std::min_element(f.rates.begin(), f.rates.end()),
             *std::max_element(f.rates.begin(), f.rates.end()), bench::Median(f.cpuPerGB),
             *std::max_element(f.peaks.begin(), f.peaks.end()), bench::Median(f.serverShares));
    }
    // Each round apart: a round whose server worker was near a whole core was the server's limit.
    printf("  per round, %s @ nginx core:\n", unit);
    for (size_t c = 0; c < clients.size(); ++c) {
      printf("    %-27s", clients[c].name.c_str());
      for (int r = 0; r < rounds; ++r) {
        printf(" %9.1f @%.2f", figures[c].rates[r], figures[c].serverShares[r]);
      }
      printf("\n");
    }
    for (const std::string& failure : failures) printf("  failed: %s\n", failure.c_str());
    // Ratios: medians over the rounds of ours / peer within the same round (the lowest and the
    // highest round beside it); this build's default also against the other launcher clients.
    for (size_t o = 0; o < clients.size(); ++o) {
      if (!clients[o].ours) continue;
      printf("  %s vs:", clients[o].name.c_str());
      for (size_t c = 0; c < clients.size(); ++c) {
        if (c == o || (clients[c].ours && o != 0) || (oursOnly && !clients[c].ours)) continue;
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r) {
          if (figures[c].rates[r] > 0) ratios.push_back(figures[o].rates[r] / figures[c].rates[r]);
        }
        if (ratios.empty()) {
          printf(" %s -;", clients[c].name.c_str());
          continue;
        }
        printf(" %s %.2f (%.2f-%.2f);", clients[c].name.c_str(), bench::Median(ratios),
               *std::min_element(ratios.begin(), ratios.end()),
               *std::max_element(ratios.begin(), ratios.end()));
      }
      printf("\n");
    }
    fflush(stdout);
  }

  if (wanted("limit")) {
    printf("speed limit: achieved rate of one file against the player's limit\n");
    struct LimitCase {
      int kbps;
      int transfers;
    };
    const double seconds = smoke ? 1 : 10;
    std::vector<LimitCase> cases = {{100, 1}, {1024, 1}, {1024, 2}, {1024, 5}};
    if (smoke) cases = {{1024, 2}};
    for (const LimitCase& c : cases) {
      const int64_t size = static_cast<int64_t>(c.kbps * 1024 * seconds);
      Scenario s = MakeScenario(root, "limit", "limit" + std::to_string(c.kbps), 1, size);
      const std::string list = (lists / "limit.list").string();
      {
        std::ofstream o(list);
        o << s.files[0].rel << " " << size << " " << s.files[0].md5 << "\n";
      }
      fs::remove_all(out);
      const int64_t part = (size + c.transfers - 1) / c.transfers;
      std::vector<std::string> args = OursWrapper();
      for (const std::string& word :
           {fs::read_symlink("/proc/self/exe").string(), std::string("--run-ours"), list, base, ca,
            out.string(), std::string("wave"), std::to_string(c.kbps), std::to_string(part)}) {
        args.push_back(word);
      }
      const bench::ChildRun run = bench::RunMeasured(args);
      oursOk = oursOk && run.ok;
      const double rate = static_cast<double>(size) / 1024.0 / run.seconds;
      printf("  limit %5d KB/s, %d transfer%s: %s %8.1f KB/s (%+.1f %%)\n", c.kbps, c.transfers,
             c.transfers == 1 ? " " : "s", run.ok ? "ok  " : "FAIL", rate,
             (rate / c.kbps - 1) * 100);
      fflush(stdout);
    }
  }
  fs::remove_all(out);
  return oursOk ? 0 : 1;
}
