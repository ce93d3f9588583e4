// A bounded mutation run: random damage to valid patches and containers must either apply or
// fail cleanly, never crash or touch foreign memory (run under ASan/UBSan). Both cores follow
// the same rules, so they must also agree on every mutant.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "Launcher/util/md5.h"
#include "testing/temp_dir.h"
#include "update/patch/patch_container.h"
#include "update/patch/patch_in_memory.h"
#include "update/patch/patch_stream.h"
#include "update/patch/patch_streamed.h"
#include "update/patch/tests/patch_test_util.h"

namespace {

using patch_test::Bytes;

constexpr int kIterations = 3000;

// Sends standard output (the in-memory applier's messages) to /dev/null for one scope.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    close(null_fd);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

Bytes Mutate(const Bytes& original, std::mt19937* random) {
  Bytes patch = original;
  std::uniform_int_distribution<int> kind(0, 4);
  const int mutations = 1 + static_cast<int>((*random)() % 4);
  for (int m = 0; m < mutations && !patch.empty(); ++m) {
    const size_t at = (*random)() % patch.size();
    switch (kind(*random)) {
      case 0:
        patch[at] = static_cast<unsigned char>((*random)());
        break;
      case 1:
        patch[at] ^= static_cast<unsigned char>(1u << ((*random)() % 8));
        break;
      case 2: {  // an interesting value in a whole 8-byte field
        const int64_t values[] = {0, 1, -1, 7, 24, INT32_MAX, -INT32_MAX, INT32_MAX - 32};
        const size_t field = (at / 8) * 8;
        if (field + 8 <= patch.size()) {
          EncodePatchInteger(values[(*random)() % 8], patch.data() + field);
        }
        break;
      }
      case 3:
        patch.resize(at);
        break;
      default:
        patch.insert(patch.begin() + static_cast<std::ptrdiff_t>(at), (*random)() % 16, 0x41);
        break;
    }
  }
  return patch;
}

TEST(PatchMutationTest, MutatedPatchesApplyOrFailCleanly) {
  testing_support::ScopedTempDir dir;
  const Bytes old_bytes = patch_test::PatternBytes(64, 5);
  ASSERT_TRUE(patch_test::WriteBytes(dir.path() / "old", old_bytes));
  const Bytes original =
      patch_test::MakePatch(40, {{8, 4, 3}, {10, 0, -12}, {6, 2, 40}, {5, 5, 0}},
                            patch_test::PatternBytes(29, 9), patch_test::PatternBytes(11, 13));

  PatchOldFile old;
  old.fd = open((dir.path() / "old").c_str(), O_RDONLY);
  old.length = static_cast<int64_t>(old_bytes.size());
  ASSERT_GE(old.fd, 0);
  const auto new_path = dir.path() / "new";

  std::mt19937 random(20261212);
  int applied = 0;
  QuietStdout quiet;
  for (int i = 0; i < kIterations; ++i) {
    const Bytes patch = Mutate(original, &random);
    PatchHeader header;
    const bool parsed = ParsePatchHeader(patch.data(), static_cast<int64_t>(patch.size()), &header);
    const int64_t new_length = parsed ? header.new_length : 40;

    const int new_fd = open(new_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(new_fd, 0);
    int detail = 0;
    const int streamed = ApplyPatchStreamed(old, new_fd, new_length, patch.data(),
                                            static_cast<int64_t>(patch.size()), &detail);
    close(new_fd);
    ASSERT_TRUE(streamed == kPatchApplied || (streamed < 0 && streamed >= kPatchStepFailed)) << i;
    ASSERT_TRUE(streamed == kPatchStepFailed ? detail < 0 : detail == 0) << i;

    if (new_length > 1 << 16) {
      ASSERT_NE(streamed, kPatchApplied) << i;  // a short patch cannot fill 64 KiB
      continue;
    }
    std::unique_ptr<unsigned char[]> new_data(new unsigned char[new_length + 1]);
    const int in_memory =
        ApplyPatchInMemory(old_bytes.data(), old.length, new_data.get(), new_length, patch.data(),
                           static_cast<int64_t>(patch.size()));
    ASSERT_EQ(in_memory == 0, streamed == kPatchApplied) << i;
    if (in_memory == 0) {
      ++applied;
      const Bytes written = patch_test::ReadBytes(new_path);
      ASSERT_EQ(written, Bytes(new_data.get(), new_data.get() + new_length)) << i;
    }
  }
  close(old.fd);
  // Some mutants (changed diff or extra bytes, changed steps) stay valid patches.
  EXPECT_GT(applied, 0);
}

TEST(PatchMutationTest, MutatedContainersReadOrFailCleanly) {
  testing_support::ScopedTempDir dir;
  Bytes original;
  ASSERT_TRUE(BuildPatchContainer(patch_test::PatternBytes(3000, 21), &original));
  std::mt19937 random(1212);
  const auto path = dir.path() / "container";
  for (int i = 0; i < kIterations; ++i) {
    const Bytes container = Mutate(original, &random);
    ASSERT_TRUE(patch_test::WriteBytes(path, container));
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    Bytes patch;
    const int result = ReadPatchContainer(fd, &patch);
    close(fd);
    ASSERT_TRUE(result == kContainerDone || (result < 0 && result >= kContainerInflateFailed)) << i;
    if (result == kContainerDone) {
      const uint32_t declared =
          static_cast<uint32_t>(container[0]) | (static_cast<uint32_t>(container[1]) << 8) |
          (static_cast<uint32_t>(container[2]) << 16) | (static_cast<uint32_t>(container[3]) << 24);
      ASSERT_EQ(patch.size(), declared) << i;
    } else {
      ASSERT_TRUE(patch.empty()) << i;
    }
    // The block-by-block reader refuses exactly what the whole-buffer reader refuses.
    const int streamed_fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(streamed_fd, 0);
    StreamedPatch streamed;
    ASSERT_EQ(streamed.Open(streamed_fd), result) << i;
    close(streamed_fd);
    if (result == kContainerDone) {
      ASSERT_EQ(streamed.length(), static_cast<int64_t>(patch.size())) << i;
    }
  }
}

// On paths the container is inflated block by block as the triples consume it (the diff block
// kept from the checking pass, or inflated again when it does not fit its budget); every mutant
// must give the result, detail code and bytes of inflating it whole and applying that.
class PatchMutationAgreementTest : public ::testing::TestWithParam<int64_t> {
 protected:
  void SetUp() override { StreamedPatch::SetDiffBudgetForTesting(GetParam()); }
  void TearDown() override { StreamedPatch::SetDiffBudgetForTesting(kDiffStoreBudget); }
  // The block inflated again is the older path and shares everything else: a third of the
  // mutants keep the suite's time down.
  int Iterations() const { return GetParam() == 0 ? kIterations / 3 : kIterations; }
};

INSTANTIATE_TEST_SUITE_P(DiffKeptOrInflatedAgain, PatchMutationAgreementTest,
                         ::testing::Values(kDiffStoreBudget, int64_t{0}),
                         [](const ::testing::TestParamInfo<int64_t>& info) {
                           return std::string(info.param == 0 ? "InflatedAgain" : "Kept");
                         });

TEST_P(PatchMutationAgreementTest, InflatingAsConsumedAgreesWithInflatingWhole) {
  testing_support::ScopedTempDir dir;
  const Bytes old_bytes = patch_test::PatternBytes(64, 5);
  ASSERT_TRUE(patch_test::WriteBytes(dir.path() / "old", old_bytes));
  const Bytes original =
      patch_test::MakePatch(40, {{8, 4, 3}, {10, 0, -12}, {6, 2, 40}, {5, 5, 0}},
                            patch_test::PatternBytes(29, 9), patch_test::PatternBytes(11, 13));
  Bytes original_container;
  ASSERT_TRUE(BuildPatchContainer(original, &original_container));
  PatchOldFile old;
  old.fd = open((dir.path() / "old").c_str(), O_RDONLY);
  old.length = static_cast<int64_t>(old_bytes.size());
  ASSERT_GE(old.fd, 0);
  const auto patch_path = dir.path() / "patch";
  const auto whole_path = dir.path() / "whole";
  const auto streamed_path = dir.path() / "streamed";
  std::mt19937 random(121226);
  int applied = 0;
  for (int i = 0; i < Iterations(); ++i) {
    // Half the mutants damage the patch inside a sound container, half the container itself.
    Bytes container;
    if (i % 2 == 0) {
      if (!BuildPatchContainer(Mutate(original, &random), &container)) continue;
    } else {
      container = Mutate(original_container, &random);
    }
    ASSERT_TRUE(patch_test::WriteBytes(patch_path, container));

    // Inflated whole, then applied: what ApplyPatchFile did before it streamed.
    const int patch_fd = open(patch_path.c_str(), O_RDONLY);
    ASSERT_GE(patch_fd, 0);
    Bytes patch;
    const int read = ReadPatchContainer(patch_fd, &patch);
    close(patch_fd);
    int whole = kPatchFileUnreadable, whole_detail = 0;
    PatchHeader header;
    if (read > 0) {
      whole = kPatchHeaderInvalid;
      if (ParsePatchHeader(patch.data(), static_cast<int64_t>(patch.size()), &header)) {
        const int new_fd = open(whole_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(new_fd, 0);
        whole = ApplyPatchStreamed(old, new_fd, header.new_length, patch.data(),
                                   static_cast<int64_t>(patch.size()), &whole_detail);
        close(new_fd);
      }
    }

    int streamed_detail = 0;
    std::string md5;
    const int streamed =
        ApplyPatchFile(dir.path() / "old", streamed_path, patch_path, &streamed_detail, &md5);
    ASSERT_EQ(streamed, whole) << i;
    ASSERT_EQ(streamed_detail, whole_detail) << i;
    if (whole == kPatchApplied) {
      ++applied;
      const Bytes written = patch_test::ReadBytes(streamed_path);
      ASSERT_EQ(written, patch_test::ReadBytes(whole_path)) << i;
      ASSERT_EQ(md5, Md5Hex(std::string(written.begin(), written.end()))) << i;
    }
  }
  close(old.fd);
  EXPECT_GT(applied, 0);
}

}  // namespace
