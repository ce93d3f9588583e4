// The skin fuzz target's entry over the seeds kept beside it (ui/core/fuzz/seeds/), in the
// suite's own trees: every seed builds and paints, and under AddressSanitizer LeakSanitizer looks
// after each one, so a control that a build leaves to nobody fails here and names its seed, not
// only in a fuzzing tree.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QM_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_LEAK_CHECKS 1
#endif
#endif

#ifdef QM_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

class SkinFuzzReplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    start_ = fs::current_path();
    // The target makes its working folder below $TMPDIR: the suite's temporary folder.
    if (const char* tmp = std::getenv("QM_TEST_TMP"); tmp && *tmp) {
      fs::create_directories(tmp);
      setenv("TMPDIR", tmp, 1);
    }
    LLVMFuzzerInitialize(nullptr, nullptr);
    folder_ = fs::current_path();
  }
  static void TearDownTestSuite() {
    fs::current_path(start_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  static inline fs::path start_;
  static inline fs::path folder_;
};

std::vector<fs::path> Seeds() {
  std::vector<fs::path> seeds;
  for (const auto& entry : fs::directory_iterator(QM_SOURCE_DIR "/ui/core/fuzz/seeds")) {
    if (entry.is_regular_file()) seeds.push_back(entry.path());
  }
  std::sort(seeds.begin(), seeds.end());
  return seeds;
}

TEST_F(SkinFuzzReplayTest, EverySeedBuildsAndLeavesNothingToNobody) {
  const std::vector<fs::path> seeds = Seeds();
  ASSERT_GE(seeds.size(), 5u);
  for (const fs::path& seed : seeds) {
    SCOPED_TRACE(seed.filename().string());
    std::ifstream in(seed, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              0);
#ifdef QM_LEAK_CHECKS
    // Reports what leaked (allocation stacks) on stderr; nonzero when anything did.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
  }
}

}  // namespace
