/*
 * Checks the fixed-size byte record that carries a tray balloon's title, text, sound file and
 * window from the encoder to the parser. The parser refuses null data and records below the fixed
 * size, and each text field ends at its own bound even without a NUL.
 */
#include "Launcher/game/tray_balloon_request.h"

#include <gtest/gtest.h>

namespace {

TEST(TrayBalloonRequestTest, RoundTripKeepsFieldsAndWindow) {
  // U+1F600 lies beyond 16 bits and needs a surrogate pair in the record's two-byte units, so the
  // round trip covers joining the pair again.
  TrayBalloonRequest sent{L"Update ready \U0001F600", L"Version 10077_0_2", L"C:\\ding.wav",
                          0x4A00012ul};
  const auto record = EncodeTrayBalloonRequest(sent);
  ASSERT_EQ(record.size(), kTrayBalloonRequestSize);
  const auto got = ParseTrayBalloonRequest(record.data(), record.size());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->title, sent.title);
  EXPECT_EQ(got->text, sent.text);
  EXPECT_EQ(got->soundFile, sent.soundFile);
  EXPECT_EQ(got->window, sent.window);

  // The encoded temporary lives until the end of this full expression, so its data stays valid
  // during the parse.
  const auto empty =
      ParseTrayBalloonRequest(EncodeTrayBalloonRequest({}).data(), kTrayBalloonRequestSize);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->title.empty() && empty->text.empty() && empty->soundFile.empty());
}

TEST(TrayBalloonRequestTest, ShortRecordsAreRefused) {
  const auto record = EncodeTrayBalloonRequest({L"t", L"x", L"", 1});
  // The last size is one byte short, which pins the limit exactly.
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, kTrayBalloonRequestSize - 1}) {
    EXPECT_FALSE(ParseTrayBalloonRequest(record.data(), size)) << size;
  }
  EXPECT_FALSE(ParseTrayBalloonRequest(nullptr, kTrayBalloonRequestSize));
  // A longer record is read by its fixed layout; what follows is ignored.
  std::vector<std::uint8_t> longer = record;
  longer.resize(kTrayBalloonRequestSize + 40, 0xFF);
  ASSERT_TRUE(ParseTrayBalloonRequest(longer.data(), longer.size()));
}

TEST(TrayBalloonRequestTest, FieldsWithoutNulEndAtTheirBound) {
  // Every unit of every text field set: no field may run into the next one.
  std::vector<std::uint8_t> record(kTrayBalloonRequestSize, 0);
  // The offset counts bytes, while units are two bytes each, low byte first: 'T' (0x54) is stored
  // as 54 00. The high byte is set to zero, so this works just for characters below 0x100.
  auto fill = [&](std::size_t offset, std::size_t units, char16_t c) {
    for (std::size_t i = 0; i < units; ++i) {
      record[offset + 2 * i] = static_cast<std::uint8_t>(c);
      record[offset + 2 * i + 1] = 0;
    }
  };
  fill(kBalloonTitleOffset, kBalloonTitleUnits, u'T');
  fill(kBalloonTextOffset, kBalloonTextUnits, u'X');
  fill(kBalloonSoundOffset, kBalloonSoundUnits, u'S');
  const auto got = ParseTrayBalloonRequest(record.data(), record.size());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->title, std::wstring(kBalloonTitleUnits, L'T'));
  EXPECT_EQ(got->text, std::wstring(kBalloonTextUnits, L'X'));
  EXPECT_EQ(got->soundFile, std::wstring(kBalloonSoundUnits, L'S'));
  // A sender's too-long text is cut to leave its NUL.
  const auto cut = EncodeTrayBalloonRequest({std::wstring(100, L'a'), L"", L"", 0});
  // The 100 letters prove a cut as long as kBalloonTitleUnits is at most 100.
  EXPECT_EQ(ParseTrayBalloonRequest(cut.data(), cut.size())->title,
            std::wstring(kBalloonTitleUnits - 1, L'a'));
}

}  // namespace
