/*
 * Checks the eight-byte patch integers, and the 32-byte header that holds three of them, at the
 * edges of their range. An integer is stored as a magnitude, low byte first, with its sign in the
 * top bit of byte 7. Magnitudes above INT32_MAX must be refused, not truncated. The header test
 * damages a valid patch one field at a time.
 */
#include "update/patch/patch_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "update/patch/tests/patch_test_util.h"

namespace {

using patch_test::Bytes;

struct IntegerCase {
  const char* name;
  unsigned char bytes[8];
  bool accepted;
  int64_t value;
};

TEST(PatchIntegerTest, DecodesFullMagnitudeAndRefusesWhatDoesNotFit) {
  const IntegerCase cases[] = {
      {"zero", {0, 0, 0, 0, 0, 0, 0, 0}, true, 0},
      {"negative zero", {0, 0, 0, 0, 0, 0, 0, 0x80}, true, 0},
      {"one", {1, 0, 0, 0, 0, 0, 0, 0}, true, 1},
      {"minus one", {1, 0, 0, 0, 0, 0, 0, 0x80}, true, -1},
      {"largest", {0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0}, true, INT32_MAX},
      {"largest negative", {0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0x80}, true, -INT32_MAX},
      {"2^31", {0, 0, 0, 0x80, 0, 0, 0, 0}, false, 0},
      // Only the low four bytes would read as 5: the value really is 2^32 + 5.
      {"high byte 4", {5, 0, 0, 0, 1, 0, 0, 0}, false, 0},
      {"high byte 6", {5, 0, 0, 0, 0, 0, 1, 0}, false, 0},
      {"byte 7 magnitude", {5, 0, 0, 0, 0, 0, 0, 0x01}, false, 0},
      {"negative high", {5, 0, 0, 0, 0, 0, 0, 0x81}, false, 0},
  };
  for (const auto& c : cases) {
    // Preset so that an accepted decode which stores nothing is caught, even for zero.
    int64_t value = 12345;
    EXPECT_EQ(DecodePatchInteger(c.bytes, &value), c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_EQ(value, c.value) << c.name;
    }
  }
}

TEST(PatchIntegerTest, EncodeRoundTrips) {
  for (int64_t value : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{255}, int64_t{-256},
                        int64_t{INT32_MAX}, int64_t{-INT32_MAX}, int64_t{52428800}}) {
    unsigned char bytes[8];
    EncodePatchInteger(value, bytes);
    int64_t decoded = 0;
    ASSERT_TRUE(DecodePatchInteger(bytes, &decoded)) << value;
    EXPECT_EQ(decoded, value);
  }
}

TEST(PatchHeaderTest, AcceptsOnlyMagicAndNonNegativeValues) {
  const Bytes good = patch_test::MakePatch(3, {{0, 3, 0}}, {}, patch_test::Text("abc"));
  PatchHeader header;
  ASSERT_TRUE(ParsePatchHeader(good.data(), static_cast<int64_t>(good.size()), &header));
  // One triple of three eight-byte integers.
  EXPECT_EQ(header.control_length, 24);
  EXPECT_EQ(header.diff_length, 0);
  EXPECT_EQ(header.new_length, 3);

  // One byte less than the magic and three fields need.
  EXPECT_FALSE(ParsePatchHeader(good.data(), 31, &header));
  for (int field : {8, 16, 24}) {
    Bytes negative = good;
    negative[field + 7] |= 0x80;
    // The sign bit alone would turn the zero diff length into negative zero, which decodes as 0; a
    // low byte of 1 makes each field -1.
    negative[field] = 1;
    EXPECT_FALSE(ParsePatchHeader(negative.data(), static_cast<int64_t>(negative.size()), &header))
        << field;
    Bytes oversized = good;
    // Byte 4 adds 2^32, so a new length of 3 becomes 2^32 + 3.
    oversized[field + 4] = 1;
    EXPECT_FALSE(
        ParsePatchHeader(oversized.data(), static_cast<int64_t>(oversized.size()), &header))
        << field;
  }
  Bytes magic = good;
  // Changes the last of the eight magic bytes, so a shorter comparison would miss it.
  magic[7] = '1';
  EXPECT_FALSE(ParsePatchHeader(magic.data(), static_cast<int64_t>(magic.size()), &header));
}

}  // namespace
