/*
 * Turns raw zip header values into the fields of an entry record: a lookup name, attribute bits
 * and times in 100-ns units since 1601. The functions keep no state and do not call one another,
 * but both time conversions end in UnixSecondsToFileTime, so their results are comparable. Bad
 * input is not reported as an error: a time falls back to 0 or keeps the value the caller had put
 * there.
 */
#include "ui/resource/zip_entry_fields.h"

#include <ctime>

#include "base/strings/string_util.h"
#include "ui/resource/zip_archive.h"

namespace ui {

namespace {

constexpr std::uint64_t kUnixToFileTimeSeconds = 11644473600ULL;
constexpr std::uint64_t kFileTimeUnitsPerSecond = 10000000ULL;

// Second 0 of 1970 becomes 116444736000000000; anything before 1601 is clamped to 0, as the result
// is unsigned.
std::uint64_t UnixSecondsToFileTime(std::int64_t seconds) {
  const std::int64_t since_1601 = seconds + static_cast<std::int64_t>(kUnixToFileTimeSeconds);
  if (since_1601 < 0) return 0;
  return static_cast<std::uint64_t>(since_1601) * kFileTimeUnitsPerSecond;
}

}  // namespace

std::wstring SanitizeZipEntryName(const std::string& stored_name) {
  std::wstring name = Utf8ToWide(stored_name);
  static const wchar_t* const kParentSteps[] = {L"\\..\\", L"\\../", L"/../", L"/..\\"};
  // Each removal can expose another prefix, so the checks restart: "C:\a\..\b" becomes "\a\..\b",
  // then "a\..\b", then "b". Every repeated pass shortens the name, so the loop ends.
  for (;;) {
    if (name.size() >= 2 && name[1] == L':') {
      name.erase(0, 2);
      continue;
    }
    if (!name.empty() && (name[0] == L'\\' || name[0] == L'/')) {
      name.erase(0, 1);
      continue;
    }
    bool cut = false;
    for (const wchar_t* step : kParentSteps) {
      const std::size_t at = name.find(step);
      if (at != std::wstring::npos) {
        name.erase(0, at + 4);
        cut = true;
        break;
      }
    }
    if (!cut) return name;
  }
}

std::uint32_t ZipEntryAttributes(unsigned host, std::uint32_t external) {
  bool read_only, hidden, system, directory, archive;
  if (host == 0 || host == 7 || host == 11 || host == 14) {
    read_only = external & 0x01;
    hidden = external & 0x02;
    system = external & 0x04;
    directory = external & 0x10;
    archive = external & 0x20;
  } else {
    // Here the high 16 bits are read as a Unix mode: the directory bit, and the owner's write
    // permission, whose absence means read-only. 0x41ED0000 (mode 040755) gives directory and
    // archive, 0x30.
    directory = external & 0x40000000;
    read_only = !(external & 0x800000);
    archive = true;
    hidden = false;
    system = false;
  }
  return (read_only ? kZipAttributeReadOnly : 0) | (hidden ? kZipAttributeHidden : 0) |
         (system ? kZipAttributeSystem : 0) | (directory ? kZipAttributeDirectory : 0) |
         (archive ? kZipAttributeArchive : 0);
}

std::uint64_t DosDateTimeToFileTime(std::uint32_t dos) {
  std::tm local{};
  local.tm_year = static_cast<int>((dos >> 25) & 0x7F) + 80;
  local.tm_mon = static_cast<int>((dos >> 21) & 0x0F) - 1;
  local.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
  local.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
  local.tm_min = static_cast<int>((dos >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(dos & 0x1F) * 2;
  // Lets mktime decide whether daylight saving time applied at that local time.
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1)) return 0;
  return UnixSecondsToFileTime(static_cast<std::int64_t>(seconds));
}

void ApplyExtendedTimestamp(const unsigned char* extra, std::size_t size,
                            std::uint64_t* modify_time, std::uint64_t* access_time,
                            std::uint64_t* create_time) {
  std::size_t pos = 0;
  while (pos + 4 <= size) {
    const unsigned id = extra[pos] | (extra[pos + 1] << 8);
    const std::size_t data_size = extra[pos + 2] | (extra[pos + 3] << 8);
    const std::size_t data = pos + 4;
    // The loop condition guarantees data <= size, so this subtraction cannot wrap.
    if (data_size > size - data) return;  // the block runs past the field
    if (id == 0x5455) {                   // "UT"
      if (data_size < 1) return;
      const unsigned flags = extra[data];
      std::size_t at = data + 1;
      const std::size_t end = data + data_size;
      std::uint64_t* targets[] = {modify_time, access_time, create_time};
      for (int bit = 0; bit < 3; ++bit) {
        // Times that are absent take no room: with flags 5 the modify time is at data + 1 and the
        // create time at data + 5.
        if (!(flags & (1u << bit))) continue;
        if (end - at < 4) return;
        const std::uint32_t raw = extra[at] | (extra[at + 1] << 8) | (extra[at + 2] << 16) |
                                  (static_cast<std::uint32_t>(extra[at + 3]) << 24);
        *targets[bit] = UnixSecondsToFileTime(static_cast<std::int32_t>(raw));
        at += 4;
      }
      return;
    }
    pos = data + data_size;
  }
}

}  // namespace ui
