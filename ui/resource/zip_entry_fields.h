#pragma once

// How the fields of a zip entry record are derived from the archive's raw data.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ui {

// The stored name as a lookup key: read as UTF-8, then, until nothing applies, a leading drive
// prefix ("X:") or one leading "\" or "/" is dropped, or everything up to and including the first
// "\..\", "\../", "/../" or "/..\" (tried in that order).
std::wstring SanitizeZipEntryName(const std::string& stored_name);

// Attribute bits from the made-by host and the external attributes.
std::uint32_t ZipEntryAttributes(unsigned host, std::uint32_t external_attributes);

// A DOS date and time (date in the high 16 bits) taken as local time, in 100-ns units since 1601
// UTC; 0 when it cannot be converted.
std::uint64_t DosDateTimeToFileTime(std::uint32_t dos_date_time);

// Applies the extended-timestamp block ("UT") of a local extra field, when present and whole.
void ApplyExtendedTimestamp(const unsigned char* extra, std::size_t size,
                            std::uint64_t* modify_time, std::uint64_t* access_time,
                            std::uint64_t* create_time);

}  // namespace ui
