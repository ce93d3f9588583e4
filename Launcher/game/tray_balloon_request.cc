/*
 * Converts a tray balloon request to and from its fixed-size byte record. Parsing checks the size
 * once, then reads three text fields and the window handle at fixed offsets. Encoding mirrors it
 * on a zeroed record, with the same offsets and byte order in both directions.
 */
#include "Launcher/game/tray_balloon_request.h"

#include "base/strings/string_util.h"

namespace {

// Little-endian UTF-16 units, as the record carries them.
std::wstring ReadField(const std::uint8_t* data, std::size_t offset, std::size_t units) {
  std::u16string text;
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint8_t* unit = data + offset + 2 * i;
    // The low byte comes first: the bytes 0x41 0x00 give 0x0041, the letter A.
    const char16_t value = static_cast<char16_t>(unit[0] | (unit[1] << 8));
    if (value == 0) break;
    text.push_back(value);
  }
  return Utf16ToWide(text);
}

void WriteField(std::vector<std::uint8_t>& record, std::size_t offset, std::size_t units,
                const std::wstring& text) {
  std::u16string utf16 = WideToUtf16(text);
  // One unit is kept back for the NUL: a 64-unit title holds at most 63 units of text.
  if (utf16.size() > units - 1) utf16.resize(units - 1);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    record[offset + 2 * i] = static_cast<std::uint8_t>(utf16[i] & 0xFF);
    record[offset + 2 * i + 1] = static_cast<std::uint8_t>(utf16[i] >> 8);
  }
}

}  // namespace

std::optional<TrayBalloonRequest> ParseTrayBalloonRequest(const std::uint8_t* data,
                                                          std::size_t size) {
  if (!data || size < kTrayBalloonRequestSize) return std::nullopt;
  TrayBalloonRequest request;
  request.title = ReadField(data, kBalloonTitleOffset, kBalloonTitleUnits);
  request.text = ReadField(data, kBalloonTextOffset, kBalloonTextUnits);
  request.soundFile = ReadField(data, kBalloonSoundOffset, kBalloonSoundUnits);
  std::uint64_t window = 0;
  // Goes from the highest byte down, so the byte at the window offset ends up lowest.
  for (int i = 7; i >= 0; --i) window = (window << 8) | data[kBalloonWindowOffset + i];
  request.window = static_cast<platform::WindowHandle>(window);
  return request;
}

std::vector<std::uint8_t> EncodeTrayBalloonRequest(const TrayBalloonRequest& request) {
  // The zero fill supplies each text's NUL and padding, since WriteField writes only the text
  // itself.
  std::vector<std::uint8_t> record(kTrayBalloonRequestSize, 0);
  WriteField(record, kBalloonTitleOffset, kBalloonTitleUnits, request.title);
  WriteField(record, kBalloonTextOffset, kBalloonTextUnits, request.text);
  WriteField(record, kBalloonSoundOffset, kBalloonSoundUnits, request.soundFile);
  const std::uint64_t window = request.window;
  for (int i = 0; i < 8; ++i) {
    record[kBalloonWindowOffset + i] = static_cast<std::uint8_t>(window >> (8 * i));
  }
  return record;
}
