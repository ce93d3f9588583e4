// Applies one synthetic change (about 2 % of the bytes: scattered edits, insertions and
// deletions, shaped like bsdiff output) with the streaming applier (on paths, as the launcher
// does: container inflated block by block, new file hashed as written), the in-memory applier and
// Debian's bspatch, and reports wall time, CPU time and peak memory of each. bspatch also pays for
// bzip2, so its bzip2 decoding of the same blocks is timed separately. Then an update of a file by
// a small patch (downloaded from a local nginx over TLS, applied and checked) against downloading
// the whole new file with the launcher's downloader.
//
// The machine is shared, so the clients are interleaved in rounds and the figures are medians.
// Every client runs in a process of its own; its CPU time and peak memory are its own (see
// measured_run.h). Run with --help for the options.

#include <bzlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/util/md5.h"
#include "bench/common/machine_load.h"
#include "bench/common/measured_run.h"
#include "bench/common/warm_memory.h"
#include "testing/servers/local_servers.h"
#include "tools/patch-maker/bsdiff_converter.h"
#include "update/download/downloader.h"
#include "update/patch/patch_container.h"
#include "update/patch/patch_format.h"
#include "update/patch/patch_in_memory.h"
#include "update/patch/patch_stream.h"
#include "update/patch/patch_streamed.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

// Memory touched before the clients run, in multiples of the largest file: the old file, the
// outputs of three clients and the in-memory applier's three copies at once, and one to spare.
constexpr int64_t kWarmFactor = 8;

struct Rng {
  uint64_t state;
  uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

bool WriteOldFile(const std::string& path, int64_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  Rng rng{0x9e3779b97f4a7c15ull};
  std::vector<uint64_t> block(1 << 20);
  for (int64_t done = 0; done < size;) {
    for (auto& word : block) word = rng.Next();
    const int64_t count = std::min<int64_t>(size - done, block.size() * 8);
    if (std::fwrite(block.data(), 1, static_cast<size_t>(count), file) !=
        static_cast<size_t>(count)) {
      std::fclose(file);
      return false;
    }
    done += count;
  }
  return std::fclose(file) == 0;
}

void AppendInteger(int64_t value, Bytes* out) {
  unsigned char bytes[8];
  EncodePatchInteger(value, bytes);
  out->insert(out->end(), bytes, bytes + 8);
}

// Segments of `segment` bytes: an add over the old bytes with 1 in `every` of them changed,
// `inserted` new bytes, then `skipped` old bytes skipped. The default is about 2 % changed.
Bytes MakeChange(int64_t old_size, int64_t segment = 1 << 20, int64_t every = 64,
                 int64_t inserted = 4096, int64_t skipped = 2048) {
  const int64_t kSegment = segment;
  const int64_t kInserted = inserted;
  const int64_t kSkipped = skipped;
  Bytes control, diff, extra;
  Rng rng{12345};
  int64_t old_position = 0;
  int64_t new_length = 0;
  diff.reserve(static_cast<size_t>(old_size));
  while (old_position < old_size) {
    const int64_t add = std::min(kSegment - kInserted, old_size - old_position);
    const size_t start = diff.size();
    diff.resize(start + static_cast<size_t>(add), 0);
    for (int64_t i = 0; i < add; i += every) {
      diff[start + static_cast<size_t>(i + static_cast<int64_t>(rng.Next() % every) % (add - i))] =
          static_cast<unsigned char>(rng.Next() | 1);
    }
    for (int64_t i = 0; i < kInserted; ++i) extra.push_back(static_cast<unsigned char>(rng.Next()));
    AppendInteger(add, &control);
    AppendInteger(kInserted, &control);
    AppendInteger(kSkipped, &control);
    old_position += add + kSkipped;
    new_length += add + kInserted;
  }
  return BuildPatch(new_length, control, diff, extra);
}

double TimeBunzip(const Bytes& bsdiff) {
  int64_t lengths[3];
  int64_t value = 0;
  DecodePatchInteger(bsdiff.data() + 8, &value);
  lengths[0] = value;
  DecodePatchInteger(bsdiff.data() + 16, &value);
  lengths[1] = value;
  lengths[2] = static_cast<int64_t>(bsdiff.size()) - 32 - lengths[0] - lengths[1];
  std::vector<char> out(64 << 20);
  const auto start = Clock::now();
  const unsigned char* block = bsdiff.data() + 32;
  for (int64_t length : lengths) {
    bz_stream stream{};
    BZ2_bzDecompressInit(&stream, 0, 0);
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(block));
    stream.avail_in = static_cast<unsigned>(length);
    int status = BZ_OK;
    while (status == BZ_OK) {
      stream.next_out = out.data();
      stream.avail_out = static_cast<unsigned>(out.size());
      status = BZ2_bzDecompress(&stream);
    }
    BZ2_bzDecompressEnd(&stream);
    block += length;
  }
  return Seconds(start);
}

double TimeInflate(const std::string& patch_path) {
  const auto start = Clock::now();
  const int fd = open(patch_path.c_str(), O_RDONLY);
  Bytes patch;
  ReadPatchContainer(fd, &patch);
  close(fd);
  return Seconds(start);
}

// A client's run that starts on a quiet disk, with its previous output gone. The clients that do
// not sync what they write (bspatch, the in-memory applier, the whole-file download) leave it dirty
// in the page cache, and its writeback would otherwise slow the sync of the next client that does.
// The output is removed first because the clients free it at different times: one that truncates
// it on opening writes into the page-cache memory it just freed, one that renames a new file over
// it only at the end needs as much memory again; on a freshly started virtual machine memory the
// guest never touched costs a host fault per page on first use (writing 1 GiB there takes ten
// times as long), so the one would be timed with that cost and the other without.
bench::ChildRun RunOnQuietDisk(const std::vector<std::string>& args, const std::string& output) {
  std::filesystem::remove(output);
  sync();
  return bench::RunMeasured(args);
}

// The streaming applier's checking pass over the container (our decoder), without the apply.
double TimeCheckingPass(const std::string& patch_path) {
  const auto start = Clock::now();
  const int fd = open(patch_path.c_str(), O_RDONLY);
  StreamedPatch patch;
  patch.Open(fd);
  close(fd);
  return Seconds(start);
}

bool SameFiles(const std::string& a, const std::string& b) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa && fb;
  std::vector<char> ba(8 << 20), bb(8 << 20);
  while (same) {
    const size_t na = std::fread(ba.data(), 1, ba.size(), fa);
    const size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
    same = na == nb && std::memcmp(ba.data(), bb.data(), na) == 0;
    if (na == 0) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

struct Figures {
  std::vector<double> seconds, cpu, peaks;
  bool ok = true;
  void Add(const bench::ChildRun& run) {
    ok = ok && run.ok;
    seconds.push_back(run.seconds);
    cpu.push_back(run.cpuSeconds);
    peaks.push_back(run.peakMiB);
  }
  double Seconds() const { return bench::Median(seconds); }
  double Peak() const { return peaks.empty() ? 0 : *std::max_element(peaks.begin(), peaks.end()); }
};

void Report(const char* name, const Figures& f, int64_t new_size) {
  std::printf("  %-26s %7.2f s (%.2f-%.2f) %8.1f MB/s %7.2f CPU-s %8.1f MiB peak%s\n", name,
              f.Seconds(), *std::min_element(f.seconds.begin(), f.seconds.end()),
              *std::max_element(f.seconds.begin(), f.seconds.end()),
              static_cast<double>(new_size) / 1e6 / f.Seconds(), bench::Median(f.cpu), f.Peak(),
              f.ok ? "" : "  FAILED");
}

// Median over the rounds of a's time / b's time in the same round.
double RatioOfRounds(const Figures& a, const Figures& b) {
  std::vector<double> ratios;
  for (size_t i = 0; i < a.seconds.size() && i < b.seconds.size(); ++i) {
    if (b.seconds[i] > 0) ratios.push_back(a.seconds[i] / b.seconds[i]);
  }
  return bench::Median(ratios);
}

std::string Self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

int BenchOne(const std::string& dir, int64_t mib, int rounds) {
  const int64_t old_size = mib << 20;
  const std::string old_path = dir + "/old";
  const std::string patch_path = dir + "/patch";
  const std::string bsdiff_path = dir + "/patch.bsdiff";
  std::printf("%lld MiB old file, about 2 %% changed\n", static_cast<long long>(mib));
  auto start = Clock::now();
  if (!WriteOldFile(old_path, old_size)) return 1;
  int64_t new_size = 0;
  double bunzip_seconds = 0;
  int64_t container_size = 0;
  {
    const Bytes patch = MakeChange(old_size);
    PatchHeader header;
    ParsePatchHeader(patch.data(), static_cast<int64_t>(patch.size()), &header);
    new_size = header.new_length;
    Bytes container, bsdiff;
    std::string error;
    if (!BuildPatchContainer(patch, &container) ||
        !patch_maker::WriteWholeFile(patch_path, container) ||
        !patch_maker::ConvertPatchToBsdiff(patch, &bsdiff, &error) ||
        !patch_maker::WriteWholeFile(bsdiff_path, bsdiff)) {
      std::fprintf(stderr, "cannot prepare the patch files %s\n", error.c_str());
      return 1;
    }
    container_size = static_cast<int64_t>(container.size());
    std::printf(
        "  prepared in %.1f s: patch %.1f MiB decompressed, container %.1f MiB, bsdiff "
        "%.1f MiB\n",
        Seconds(start), patch.size() / 1048576.0, container.size() / 1048576.0,
        bsdiff.size() / 1048576.0);
    bunzip_seconds = TimeBunzip(bsdiff);
  }
  Figures streamed, in_memory, bspatch;
  for (int round = 0; round < rounds; ++round) {
    streamed.Add(RunOnQuietDisk({Self(), "--apply-streamed", old_path, dir + "/new_s", patch_path},
                                dir + "/new_s"));
    in_memory.Add(RunOnQuietDisk(
        {Self(), "--apply-in-memory", old_path, dir + "/new_m", patch_path}, dir + "/new_m"));
    bspatch.Add(RunOnQuietDisk({"bspatch", old_path, dir + "/new_b", bsdiff_path}, dir + "/new_b"));
  }
  Report("streaming applier (+MD5)", streamed, new_size);
  Report("in-memory applier", in_memory, new_size);
  Report("bspatch", bspatch, new_size);
  std::printf(
      "  streaming vs bspatch: %.2fx faster (median of rounds); peak %.1f MiB against a "
      "bound of 64 MiB + the %.1f MiB container\n",
      RatioOfRounds(bspatch, streamed), streamed.Peak(), container_size / 1048576.0);
  std::printf(
      "  zlib inflate of the container: %.2f s; the streaming applier's checking pass: %.2f s; "
      "bzip2 decoding in bspatch: %.2f s (bspatch without it: %.2f s)\n",
      TimeInflate(patch_path), TimeCheckingPass(patch_path), bunzip_seconds,
      bspatch.Seconds() - bunzip_seconds);
  const bool same =
      SameFiles(dir + "/new_s", dir + "/new_b") && SameFiles(dir + "/new_m", dir + "/new_b");
  std::printf("  outputs identical: %s\n", same ? "yes" : "NO");
  fflush(stdout);
  for (const char* name : {"/old", "/patch", "/patch.bsdiff", "/new_s", "/new_m", "/new_b"}) {
    std::filesystem::remove(dir + name);
  }
  return same && streamed.ok && in_memory.ok && bspatch.ok ? 0 : 1;
}

// ---- An update by patch against the whole file, both fetched by the launcher's downloader.

int g_code = -1;
void OnDone(int, int code, const std::string&, const std::string&) { g_code = code; }

// Downloads `rel` from `base` into `local` with the launcher's downloader, MD5 checked.
bool Fetch(const std::string& base, const std::string& ca, const std::string& rel,
           const std::string& local, const std::string& md5, int64_t size) {
  DownloaderConfig config;
  config.caFile = ca;
  config.saveDir = local + ".save";
  Downloader d;
  d.Init(config, nullptr);
  d.SetResourceServers({base});
  d.UseResourceServers();
  d.DownloadFile(rel, local, md5, size, OnDone, nullptr, 0);
  while (g_code == -1) {
    const auto tick = Clock::now();
    d.Poll();
    std::this_thread::sleep_until(tick + std::chrono::milliseconds(2));
  }
  d.Shutdown();
  return g_code == 0;
}

// argv: --update-patch BASE CA PATCH_REL PATCH_MD5 PATCH_SIZE OLD NEW NEW_MD5 DIR NEW_SIZE
int UpdateByPatch(char** argv) {
  const std::string local = std::string(argv[10]) + "/patch.dl";
  if (!Fetch(argv[2], argv[3], argv[4], local, argv[5], std::atoll(argv[6]))) return 1;
  int last_error = 0;
  // The check the launcher makes, on the digest taken while writing (no second read), before the
  // file is put in place.
  const PatchedFileCheck expected{argv[9], std::atoll(argv[11])};
  return ApplyPatchFileA(argv[7], argv[8], local, &last_error, nullptr, &expected) == 0 ? 0 : 1;
}

// argv: --update-whole BASE CA NEW_REL NEW_MD5 NEW_SIZE LOCAL
int UpdateWhole(char** argv) {
  return Fetch(argv[2], argv[3], argv[4], argv[7], argv[5], std::atoll(argv[6])) ? 0 : 1;
}

int BenchUpdate(const std::string& dir, int64_t mib, int rounds) {
  const int64_t old_size = mib << 20;
  const std::string root = dir + "/root";
  std::filesystem::create_directories(root);
  const std::string old_path = dir + "/old";
  if (!WriteOldFile(old_path, old_size)) return 1;
  // A small change: a few bytes in every 16 MiB and 4 KiB inserted there.
  const Bytes patch = MakeChange(old_size, 16 << 20, 1 << 20, 4096, 0);
  Bytes container;
  if (!BuildPatchContainer(patch, &container) ||
      !patch_maker::WriteWholeFile(root + "/update.patch", container)) {
    return 1;
  }
  int last_error = 0;
  std::string new_md5, patch_md5;
  if (ApplyPatchFileA(old_path, root + "/new.bin", root + "/update.patch", &last_error, &new_md5) !=
      0) {
    return 1;
  }
  patch_md5 = Md5Hex(std::string(container.begin(), container.end()));
  const int64_t new_size = static_cast<int64_t>(std::filesystem::file_size(root + "/new.bin"));
  std::printf(
      "update of a %lld MiB file: by a %.2f MiB patch against the whole file "
      "(loopback nginx, TLS)\n",
      static_cast<long long>(mib), container.size() / 1048576.0);
  testing_support::LocalServers servers;
  testing_support::LocalServers::Options options;
  options.nginxRoots = {root};
  options.workDir = dir + "/servers";
  if (!servers.Start(options)) {
    std::fprintf(stderr, "servers: %s\n", servers.error().c_str());
    return 1;
  }
  const std::string base = servers.nginx()[0].url;
  const std::string ca = servers.caFile();
  Figures by_patch, whole;
  for (int round = 0; round < rounds; ++round) {
    std::filesystem::remove(dir + "/patch.dl");
    std::filesystem::remove_all(dir + "/patch.dl.save");
    by_patch.Add(RunOnQuietDisk({Self(), "--update-patch", base, ca, "update.patch", patch_md5,
                                 std::to_string(container.size()), old_path, dir + "/new_p",
                                 new_md5, dir, std::to_string(new_size)},
                                dir + "/new_p"));
    std::filesystem::remove_all(dir + "/new_w.save");
    whole.Add(RunOnQuietDisk({Self(), "--update-whole", base, ca, "new.bin", new_md5,
                              std::to_string(new_size), dir + "/new_w"},
                             dir + "/new_w"));
  }
  Report("by patch (fetch+apply+MD5)", by_patch, new_size);
  Report("whole file (fetch+MD5)", whole, new_size);
  std::printf("  by patch / whole file: %.2fx the time (median of rounds)\n",
              RatioOfRounds(by_patch, whole));
  // Both updates hash every byte of the new file, and an MD5 is serial: one core's MD5 of it is
  // the floor under each, whatever else overlaps.
  std::vector<double> md5_seconds;
  for (int round = 0; round < rounds; ++round) {
    const auto md5_start = Clock::now();
    std::string digest;
    int64_t hashed = 0;
    if (FileMd5(root + "/new.bin", digest, hashed)) md5_seconds.push_back(Seconds(md5_start));
  }
  if (!md5_seconds.empty()) {
    const double floor = bench::Median(md5_seconds);
    std::printf(
        "  floor: one core's MD5 of the new file from the page cache %.2f s (%.1f MB/s); by patch "
        "%.2fx it, whole file %.2fx it\n",
        floor, static_cast<double>(new_size) / 1e6 / floor, by_patch.Seconds() / floor,
        whole.Seconds() / floor);
  }
  fflush(stdout);
  std::filesystem::remove_all(root);
  for (const char* name : {"/old", "/new_p", "/new_w", "/patch.dl"}) {
    std::filesystem::remove(dir + name);
  }
  return by_patch.ok && whole.ok ? 0 : 1;
}

void PrintUsage() {
  std::printf(
      "qm_patch_bench: the launcher's patch appliers against bspatch, and an update by patch\n"
      "against the whole file, clients interleaved in rounds.\n\n"
      "  --dir DIR      where the files go (default: the temp folder)\n"
      "  --rounds N     rounds of every client (default 3); figures are medians\n"
      "  --update MIB   size of the file updated by patch or whole (default 1024; 0 skips)\n"
      "  --smoke        tiny sizes and one round, seconds long (the ctest smoke run)\n"
      "  --help         this text\n"
      "  SIZE_MIB ...   old-file sizes of the applier comparison (default: 256 1024)\n");
}

}  // namespace

int main(int argc, char** argv) {
  int helper_exit = 0;
  if (bench::RunMeasureHelperIfAsked(argc, argv, &helper_exit)) return helper_exit;
  if (argc == 5 && std::strcmp(argv[1], "--apply-streamed") == 0) {
    int last_error = 0;
    std::string md5;
    return ApplyPatchFileA(argv[2], argv[3], argv[4], &last_error, &md5) == 0 ? 0 : 1;
  }
  if (argc == 5 && std::strcmp(argv[1], "--apply-in-memory") == 0) {
    return ApplyPatchInMemoryA(argv[2], argv[3], argv[4]) == 0 ? 0 : 1;
  }
  if (argc == 12 && std::strcmp(argv[1], "--update-patch") == 0) return UpdateByPatch(argv);
  if (argc == 8 && std::strcmp(argv[1], "--update-whole") == 0) return UpdateWhole(argv);
  const bench_common::LoadAverageReport load;
  std::string dir = std::filesystem::temp_directory_path().string();
  std::vector<int64_t> sizes;
  int rounds = 3;
  int64_t update_mib = 1024;
  bool smoke = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintUsage();
      return 0;
    } else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--update") == 0 && i + 1 < argc) {
      update_mib = std::atoll(argv[++i]);
    } else if (std::strcmp(argv[i], "--smoke") == 0) {
      smoke = true;
    } else if (std::atoll(argv[i]) > 0) {
      sizes.push_back(std::atoll(argv[i]));
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      PrintUsage();
      return 2;
    }
  }
  if (smoke) {
    rounds = 1;
    sizes = {2};
    update_mib = 4;
  }
  if (sizes.empty()) sizes = {256, 1024};
  std::filesystem::create_directories(dir);
  std::string work = dir + "/qm_patch_bench.XXXXXX";
  if (!mkdtemp(work.data())) {
    std::fprintf(stderr, "cannot create a folder in %s\n", dir.c_str());
    return 1;
  }
  const int64_t largest_mib = std::max(*std::max_element(sizes.begin(), sizes.end()), update_mib);
  const bench::WarmedMemory warmed = bench::WarmFreeMemory((largest_mib << 20) * kWarmFactor);
  std::printf(
      "a process that does nothing peaks at %.1f MiB; %d round%s; %.1f GiB of memory "
      "touched first, in %.1f s\n",
      bench::MeasureFloor().peakMiB, rounds, rounds == 1 ? "" : "s", warmed.bytes / 1073741824.0,
      warmed.seconds);
  int status = 0;
  for (int64_t mib : sizes) status |= BenchOne(work, mib, rounds);
  if (update_mib > 0) status |= BenchUpdate(work, update_mib, rounds);
  std::filesystem::remove_all(work);
  return status;
}
