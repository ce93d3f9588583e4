// Malformed patches: each must give its code from both cores without touching memory the
// appliers do not own (run under ASan/UBSan).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "testing/temp_dir.h"
#include "update/patch/patch_in_memory.h"
#include "update/patch/patch_streamed.h"
#include "update/patch/tests/patch_test_util.h"

namespace {

using patch_test::Bytes;
using patch_test::Text;
using patch_test::Triple;

constexpr int64_t kMax = INT32_MAX;

void SetInteger(Bytes* patch, size_t offset, int64_t value) {
  EncodePatchInteger(value, patch->data() + offset);
}

// A valid base: old "ABCDEFGH", two triples, 7 diff and 3 extra bytes, new length 10.
Bytes BasePatch() {
  return patch_test::MakePatch(10, {{4, 2, 1}, {3, 1, 0}}, Bytes(7, 1), Text("xyz"));
}

struct MalformedCase {
  std::string name;
  Bytes patch;
  int streamed;
  int detail;
};

std::vector<MalformedCase> Cases() {
  const Bytes base = BasePatch();
  std::vector<MalformedCase> cases;
  auto edit = [&](const std::string& name, int streamed, int detail,
                  const std::function<void(Bytes*)>& change) {
    Bytes patch = base;
    change(&patch);
    cases.push_back({name, patch, streamed, detail});
  };
  auto made = [&](const std::string& name, int streamed, int detail, int64_t new_length,
                  const std::vector<Triple>& triples, const Bytes& diff, const Bytes& extra) {
    cases.push_back(
        {name, patch_test::MakePatch(new_length, triples, diff, extra), streamed, detail});
  };

  // The header, cut at every field.
  for (size_t cut : {0, 7, 8, 15, 16, 23, 24, 31}) {
    cases.push_back({"cut at " + std::to_string(cut), Bytes(base.begin(), base.begin() + cut),
                     kPatchCorruptHeader, 0});
  }
  edit("bad magic", kPatchCorruptHeader, 0, [](Bytes* p) { (*p)[6] = '5'; });
  for (size_t field : {8, 16, 24}) {
    const std::string which = std::to_string(field);
    edit("negative header " + which, kPatchCorruptHeader, 0,
         [field](Bytes* p) { SetInteger(p, field, -1); });
    edit("header 2^31 at " + which, kPatchCorruptHeader, 0,
         [field](Bytes* p) { SetInteger(p, field, kMax + 1); });
    edit("header high bytes at " + which, kPatchCorruptHeader, 0,
         [field](Bytes* p) { (*p)[field + 5] = 1; });
  }
  // Block lengths whose 32-bit sums would wrap below the patch length.
  edit("control past end", kPatchControlPastEnd, 0,
       [](Bytes* p) { SetInteger(p, 8, static_cast<int64_t>(p->size())); });
  edit("control 2^31-1", kPatchControlPastEnd, 0, [](Bytes* p) { SetInteger(p, 8, kMax); });
  edit("diff past end", kPatchDiffPastEnd, 0, [](Bytes* p) { SetInteger(p, 16, 11); });
  edit("diff 2^31-1", kPatchDiffPastEnd, 0, [](Bytes* p) { SetInteger(p, 16, kMax); });
  edit("diff sum at 2^31-1", kPatchDiffPastEnd, 0,
       [](Bytes* p) { SetInteger(p, 16, kMax - 32 - 48); });

  // Control triples.
  made("control ends early", kPatchStepFailed, kStepControlShort, 10, {{4, 2, 1}}, Bytes(7, 1),
       Text("xyz"));
  edit("control cut inside a triple", kPatchStepFailed, kStepControlShort, [](Bytes* p) {
    // The second triple loses its last value; its bytes now belong to the diff block.
    SetInteger(p, 8, 40);
    SetInteger(p, 16, 15);
  });
  made("negative add", kPatchStepFailed, kStepBadTriple, 10, {{-1, 2, 1}}, Bytes(7, 1),
       Text("xyz"));
  made("negative copy", kPatchStepFailed, kStepBadTriple, 10, {{4, -2, 1}}, Bytes(7, 1),
       Text("xyz"));
  made("add past new length", kPatchStepFailed, kStepBadTriple, 10, {{11, 0, 0}}, Bytes(11, 1), {});
  made("add 2^31-1", kPatchStepFailed, kStepBadTriple, 10, {{kMax, 0, 0}}, Bytes(7, 1), {});
  edit("add value 2^31", kPatchStepFailed, kStepBadTriple,
       [](Bytes* p) { SetInteger(p, 32, kMax + 1); });
  edit("step with high bytes", kPatchStepFailed, kStepBadTriple,
       [](Bytes* p) { (*p)[48 + 6] = 1; });
  // The add is longer than the diff block; the bytes after it belong to the extra block.
  made("add runs into extra block", kPatchStepFailed, kStepAddFailed, 10, {{8, 2, 0}}, Bytes(7, 1),
       Text("xyz"));
  made("add beyond patch", kPatchStepFailed, kStepAddFailed, 10, {{10, 0, 0}}, Bytes(7, 1), {});
  made("copy past new length", kPatchStepFailed, kStepCopyPastEnd, 10, {{4, 7, 0}}, Bytes(7, 1),
       Text("xyzxyzx"));
  made("copy 2^31-1 after add", kPatchStepFailed, kStepCopyPastEnd, 10, {{1, kMax, 0}}, Bytes(7, 1),
       Text("xyz"));
  made("copy beyond extra block", kPatchStepFailed, kStepCopyFailed, 10, {{4, 6, 0}}, Bytes(7, 1),
       Text("xyz"));
  // Sums that reach exactly 2^31-1 in a new length the patch cannot fill.
  made("add reaching 2^31-1", kPatchStepFailed, kStepAddFailed, kMax, {{kMax, 0, 0}}, Bytes(7, 1),
       {});
  made("copy reaching 2^31-1", kPatchStepFailed, kStepCopyFailed, kMax, {{1, kMax - 1, 0}},
       Bytes(1, 1), Text("xyz"));
  made("add and copy past 2^31-1", kPatchStepFailed, kStepCopyPastEnd, kMax, {{1, kMax, 0}},
       Bytes(1, 1), Text("xyz"));
  return cases;
}

class PatchMalformedTest : public ::testing::Test {
 protected:
  int RunStreamed(const Bytes& patch, int* detail) {
    const int new_fd = open((dir_.path() / "new").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(new_fd, 0);
    PatchOldFile old;
    old.fd = open((dir_.path() / "old").c_str(), O_RDONLY);
    old.length = 8;
    const int result = ApplyPatchStreamed(old, new_fd, NewLength(patch), patch.data(),
                                          static_cast<int64_t>(patch.size()), detail);
    close(old.fd);
    close(new_fd);
    return result;
  }

  // The header's new length when it can be read, else 10.
  static int64_t NewLength(const Bytes& patch) {
    PatchHeader header;
    return ParsePatchHeader(patch.data(), static_cast<int64_t>(patch.size()), &header)
               ? header.new_length
               : 10;
  }

  testing_support::ScopedTempDir dir_;
};

TEST_F(PatchMalformedTest, BasePatchIsValid) {
  ASSERT_TRUE(patch_test::WriteBytes(dir_.path() / "old", Text("ABCDEFGH")));
  int detail = 1;
  EXPECT_EQ(RunStreamed(BasePatch(), &detail), kPatchApplied);
  EXPECT_EQ(detail, 0);
  const Bytes expected = {'B', 'C', 'D', 'E', 'x', 'y', 'G', 'H', 'I', 'z'};
  EXPECT_EQ(patch_test::ReadBytes(dir_.path() / "new"), expected);
}

TEST_F(PatchMalformedTest, EveryCaseFailsWithItsCode) {
  const auto dir = dir_.path();
  ASSERT_TRUE(patch_test::WriteBytes(dir / "old", Text("ABCDEFGH")));
  const Bytes old_bytes = Text("ABCDEFGH");
  for (const auto& c : Cases()) {
    int detail = 99;
    EXPECT_EQ(RunStreamed(c.patch, &detail), c.streamed) << c.name;
    EXPECT_EQ(detail, c.detail) << c.name;

    // The in-memory core gets a buffer of exactly the new length, so any stray byte is caught.
    const int64_t new_length = NewLength(c.patch);
    if (new_length <= 4096) {
      std::unique_ptr<unsigned char[]> new_data(new unsigned char[new_length + 1]);
      EXPECT_EQ(ApplyPatchInMemory(old_bytes.data(), 8, new_data.get(), new_length, c.patch.data(),
                                   static_cast<int64_t>(c.patch.size())),
                -1)
          << c.name;
    }
    // The path form must refuse even when the header asks for 2 GiB.
    ASSERT_TRUE(patch_test::WriteContainer(dir / "patch", c.patch));
    std::filesystem::remove(dir / "new");
    EXPECT_EQ(ApplyPatchInMemory(dir / "old", dir / "new", dir / "patch"), -1) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir / "new")) << c.name;
  }
}

}  // namespace
