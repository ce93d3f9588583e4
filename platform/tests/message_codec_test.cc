/*
 * Sends window messages through the five-field wire form and back, and separately pins the order
 * of the fields, since a round trip alone would still pass if the encoder and decoder swapped them
 * alike.
 */
#include "platform/message_codec.h"

#include <gtest/gtest.h>

#include <limits>

namespace platform {
namespace {

TEST(MessageCodecTest, ParametersSurviveTheTrip) {
  struct Case {
    MessageId message;
    WParam wparam;
    LParam lparam;
  };
  // Values that break if either half is dropped or sign-extended: 6 GiB is 0x180000000, so its low
  // half has the top bit set while its high half is 1.
  const Case cases[] = {
      {2529, 0, 0},
      {2529, 6ull * 1024 * 1024 * 1024, 5ll * 1024 * 1024 * 1024 + 7},  // byte counts above 4 GiB
      {2326, static_cast<WParam>(-1), -1},                              // "stopped" page and arg
      {2525, 0x00000001FFFFFFFFull, std::numeric_limits<LParam>::min()},
      {0xFFFFFFFFu, std::numeric_limits<WParam>::max(), std::numeric_limits<LParam>::max()},
  };
  for (const Case& c : cases) {
    WireMessage wire = EncodeWindowMessage(c.message, c.wparam, c.lparam);
    MessageId message = 0;
    WParam wparam = 0;
    LParam lparam = 0;
    DecodeWindowMessage(wire, &message, &wparam, &lparam);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(wparam, c.wparam);
    EXPECT_EQ(lparam, c.lparam);
  }
}

// 0x0000000500000007 splits into 7, then 5.
TEST(MessageCodecTest, FieldsAreLowHalfFirst) {
  WireMessage wire = EncodeWindowMessage(2129, 0x0000000500000007ull, 0x0000000300000009ll);
  EXPECT_EQ(wire.fields[0], 2129u);
  EXPECT_EQ(wire.fields[1], 7u);
  EXPECT_EQ(wire.fields[2], 5u);
  EXPECT_EQ(wire.fields[3], 9u);
  EXPECT_EQ(wire.fields[4], 3u);
}

}  // namespace
}  // namespace platform
