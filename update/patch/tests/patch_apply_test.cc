// Valid patches through both appliers on paths, cancellation, and failures around the files.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "Launcher/util/exit_requested_flag.h"
#include "Launcher/util/md5.h"
#include "testing/temp_dir.h"
#include "update/patch/patch_in_memory.h"
#include "update/patch/patch_stream.h"
#include "update/patch/patch_streamed.h"
#include "update/patch/sequential_file_writer.h"
#include "update/patch/tests/patch_test_util.h"

namespace {

using patch_test::Bytes;
using patch_test::Text;
using patch_test::Triple;

enum class Applier { kStreamed, kInMemory };

const char* ApplierName(Applier applier) {
  return applier == Applier::kStreamed ? "Streamed" : "InMemory";
}
// Test lists (and so CTest) show a parameter as printed here.
void PrintTo(const Applier& applier, std::ostream* out) { *out << ApplierName(applier); }

struct Outcome {
  int result = 0;
  int last_error = 12345;
  bool new_exists = false;
  Bytes new_bytes;
};

class PatchApplyTest : public ::testing::TestWithParam<Applier> {
 protected:
  std::filesystem::path Path(const char* name) const { return dir_.path() / name; }

  Outcome Run(const std::filesystem::path& old_path, const std::filesystem::path& patch_path,
              const std::filesystem::path& new_path) {
    Outcome outcome;
    if (GetParam() == Applier::kStreamed) {
      outcome.result = ApplyPatchFile(old_path, new_path, patch_path, &outcome.last_error);
    } else {
      outcome.result = ApplyPatchInMemory(old_path, new_path, patch_path);
    }
    outcome.new_exists = std::filesystem::exists(new_path);
    if (std::filesystem::is_regular_file(new_path))
      outcome.new_bytes = patch_test::ReadBytes(new_path);
    return outcome;
  }

  Outcome Apply(const Bytes& old_bytes, const Bytes& patch) {
    EXPECT_TRUE(patch_test::WriteBytes(Path("old"), old_bytes));
    EXPECT_TRUE(patch_test::WriteContainer(Path("patch"), patch));
    return Run(Path("old"), Path("patch"), Path("new"));
  }

  testing_support::ScopedTempDir dir_;
};

struct ValidCase {
  const char* name;
  Bytes old_bytes;
  int64_t new_length;
  std::vector<Triple> triples;
  Bytes diff;
  Bytes extra;
  Bytes expected;
};

TEST_P(PatchApplyTest, ValidPatchesGiveExactlyTheNewFile) {
  const Bytes old8 = Text("ABCDEFGH");
  const std::vector<ValidCase> cases = {
      {"empty new file", Text("hello"), 0, {}, {}, {}, {}},
      {"copy only from empty old", {}, 5, {{0, 5, 0}}, {}, Text("world"), Text("world")},
      {"add over old", Text("abcdef"), 6, {{6, 0, 0}}, Bytes(6, 1), {}, Text("bcdefg")},
      {"old shorter than add",
       Text("ab"),
       5,
       {{5, 0, 0}},
       {1, 1, 10, 20, 30},
       {},
       {'b', 'c', 10, 20, 30}},
      {"negative old position",
       old8,
       6,
       {{2, 1, -5}, {3, 0, 0}},
       {0, 0, 7, 8, 9},
       Text("x"),
       {'A', 'B', 'x', 7, 8, 9}},
      {"steps skip old bytes",
       Text("0123456789"),
       8,
       {{3, 2, 4}, {3, 0, 0}},
       Bytes(6, 0),
       Text("ab"),
       Text("012ab789")},
      // Steps that would wrap a 32-bit old position back into the file: the old position is far
      // before the file, so the diff bytes stand alone.
      {"huge negative steps",
       old8,
       3,
       {{1, 0, -INT32_MAX}, {1, 0, -INT32_MAX}, {1, 0, 0}},
       {1, 2, 3},
       {},
       {'B', 2, 3}},
      {"unused control triples after the end",
       old8,
       2,
       {{2, 0, 0}, {5, 5, 5}},
       {0, 0},
       {},
       Text("AB")},
  };
  for (const auto& c : cases) {
    const Outcome outcome =
        Apply(c.old_bytes, patch_test::MakePatch(c.new_length, c.triples, c.diff, c.extra));
    EXPECT_EQ(outcome.result, 0) << c.name;
    if (GetParam() == Applier::kStreamed) {
      EXPECT_EQ(outcome.last_error, 0) << c.name;
    }
    EXPECT_EQ(outcome.new_bytes, c.expected) << c.name;
  }
}

// Adds of a whole number of 50 MiB slices and with a remainder, both followed by a copy.
TEST_P(PatchApplyTest, AddsLongerThanOneSlice) {
  for (int64_t add : {kPatchChunkSize, kPatchChunkSize + 3}) {
    Bytes old_bytes = patch_test::PatternBytes(static_cast<size_t>(kPatchChunkSize + 1), 11);
    Bytes diff(static_cast<size_t>(add), 0);
    diff[0] = 1;
    diff[static_cast<size_t>(kPatchChunkSize - 1)] = 2;
    diff.back() = 3;
    const Bytes extra = Text("tail");
    Bytes expected(static_cast<size_t>(add));
    for (size_t i = 0; i < expected.size(); ++i) {
      const unsigned char old_byte = i < old_bytes.size() ? old_bytes[i] : 0;
      expected[i] = static_cast<unsigned char>(old_byte + diff[i]);
    }
    expected.insert(expected.end(), extra.begin(), extra.end());
    const Outcome outcome =
        Apply(old_bytes, patch_test::MakePatch(add + 4, {{add, 4, 0}}, diff, extra));
    EXPECT_EQ(outcome.result, 0) << add;
    ASSERT_EQ(outcome.new_bytes.size(), expected.size()) << add;
    EXPECT_TRUE(outcome.new_bytes == expected) << add;
  }
}

// The new file of `triples` over `old_bytes`, a byte at a time: what any applier must give.
Bytes ApplyByHand(const Bytes& old_bytes, int64_t new_length, const std::vector<Triple>& triples,
                  const Bytes& diff, const Bytes& extra) {
  Bytes out;
  size_t diff_at = 0, extra_at = 0;
  int64_t old_at = 0;
  for (const Triple& t : triples) {
    for (int64_t i = 0; i < t.add; ++i, ++old_at) {
      const bool inside = old_at >= 0 && old_at < static_cast<int64_t>(old_bytes.size());
      const unsigned char old_byte = inside ? old_bytes[static_cast<size_t>(old_at)] : 0;
      out.push_back(static_cast<unsigned char>(old_byte + diff[diff_at++]));
    }
    for (int64_t i = 0; i < t.copy; ++i) out.push_back(extra[extra_at++]);
    old_at += t.step;
  }
  out.resize(static_cast<size_t>(new_length));
  return out;
}

// An update's diff: long zero runs (the old bytes stay), lone changed bytes and bursts, and adds
// and copies of odd lengths that start and end anywhere in the writer's buffers, over old bytes
// before, inside and past the old file. Through the streaming applier with its diff kept from
// the checking pass and inflated again.
TEST_P(PatchApplyTest, AddsOverZeroRunsAcrossTheWritersBuffers) {
  const Bytes old_bytes = patch_test::PatternBytes(1500000, 21);
  const std::vector<Triple> triples = {
      {300001, 17, 0},        // a long run with lone changes, into the second buffer
      {262144, 0, -100000},   // exactly one buffer's length, from an odd offset
      {5, 1200000, -600000},  // a short add, then a copy past the writer's buffers in turn
      {200003, 1, 1300000},   // from before the old file into it
      {400000, 3, 0},         // from inside the old file past its end
  };
  int64_t new_length = 0, add_total = 0, copy_total = 0;
  for (const Triple& t : triples) {
    new_length += t.add + t.copy;
    add_total += t.add;
    copy_total += t.copy;
  }
  Bytes diff(static_cast<size_t>(add_total), 0);
  const Bytes noise = patch_test::PatternBytes(diff.size(), 22);
  for (size_t i = 0; i < diff.size(); i += 4099) diff[i] = noise[i] | 1;  // lone changes
  for (size_t i = 500000; i < 500000 + 70000; ++i) diff[i] = noise[i];    // a burst
  diff.back() = 9;
  const Bytes extra = patch_test::PatternBytes(static_cast<size_t>(copy_total), 23);
  const Bytes expected = ApplyByHand(old_bytes, new_length, triples, diff, extra);
  const Bytes patch = patch_test::MakePatch(new_length, triples, diff, extra);
  const std::vector<int64_t> budgets = GetParam() == Applier::kStreamed
                                           ? std::vector<int64_t>{kDiffStoreBudget, 0}
                                           : std::vector<int64_t>{kDiffStoreBudget};
  for (const int64_t budget : budgets) {
    StreamedPatch::SetDiffBudgetForTesting(budget);
    const Outcome outcome = Apply(old_bytes, patch);
    StreamedPatch::SetDiffBudgetForTesting(kDiffStoreBudget);
    EXPECT_EQ(outcome.result, 0) << "budget " << budget;
    ASSERT_EQ(outcome.new_bytes.size(), expected.size()) << "budget " << budget;
    EXPECT_TRUE(outcome.new_bytes == expected) << "budget " << budget;
  }
}

TEST_P(PatchApplyTest, MissingOldFileCreatesNoNewFile) {
  ASSERT_TRUE(patch_test::WriteContainer(Path("patch"),
                                         patch_test::MakePatch(1, {{0, 1, 0}}, {}, Text("z"))));
  const Outcome outcome = Run(Path("absent"), Path("patch"), Path("new"));
  EXPECT_EQ(outcome.result, GetParam() == Applier::kStreamed ? kPatchOldFileUnopenable : -1);
  EXPECT_FALSE(outcome.new_exists);
  if (GetParam() == Applier::kStreamed) {
    EXPECT_EQ(outcome.last_error, 12345);
  }
}

TEST_P(PatchApplyTest, UnusablePatchFilesCreateNoNewFile) {
  ASSERT_TRUE(patch_test::WriteBytes(Path("old"), Text("old")));
  const bool streamed = GetParam() == Applier::kStreamed;

  Outcome outcome = Run(Path("old"), Path("absent"), Path("new"));
  EXPECT_EQ(outcome.result, streamed ? kPatchFileUnreadable : -1);
  if (streamed) {
    EXPECT_EQ(outcome.last_error, ENOENT);
  }
  EXPECT_FALSE(outcome.new_exists);

  ASSERT_TRUE(patch_test::WriteBytes(Path("patch"), Text("not a container")));
  outcome = Run(Path("old"), Path("patch"), Path("new"));
  EXPECT_EQ(outcome.result, streamed ? kPatchFileUnreadable : -1);
  EXPECT_FALSE(outcome.new_exists);

  Bytes bad_magic = patch_test::MakePatch(1, {{0, 1, 0}}, {}, Text("z"));
  bad_magic[0] = 'X';
  ASSERT_TRUE(patch_test::WriteContainer(Path("patch"), bad_magic));
  outcome = Run(Path("old"), Path("patch"), Path("new"));
  EXPECT_EQ(outcome.result, streamed ? kPatchHeaderInvalid : -1);
  EXPECT_FALSE(outcome.new_exists);
}

// A device that refuses every write: the result must be a failure, never a short file reported
// as done. The streaming applier writes beside the new name and replaces only regular files, so
// it leaves the device alone.
TEST_P(PatchApplyTest, FailedWritesAreFailures) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full not available";
  ASSERT_TRUE(patch_test::WriteBytes(Path("old"), Text("ABCD")));
  ASSERT_TRUE(patch_test::WriteContainer(
      Path("patch"), patch_test::MakePatch(6, {{4, 2, 0}}, Bytes(4, 0), Text("ef"))));
  const Outcome outcome = Run(Path("old"), Path("patch"), "/dev/full");
  if (GetParam() == Applier::kStreamed) {
    EXPECT_EQ(outcome.result, kPatchNewFileUncreatable);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  } else {
    EXPECT_EQ(outcome.result, -1);
  }
}

TEST_P(PatchApplyTest, WideAndNarrowPathForms) {
  const std::filesystem::path folder = dir_.path() / "\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  ASSERT_TRUE(patch_test::WriteBytes(folder / "old", Text("abc")));
  ASSERT_TRUE(patch_test::WriteContainer(
      folder / "patch", patch_test::MakePatch(4, {{3, 1, 0}}, Bytes(3, 1), Text("!"))));
  // The temporary folder's own path is ASCII; the wide form uses Windows separators.
  const std::string base = dir_.path().string();
  const std::wstring wide_folder =
      std::wstring(base.begin(), base.end()) + L"\\\u30c7\u30fc\u30bf\\";
  int last_error = 1;
  if (GetParam() == Applier::kStreamed) {
    EXPECT_EQ(ApplyPatchFileW(wide_folder + L"old", wide_folder + L"new_w", wide_folder + L"patch",
                              &last_error),
              0);
    EXPECT_EQ(ApplyPatchFileA((folder / "old").string(), (folder / "new_a").string(),
                              (folder / "patch").string(), &last_error),
              0);
  } else {
    EXPECT_EQ(
        ApplyPatchInMemoryW(wide_folder + L"old", wide_folder + L"new_w", wide_folder + L"patch"),
        0);
    EXPECT_EQ(ApplyPatchInMemoryA((folder / "old").string(), (folder / "new_a").string(),
                                  (folder / "patch").string()),
              0);
  }
  EXPECT_EQ(patch_test::ReadBytes(folder / "new_w"), Text("bcd!"));
  EXPECT_EQ(patch_test::ReadBytes(folder / "new_a"), Text("bcd!"));
}

INSTANTIATE_TEST_SUITE_P(BothAppliers, PatchApplyTest,
                         ::testing::Values(Applier::kStreamed, Applier::kInMemory),
                         [](const ::testing::TestParamInfo<Applier>& info) {
                           return std::string(ApplierName(info.param));
                         });

// Lowers the process's file-size limit for one scope (writes past it fail with EFBIG instead of
// raising SIGXFSZ) and restores both afterwards.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    saved_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, saved_handler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t saved_handler_ = SIG_DFL;
};

// Sets the exit flag for one test and clears it again whatever happens.
class ScopedExitRequest {
 public:
  ScopedExitRequest() { ExitRequestedFlag.store(true); }
  ~ScopedExitRequest() { ExitRequestedFlag.store(false); }
};

class PatchCancelTest : public ::testing::Test {
 protected:
  testing_support::ScopedTempDir dir_;
};

TEST_F(PatchCancelTest, ExitFlagStopsAfterTheCurrentTriple) {
  const auto dir = dir_.path();
  ASSERT_TRUE(patch_test::WriteBytes(dir / "old", Text("ABCD")));
  ASSERT_TRUE(patch_test::WriteContainer(
      dir / "patch", patch_test::MakePatch(8, {{2, 1, 0}, {2, 3, 0}}, Bytes(4, 0), Text("xyzw"))));
  ScopedExitRequest exit_request;
  int last_error = 0;
  EXPECT_EQ(ApplyPatchFile(dir / "old", dir / "new", dir / "patch", &last_error), kPatchStepFailed);
  EXPECT_EQ(last_error, kStepCancelled);
  // A cancelled patch puts no file in place.
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
}

TEST_F(PatchCancelTest, ExitFlagStopsALongAddAfterOneSlice) {
  const auto dir = dir_.path();
  const int64_t add = kPatchChunkSize + 10;
  ASSERT_TRUE(patch_test::WriteBytes(dir / "old", Text("old")));
  ASSERT_TRUE(patch_test::WriteContainer(
      dir / "patch",
      patch_test::MakePatch(add, {{add, 0, 0}}, Bytes(static_cast<size_t>(add), 0), {})));
  ScopedExitRequest exit_request;
  int last_error = 0;
  EXPECT_EQ(ApplyPatchFile(dir / "old", dir / "new", dir / "patch", &last_error), kPatchStepFailed);
  // Stopped inside the add (after its first slice), not after the whole triple.
  EXPECT_EQ(last_error, kStepAddFailed);
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
}

// The streaming applier on paths puts the new file in place only when it is complete and, when
// asked, the expected one: whatever fails, the new name keeps what it held (or stays free) and
// the folder gains no temporary file. Both with the diff block kept from the checking pass and
// with it inflated again.
class PatchPlacementTest : public ::testing::TestWithParam<int64_t> {
 protected:
  void SetUp() override { StreamedPatch::SetDiffBudgetForTesting(GetParam()); }
  void TearDown() override { StreamedPatch::SetDiffBudgetForTesting(kDiffStoreBudget); }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testing_support::ScopedTempDir dir_;
};

// "ABCD" patched into "BCDExyz".
const Bytes kNewBytes = Text("BCDExyz");

TEST_P(PatchPlacementTest, NothingIsPutInPlaceUnlessEverythingChecksOut) {
  const auto dir = dir_.path();
  ASSERT_TRUE(patch_test::WriteBytes(dir / "old", Text("ABCD")));
  const Bytes good = patch_test::MakePatch(7, {{4, 3, 0}}, Bytes(4, 1), Text("xyz"));
  const std::string md5 = Md5Hex(std::string(kNewBytes.begin(), kNewBytes.end()));
  const PatchedFileCheck right{md5, 7};
  const PatchedFileCheck wrong_md5{Md5Hex("something else"), 7};
  const PatchedFileCheck wrong_size{md5, 8};
  struct Case {
    const char* name;
    Bytes patch;
    bool exit_requested;
    const PatchedFileCheck* expected;
    int result;
    int detail;
  };
  const std::vector<Case> cases = {
      {"control block ends early", patch_test::MakePatch(9, {{4, 3, 0}}, Bytes(4, 1), Text("xyz")),
       false, nullptr, kPatchStepFailed, kStepControlShort},
      {"cancelled", good, true, nullptr, kPatchStepFailed, kStepCancelled},
      {"other MD5", good, false, &wrong_md5, kPatchNewFileMismatch, kStepNone},
      {"other length", good, false, &wrong_size, kPatchNewFileMismatch, kStepNone},
  };
  for (const bool existing : {false, true}) {
    for (const Case& c : cases) {
      std::filesystem::remove(dir / "new");
      if (existing) {
        ASSERT_TRUE(patch_test::WriteBytes(dir / "new", Text("previous")));
      }
      ASSERT_TRUE(patch_test::WriteContainer(dir / "patch", c.patch));
      ExitRequestedFlag.store(c.exit_requested);
      int last_error = 12345;
      std::string new_md5 = "stale";
      const int result = ApplyPatchFile(dir / "old", dir / "new", dir / "patch", &last_error,
                                        &new_md5, c.expected);
      ExitRequestedFlag.store(false);
      EXPECT_EQ(result, c.result) << c.name;
      EXPECT_EQ(last_error, c.detail) << c.name;
      EXPECT_EQ(new_md5, "") << c.name;
      if (existing) {
        EXPECT_EQ(patch_test::ReadBytes(dir / "new"), Text("previous")) << c.name;
        EXPECT_EQ(Names(), (std::vector<std::string>{"new", "old", "patch"})) << c.name;
      } else {
        EXPECT_EQ(Names(), (std::vector<std::string>{"old", "patch"})) << c.name;
      }
    }
  }

  // The same patch with the right check replaces what was there.
  ASSERT_TRUE(patch_test::WriteBytes(dir / "new", Text("previous")));
  ASSERT_TRUE(patch_test::WriteContainer(dir / "patch", good));
  int last_error = 12345;
  std::string new_md5;
  EXPECT_EQ(ApplyPatchFile(dir / "old", dir / "new", dir / "patch", &last_error, &new_md5, &right),
            kPatchApplied);
  EXPECT_EQ(last_error, 0);
  EXPECT_EQ(new_md5, md5);
  EXPECT_EQ(patch_test::ReadBytes(dir / "new"), kNewBytes);
  EXPECT_EQ(Names(), (std::vector<std::string>{"new", "old", "patch"}));
}

// Writes that fail part way (the file-size limit stands in for a full disk): a failure, and the
// new name stays free.
TEST_P(PatchPlacementTest, AFailedWriteLeavesNothing) {
  const auto dir = dir_.path();
  const Bytes extra = patch_test::PatternBytes(3 << 20, 7);
  ASSERT_TRUE(patch_test::WriteBytes(dir / "old", Text("ABCD")));
  ASSERT_TRUE(patch_test::WriteContainer(
      dir / "patch",
      patch_test::MakePatch(4 + static_cast<int64_t>(extra.size()),
                            {{4, static_cast<int64_t>(extra.size()), 0}}, Bytes(4, 1), extra)));
  int result = 0, last_error = 12345;
  {
    ScopedFileSizeLimit limit(1 << 20);
    result = ApplyPatchFile(dir / "old", dir / "new", dir / "patch", &last_error);
  }
  EXPECT_EQ(result, kPatchStepFailed);
  EXPECT_EQ(last_error, kStepCopyFailed);
  EXPECT_EQ(Names(), (std::vector<std::string>{"old", "patch"}));
}

int FailingSync(int) {
  errno = EIO;
  return -1;
}

// The disk reports a failure when the written bytes are flushed part way: a failure, and the new
// name keeps what it held.
TEST_P(PatchPlacementTest, AFailedFlushPartWayLeavesNothing) {
  const auto dir = dir_.path();
  const Bytes extra = patch_test::PatternBytes(3 << 20, 7);
  ASSERT_TRUE(patch_test::WriteBytes(dir / "old", Text("ABCD")));
  ASSERT_TRUE(patch_test::WriteBytes(dir / "new", Text("previous")));
  ASSERT_TRUE(patch_test::WriteContainer(
      dir / "patch",
      patch_test::MakePatch(4 + static_cast<int64_t>(extra.size()),
                            {{4, static_cast<int64_t>(extra.size()), 0}}, Bytes(4, 1), extra)));
  SequentialFileWriter::SetSyncForTesting(&FailingSync, 1 << 20);
  int last_error = 12345;
  const int result = ApplyPatchFile(dir / "old", dir / "new", dir / "patch", &last_error);
  SequentialFileWriter::ResetSyncForTesting();
  EXPECT_EQ(result, kPatchStepFailed);
  EXPECT_EQ(last_error, kStepCopyFailed);
  EXPECT_EQ(patch_test::ReadBytes(dir / "new"), Text("previous"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"new", "old", "patch"}));
}

INSTANTIATE_TEST_SUITE_P(DiffKeptOrInflatedAgain, PatchPlacementTest,
                         ::testing::Values(kDiffStoreBudget, int64_t{0}),
                         [](const ::testing::TestParamInfo<int64_t>& info) {
                           return std::string(info.param == 0 ? "InflatedAgain" : "Kept");
                         });

}  // namespace
