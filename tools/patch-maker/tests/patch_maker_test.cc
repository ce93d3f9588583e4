/*
 * Checks the patch maker against Debian's own tools: a patch is applied by bspatch and by the
 * launcher's two appliers, streamed and in memory, and all results must be the same bytes. The
 * fixture's tests share fixed file names in a temporary folder: "old" and "patch" are what the
 * appliers read, "raw" is mostly the bsdiff 4 form and "reference" is bspatch's result. Some tests
 * call the converter directly, others run the built tool and look at its exit status, messages and
 * output files. The malformed-header test at the end stands outside the fixture and needs no
 * Debian tools.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "tools/patch-maker/bsdiff_converter.h"
#include "update/patch/patch_container.h"
#include "update/patch/patch_format.h"
#include "update/patch/patch_in_memory.h"
#include "update/patch/patch_streamed.h"
#include "update/patch/tests/patch_test_util.h"

namespace {

using patch_test::Bytes;
using patch_test::Text;
using testing_support::RunProgram;

// Used for the logs of the programs run here, so that their messages can be searched and shown.
std::string ReadText(const std::string& path) {
  const Bytes bytes = patch_test::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Both programs are needed at exactly these paths, because the tests call them by full path.
bool HaveDebianTools() {
  return access("/usr/bin/bsdiff", X_OK) == 0 && access("/usr/bin/bspatch", X_OK) == 0;
}

class PatchMakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so a machine without the package reports
    // a skip and not a failure.
    if (!HaveDebianTools()) GTEST_SKIP() << "Debian's bsdiff package is not installed";
  }

  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

  // Applies the launcher patch at `patch` to `old` with both appliers and checks each result
  // against `expected`.
  void ExpectBothAppliersGive(const std::string& name, const Bytes& expected) {
    // `name` only labels the failures; the inputs are the files "old" and "patch", which the
    // caller must have written. Each applier gets an output file of its own, so one cannot pass on
    // the other's result.
    int last_error = 1;
    EXPECT_EQ(ApplyPatchFile(Path("old"), Path("new_streamed"), Path("patch"), &last_error), 0)
        << name << " last error " << last_error;
    EXPECT_EQ(ApplyPatchInMemory(std::filesystem::path(Path("old")),
                                 std::filesystem::path(Path("new_memory")),
                                 std::filesystem::path(Path("patch"))),
              0)
        << name;
    // Compared inside EXPECT_TRUE so that a mismatch prints the case's name and not the file
    // contents.
    EXPECT_TRUE(patch_test::ReadBytes(Path("new_streamed")) == expected) << name;
    EXPECT_TRUE(patch_test::ReadBytes(Path("new_memory")) == expected) << name;
  }

  // The same with the patch at |patch| (old in "old").
  void ExpectBothAppliersGiveFrom(const std::string& patch, const Bytes& expected) {
    // A test may call this more than once; without overwrite_existing the second copy would throw
    // because "patch" is already there.
    std::filesystem::copy_file(patch, Path("patch"),
                               std::filesystem::copy_options::overwrite_existing);
    ExpectBothAppliersGive(patch, expected);
  }

  testing_support::ScopedTempDir dir_;
};

Bytes TextLines(int count, int seed) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "line " + std::to_string(i * seed % 9973) + " of the old resource table\n";
  }
  return Text(text);
}

TEST_F(PatchMakerTest, BsdiffPatchesMatchBspatch) {
  // Three kinds of change in one file: 2000 bytes removed, which shifts all that follows, 700
  // bytes put in that the old text lacks, and one bit flipped in every 997th byte, which leaves
  // long stretches almost equal.
  Bytes edited = TextLines(4000, 7);
  edited.erase(edited.begin() + 1000, edited.begin() + 3000);
  edited.insert(edited.begin() + 50000, 700, 'Q');
  for (size_t i = 10; i < edited.size(); i += 997) edited[i] ^= 0x20;
  struct Pair {
    const char* name;
    Bytes old_bytes;
    Bytes new_bytes;
  };
  // The two pairs with an empty side take the branch of MakePatch that does not run bsdiff; the
  // other three go through the program and the conversion.
  const Pair pairs[] = {
      {"empty new file", patch_test::PatternBytes(10000, 1), {}},
      {"edited text", TextLines(4000, 7), edited},
      {"from an empty old file", {}, patch_test::PatternBytes(5000, 2)},
      {"unrelated contents", patch_test::PatternBytes(20000, 3),
       patch_test::PatternBytes(30000, 4)},
      {"identical", TextLines(500, 3), TextLines(500, 3)},
  };
  for (const auto& pair : pairs) {
    ASSERT_TRUE(patch_test::WriteBytes(Path("old"), pair.old_bytes));
    ASSERT_TRUE(patch_test::WriteBytes(Path("new"), pair.new_bytes));
    std::string error;
    ASSERT_TRUE(
        patch_maker::MakePatch("/usr/bin/bsdiff", Path("old"), Path("new"), Path("patch"), &error))
        << pair.name << ": " << error;

    // bspatch applies the same diff after the reverse conversion.
    Bytes patch, bsdiff;
    // The patch file is a compressed container, and ConvertPatchToBsdiff wants the patch inside
    // it, so it is unpacked first.
    const int fd = open(Path("patch").c_str(), O_RDONLY);
    ASSERT_EQ(ReadPatchContainer(fd, &patch), kContainerDone) << pair.name;
    close(fd);
    ASSERT_TRUE(patch_maker::ConvertPatchToBsdiff(patch, &bsdiff, &error)) << pair.name;
    ASSERT_TRUE(patch_test::WriteBytes(Path("raw"), bsdiff));
    ASSERT_EQ(RunProgram({"/usr/bin/bspatch", Path("old"), Path("reference"), Path("raw")}), 0)
        << pair.name;
    const Bytes reference = patch_test::ReadBytes(Path("reference"));
    // Checked before the appliers run, so what they are held to is known to be the intended new
    // file.
    ASSERT_TRUE(reference == pair.new_bytes) << pair.name;
    ExpectBothAppliersGive(pair.name, reference);
  }
}

// bsdiff's own output, converted, against bspatch on that very output.
TEST_F(PatchMakerTest, ConvertedBsdiffOutputMatchesBspatch) {
  // Drops 600 bytes near the start and adds a run of 'z', a letter the old text does not contain,
  // at the end.
  Bytes new_bytes = TextLines(2000, 5);
  new_bytes.erase(new_bytes.begin() + 300, new_bytes.begin() + 900);
  new_bytes.insert(new_bytes.end(), 4000, 'z');
  ASSERT_TRUE(patch_test::WriteBytes(Path("old"), TextLines(2000, 5)));
  ASSERT_TRUE(patch_test::WriteBytes(Path("new"), new_bytes));
  // Runs bsdiff directly instead of through MakePatch, so that bspatch and the converter both
  // start from the very same file.
  ASSERT_EQ(RunProgram({"/usr/bin/bsdiff", Path("old"), Path("new"), Path("raw")}), 0);
  ASSERT_EQ(RunProgram({"/usr/bin/bspatch", Path("old"), Path("reference"), Path("raw")}), 0);
  const Bytes reference = patch_test::ReadBytes(Path("reference"));
  ASSERT_TRUE(reference == new_bytes);
  Bytes raw, container;
  std::string error;
  ASSERT_TRUE(patch_maker::ReadWholeFile(Path("raw"), &raw));
  ASSERT_TRUE(patch_maker::ConvertBsdiffToContainer(raw, &container, &error)) << error;
  ASSERT_TRUE(patch_maker::WriteWholeFile(Path("patch"), container));
  ExpectBothAppliersGive("bsdiff output", reference);
}

// Hand-made patches for shapes bsdiff rarely produces on small inputs, applied by bspatch
// through the reverse conversion.
TEST_F(PatchMakerTest, HandMadePatchesMatchBspatch) {
  struct Case {
    std::string name;
    Bytes old_bytes;
    Bytes patch;
  };
  std::vector<Case> cases;
  // The add covers 6 bytes but "xy" has only 2. The first two sums give "yz"; past the end of the
  // old file nothing is added, so the diff bytes 5, 6, 7, 8 come out as they are.
  cases.push_back({"old shorter than an add", Text("xy"),
                   patch_test::MakePatch(6, {{6, 0, 0}}, {1, 1, 5, 6, 7, 8}, {})});
  // The first triple adds 2 to "AB", giving "CD", copies "-" and moves the old position from 2 to
  // -2. The second then covers positions -2 to 1: two bare 2s where there is no old byte, then
  // "CD" again.
  cases.push_back({"negative old position", Text("ABCDEFGH"),
                   patch_test::MakePatch(7, {{2, 1, -4}, {4, 0, 0}}, Bytes(6, 2), Text("-"))});
  const Bytes big_old = patch_test::PatternBytes(static_cast<size_t>(kPatchChunkSize + 5), 17);
  // An add of exactly one chunk, and one that runs 7 bytes into the next. The old file is 5 bytes
  // longer than a chunk, so the second add also passes its end by 2 bytes.
  for (int64_t add : {kPatchChunkSize, kPatchChunkSize + 7}) {
    Bytes diff(static_cast<size_t>(add), 0);
    // Non-zero values near the start and at the very end show up a diff byte applied at the wrong
    // place, which an all-zero diff would hide.
    diff[1] = 9;
    diff.back() = 4;
    cases.push_back({"add of " + std::to_string(add), big_old,
                     patch_test::MakePatch(add + 2, {{add, 2, 0}}, diff, Text("!!"))});
  }
  // No expected result is written out: bspatch's output is the reference. The same patch goes to
  // bspatch through the conversion and to the appliers inside a container.
  for (const auto& c : cases) {
    Bytes bsdiff;
    std::string error;
    ASSERT_TRUE(patch_maker::ConvertPatchToBsdiff(c.patch, &bsdiff, &error)) << c.name << error;
    ASSERT_TRUE(patch_test::WriteBytes(Path("old"), c.old_bytes));
    ASSERT_TRUE(patch_test::WriteBytes(Path("raw"), bsdiff));
    ASSERT_TRUE(patch_test::WriteContainer(Path("patch"), c.patch));
    ASSERT_EQ(RunProgram({"/usr/bin/bspatch", Path("old"), Path("reference"), Path("raw")}), 0)
        << c.name;
    ExpectBothAppliersGive(c.name, patch_test::ReadBytes(Path("reference")));
  }
}

TEST_F(PatchMakerTest, ToolMakesAndConvertsPatches) {
  const Bytes old_bytes = TextLines(3000, 11);
  Bytes new_bytes = old_bytes;
  new_bytes.insert(new_bytes.begin() + 100, 50, 'n');
  ASSERT_TRUE(patch_test::WriteBytes(Path("old"), old_bytes));
  ASSERT_TRUE(patch_test::WriteBytes(Path("new"), new_bytes));
  // Runs the built program itself, so its argument handling and exit status are covered as well as
  // the conversion.
  ASSERT_EQ(RunProgram({QM_PATCH_MAKER, Path("old"), Path("new"), Path("patch")}), 0);
  ExpectBothAppliersGive("made by the tool", new_bytes);

  // Back to bsdiff 4 and forward again: bspatch and the appliers still agree.
  ASSERT_EQ(RunProgram({QM_PATCH_MAKER, "--to-bsdiff", Path("patch"), Path("raw")}), 0);
  ASSERT_EQ(RunProgram({"/usr/bin/bspatch", Path("old"), Path("reference"), Path("raw")}), 0);
  EXPECT_TRUE(patch_test::ReadBytes(Path("reference")) == new_bytes);
  ASSERT_EQ(RunProgram({QM_PATCH_MAKER, "--from-bsdiff", Path("raw"), Path("patch")}), 0);
  ExpectBothAppliersGive("converted back", new_bytes);

  // Input that is not a patch fails and writes nothing.
  ASSERT_TRUE(patch_test::WriteBytes(Path("garbage"), Text("BSDIFF40 but nothing more")));
  // Status 1 is a failed operation; wrong usage would give 2. All three runs name the same output,
  // so the one check after them covers each.
  EXPECT_EQ(RunProgram({QM_PATCH_MAKER, "--from-bsdiff", Path("garbage"), Path("out")}), 1);
  EXPECT_EQ(RunProgram({QM_PATCH_MAKER, "--to-bsdiff", Path("garbage"), Path("out")}), 1);
  EXPECT_EQ(RunProgram({QM_PATCH_MAKER, Path("absent"), Path("new"), Path("out")}), 1);
  EXPECT_FALSE(std::filesystem::exists(Path("out")));
}

// A release lays its patches out in folders of their own: the tool makes them. What it cannot do
// names the file and the reason, so a publisher can mend it.
TEST_F(PatchMakerTest, ToolMakesItsOutputFolderAndNamesWhatItCannotUse) {
  // With the same seed, the 300 old lines are the beginning of the 310 new ones, so the new file
  // is the old one with ten lines added.
  ASSERT_TRUE(patch_test::WriteBytes(Path("old"), TextLines(300, 3)));
  ASSERT_TRUE(patch_test::WriteBytes(Path("new"), TextLines(310, 3)));
  // None of these folders exists yet; the tool has to create the whole chain.
  const std::string deep = Path("patchs/10077_0_1/DRUV_Data/level.bin.patch");
  ASSERT_EQ(RunProgram({QM_PATCH_MAKER, Path("old"), Path("new"), deep}, Path("made.log")), 0)
      << ReadText(Path("made.log"));
  ExpectBothAppliersGiveFrom(deep, TextLines(310, 3));
  // This also creates "raw" as a folder, which the case "a folder as the old file" below relies
  // on.
  ASSERT_EQ(RunProgram({QM_PATCH_MAKER, "--to-bsdiff", deep, Path("raw/converted")}), 0);
  ASSERT_EQ(RunProgram({QM_PATCH_MAKER, "--from-bsdiff", Path("raw/converted"), Path("back/p")}),
            0);
  ExpectBothAppliersGiveFrom(Path("back/p"), TextLines(310, 3));

  // A regular file where a folder is needed: the parent cannot be created, so opening the output
  // fails with "Not a directory".
  ASSERT_TRUE(patch_test::WriteBytes(Path("plain-file"), Text("not a folder")));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string named;   // the file the message must name
    std::string reason;  // and why
  };
  const Case cases[] = {
      {"missing old file",
       {Path("absent"), Path("new"), Path("out.patch")},
       Path("absent"),
       "No such file or directory"},
      {"missing new file",
       {Path("old"), Path("absent"), Path("out.patch")},
       Path("absent"),
       "No such file or directory"},
      {"a folder as the old file",
       {Path("raw"), Path("new"), Path("out.patch")},
       Path("raw"),
       "Invalid argument"},
      {"output below a file",
       {Path("old"), Path("new"), Path("plain-file/x.patch")},
       Path("plain-file/x.patch"),
       "Not a directory"},
      {"bsdiff input missing",
       {"--from-bsdiff", Path("absent"), Path("out.patch")},
       Path("absent"),
       "No such file or directory"},
      {"bsdiff input not a patch",
       {"--from-bsdiff", Path("old"), Path("out.patch")},
       Path("old"),
       "not a bsdiff 4 patch"},
      {"launcher patch missing",
       {"--to-bsdiff", Path("absent"), Path("out.patch")},
       Path("absent"),
       "No such file or directory"},
      {"converted output below a file",
       {"--to-bsdiff", deep, Path("plain-file/raw")},
       Path("plain-file/raw"),
       "Not a directory"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {QM_PATCH_MAKER};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(RunProgram(args, Path("failed.log")), 1) << c.name;
    const std::string message = ReadText(Path("failed.log"));
    // The colon right after the path matters. MakePatch first writes to the patch's name plus
    // ".bsdiff-tmp", and a message naming that file would not match "x.patch: ".
    EXPECT_NE(message.find(c.named + ": "), std::string::npos) << c.name << ": " << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
    EXPECT_FALSE(std::filesystem::exists(Path("out.patch"))) << c.name;
  }
}

TEST(BsdiffConverterTest, RefusesMalformedBsdiffPatches) {
  // Magic and zeros only. Its lengths pass the range checks, yet it is refused too, because a
  // block of no bytes is not a bzip2 stream.
  Bytes good(32, 0);
  std::memcpy(good.data(), "BSDIFF40", 8);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases = {{"empty", {}}, {"header only", good}};
  Bytes magic = good;
  // Makes the magic "BSDIFF41"; one differing byte must be enough for a refusal.
  magic[7] = '1';
  cases.push_back({"launcher magic", magic});
  Bytes huge = good;
  // Claims a control block of 2147483647 bytes where none follow the header.
  EncodePatchInteger(INT32_MAX, huge.data() + 8);
  cases.push_back({"control past end", huge});
  Bytes negative = good;
  // Offset 16 holds the diff length. A negative one would pass a test against the upper limit
  // alone and turn into a huge size_t, so the sign has to be checked by itself.
  EncodePatchInteger(-5, negative.data() + 16);
  cases.push_back({"negative diff length", negative});
  for (const auto& c : cases) {
    Bytes out;
    std::string error;
    EXPECT_FALSE(patch_maker::ConvertBsdiffToContainer(c.bytes, &out, &error)) << c.name;
    // A refusal must also explain itself, since the tool prints this text for its user.
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

}  // namespace
