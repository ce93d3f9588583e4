// Applies one synthetic change (about 2 % of the bytes: scattered edits, insertions and
// deletions, shaped like bsdiff output) with the streaming applier, the in-memory applier and
// Debian's bspatch, and reports wall time and peak memory of each. Every applier runs in a
// process of its own so its peak resident size is its own. bspatch also pays for bzip2, so its
// bzip2 decoding of the same blocks is timed separately.
//
//   qm_patch_bench [--dir DIR] [SIZE_MIB ...]      (default sizes: 100 1024)
//
// Times include starting the processes; the machine should be otherwise idle.

#include <bzlib.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/patch-maker/bsdiff_converter.h"
#include "update/patch/patch_container.h"
#include "update/patch/patch_format.h"
#include "update/patch/patch_in_memory.h"
#include "update/patch/patch_streamed.h"

extern char** environ;

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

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

// Segments of 1 MiB: an add over the old bytes with 1 in 64 of them changed, 4 KiB of new bytes,
// then 2 KiB of old bytes skipped.
Bytes MakeChange(int64_t old_size) {
  constexpr int64_t kSegment = 1 << 20;
  constexpr int64_t kInserted = 4096;
  constexpr int64_t kSkipped = 2048;
  Bytes control, diff, extra;
  Rng rng{12345};
  int64_t old_position = 0;
  int64_t new_length = 0;
  diff.reserve(static_cast<size_t>(old_size));
  while (old_position < old_size) {
    const int64_t add = std::min(kSegment - kInserted, old_size - old_position);
    const size_t start = diff.size();
    diff.resize(start + static_cast<size_t>(add), 0);
    for (int64_t i = 0; i < add; i += 64) {
      diff[start + static_cast<size_t>(i + static_cast<int64_t>(rng.Next() % 64) % (add - i))] =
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

struct RunResult {
  bool ok = false;
  double seconds = 0;
  long peak_kib = 0;
};

// Runs a program, waits for it and returns its exit code; *peak_kib receives its peak
// resident size.
int SpawnAndWait(std::vector<std::string> args, long* peak_kib) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  *peak_kib = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Linux carries a process's peak resident size across exec, so a program started directly from
// this (large) process would report this process's peak. It is started from a small helper
// process instead ("--measure"), which writes the program's own peak to a file.
RunResult Measure(const std::string& self, const std::string& peak_file,
                  std::vector<std::string> args) {
  args.insert(args.begin(), {self, "--measure", peak_file});
  RunResult result;
  long ignored = 0;
  const auto start = Clock::now();
  result.ok = SpawnAndWait(args, &ignored) == 0;
  result.seconds = Seconds(start);
  if (FILE* file = std::fopen(peak_file.c_str(), "r")) {
    if (std::fscanf(file, "%ld", &result.peak_kib) != 1) result.peak_kib = 0;
    std::fclose(file);
  }
  return result;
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

void Report(const char* name, const RunResult& run, int64_t new_size) {
  std::printf("  %-22s %8.2f s %9.1f MB/s %9.1f MiB peak%s\n", name, run.seconds,
              static_cast<double>(new_size) / 1e6 / run.seconds, run.peak_kib / 1024.0,
              run.ok ? "" : "  FAILED");
}

int BenchOne(const std::string& self, const std::string& dir, int64_t mib) {
  const int64_t old_size = mib << 20;
  const std::string old_path = dir + "/old";
  const std::string patch_path = dir + "/patch";
  const std::string bsdiff_path = dir + "/patch.bsdiff";
  std::printf("%lld MiB old file, about 2 %% changed\n", static_cast<long long>(mib));
  auto start = Clock::now();
  if (!WriteOldFile(old_path, old_size)) return 1;
  int64_t new_size = 0;
  double bunzip_seconds = 0;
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
    std::printf(
        "  prepared in %.1f s: patch %.1f MiB decompressed, container %.1f MiB, bsdiff "
        "%.1f MiB\n",
        Seconds(start), patch.size() / 1048576.0, container.size() / 1048576.0,
        bsdiff.size() / 1048576.0);
    bunzip_seconds = TimeBunzip(bsdiff);
  }
  const std::string peak = dir + "/peak";
  const RunResult streamed =
      Measure(self, peak, {self, "--apply-streamed", old_path, dir + "/new_s", patch_path});
  const RunResult in_memory =
      Measure(self, peak, {self, "--apply-in-memory", old_path, dir + "/new_m", patch_path});
  const RunResult bspatch =
      Measure(self, peak, {"/usr/bin/bspatch", old_path, dir + "/new_b", bsdiff_path});
  Report("streaming applier", streamed, new_size);
  Report("in-memory applier", in_memory, new_size);
  Report("bspatch", bspatch, new_size);
  std::printf(
      "  zlib inflate of the container: %.2f s; bzip2 decoding in bspatch: %.2f s "
      "(bspatch without it: %.2f s)\n",
      TimeInflate(patch_path), bunzip_seconds, bspatch.seconds - bunzip_seconds);
  const bool same =
      SameFiles(dir + "/new_s", dir + "/new_b") && SameFiles(dir + "/new_m", dir + "/new_b");
  std::printf("  outputs identical: %s\n", same ? "yes" : "NO");
  for (const char* name :
       {"/peak", "/old", "/patch", "/patch.bsdiff", "/new_s", "/new_m", "/new_b"}) {
    std::filesystem::remove(dir + name);
  }
  return same && streamed.ok && in_memory.ok && bspatch.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--measure") == 0) {
    long peak_kib = 0;
    const int status = SpawnAndWait(std::vector<std::string>(argv + 3, argv + argc), &peak_kib);
    if (FILE* file = std::fopen(argv[2], "w")) {
      std::fprintf(file, "%ld\n", peak_kib);
      std::fclose(file);
    }
    return status;
  }
  if (argc == 5 && std::strcmp(argv[1], "--apply-streamed") == 0) {
    int last_error = 0;
    return ApplyPatchFileA(argv[2], argv[3], argv[4], &last_error) == 0 ? 0 : 1;
  }
  if (argc == 5 && std::strcmp(argv[1], "--apply-in-memory") == 0) {
    return ApplyPatchInMemoryA(argv[2], argv[3], argv[4]) == 0 ? 0 : 1;
  }
  std::string dir = std::filesystem::temp_directory_path().string();
  std::vector<int64_t> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else {
      sizes.push_back(std::atoll(argv[i]));
    }
  }
  if (sizes.empty()) sizes = {100, 1024};
  std::string work = dir + "/qm_patch_bench.XXXXXX";
  if (!mkdtemp(work.data())) {
    std::fprintf(stderr, "cannot create a folder in %s\n", dir.c_str());
    return 1;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  int status = 0;
  for (int64_t mib : sizes) status |= BenchOne(self, work, mib);
  std::filesystem::remove_all(work);
  return status;
}
