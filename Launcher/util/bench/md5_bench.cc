// FileMd5 against md5sum and openssl on the same cached file, in one run.
// Usage: qm_md5_bench [file]   (without a file, a 1 GiB file is made in the temp folder)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Launcher/util/file_util.h"
#include "Launcher/util/md5.h"
#include "testing/bench_help.h"

namespace {

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of three runs of a shell-free command line given as one string, output discarded.
double TimeCommand(const std::string& command) {
  // The command goes through std::system, so each time includes starting the shell and the tool. A
  // non-zero status ends the runs with -1, which callers must tell apart from a real time.
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (std::system((command + " > /dev/null").c_str()) != 0) return -1;
    best = std::min(best, Seconds(start));
  }
  return best;
}

}  // namespace

const char kUsage[] =
    "Usage: qm_md5_bench [FILE]\n"
    "Hashes FILE (without one, a 1 GiB file made in $TMPDIR and removed afterwards) with\n"
    "FileMd5, md5sum and openssl, best of three each, and prints the ratio to the faster tool.\n";

int main(int argc, char** argv) {
  if (const int done = testing_support::HandleHelp(argc, argv, kUsage); done >= 0) return done;
  std::string path;
  bool made = false;
  if (argc > 1) {
    path = argv[1];
  } else {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qm_md5_bench.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    std::vector<char> block(1 << 20);
    for (int i = 0; i < 1024; ++i) {
      // Touches one byte in every 4096. Since j is a multiple of 4096, the stored byte depends on
      // i alone, and 1024 blocks of 1 MiB make the 1 GiB file.
      for (size_t j = 0; j < block.size(); j += 4096) block[j] = static_cast<char>(i + j);
      std::fwrite(block.data(), 1, block.size(), f);
    }
    std::fclose(f);
    made = true;
  }
  std::string hex;
  int64_t size = 0;
  // The result is ignored here because an unreadable file ends the program in the timed loop
  // below.
  FileMd5(path, hex, size);  // warm the page cache

  double ours = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (!FileMd5(path, hex, size)) return 1;
    ours = std::min(ours, Seconds(start));
  }
  double md5sum = TimeCommand("md5sum '" + path + "'");
  double openssl = TimeCommand("openssl dgst -md5 '" + path + "'");
  double fastest = md5sum;
  // A tool that failed has a negative time and must not win: md5sum at -1 and openssl at 1.5 s
  // give 1.5. If both failed, fastest stays negative and the ratio becomes 0.
  if (openssl > 0 && (fastest < 0 || openssl < fastest)) fastest = openssl;

  double mb = static_cast<double>(size) / 1e6;
  std::printf("file %s, %lld bytes, md5 %s\n", path.c_str(), static_cast<long long>(size),
              hex.c_str());
  std::printf("FileMd5      %.3f s  %.0f MB/s\n", ours, mb / ours);
  std::printf("md5sum       %.3f s  %.0f MB/s\n", md5sum, mb / md5sum);
  std::printf("openssl dgst %.3f s  %.0f MB/s\n", openssl, mb / openssl);
  // Above 1 means FileMd5 was quicker: 1.8 s for the best tool against 2.0 s here gives 0.90,
  // below the goal. The verdict is only printed and does not change the exit status.
  double ratio = fastest > 0 ? fastest / ours : 0;
  std::printf("ratio to the faster tool: %.3f (goal >= 0.95) %s\n", ratio,
              ratio >= 0.95 ? "ok" : "BELOW GOAL");
  // Only the generated file is removed; one named on the command line stays.
  if (made) unlink(path.c_str());

  // Many small messages, as a download of small files verifies them: one by one against side by
  // side in vector lanes.
  constexpr size_t kMessages = 16384;
  constexpr size_t kMessageBytes = 16 << 10;
  // 16384 messages of 16 KiB share one 256 MiB buffer.
  std::vector<char> bytes(kMessages * kMessageBytes);
  // The multiplication comes before the shift, so each byte is taken from bits 13 to 20 of the
  // product. The contents are the same on every run.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 13);
  std::vector<Md5Input> inputs;
  // The inputs point into bytes, which must therefore keep its size and outlive both timed passes.
  for (size_t i = 0; i < kMessages; ++i)
    inputs.push_back({&bytes[i * kMessageBytes], kMessageBytes});
  std::vector<std::string> one(kMessages), many(kMessages);
  double oneByOne = 1e9, sideBySide = 1e9;
  for (int round = 0; round < 3; ++round) {
    auto start = std::chrono::steady_clock::now();
    // Each message gets a fresh Md5, so no state carries over from the one before.
    for (size_t i = 0; i < kMessages; ++i) {
      Md5 md5;
      md5.Update(inputs[i].data, inputs[i].size);
      md5.Finalize();
      one[i] = md5.HexDigest();
    }
    oneByOne = std::min(oneByOne, Seconds(start));
    start = std::chrono::steady_clock::now();
    // Digest i must land in many[i], in the order of the inputs, for the comparison with one to
    // hold.
    Md5HexMany(inputs.data(), inputs.size(), many.data());
    sideBySide = std::min(sideBySide, Seconds(start));
  }
  const double total = static_cast<double>(bytes.size()) / 1e6;
  // Differing digests are reported in the text only; the program still returns 0.
  std::printf("%zu messages of %zu KiB: one by one %.0f MB/s, side by side %.0f MB/s (%.2fx)%s\n",
              kMessages, kMessageBytes >> 10, total / oneByOne, total / sideBySide,
              oneByOne / sideBySide, one == many ? "" : "  DIGESTS DIFFER");
  return 0;
}
