/*
 * Tests the units from the largest down, so the first threshold reached sets the suffix; 0 bytes
 * fall through to the last line and read " 0.00KB".
 */
#include "Launcher/forms/size_text.h"

#include "base/strings/string_util.h"

namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = kKiB * 1024;
constexpr std::uint64_t kGiB = kMiB * 1024;

}  // namespace

std::wstring FormatSizeText(std::uint64_t bytes) {
  if (bytes >= kGiB) {
    return FormatWide(L"%5.2fG", static_cast<double>(static_cast<float>(bytes) / kGiB));
  }
  if (bytes >= kMiB) {
    return FormatWide(L"%5.2fM", static_cast<double>(static_cast<float>(bytes) / kMiB));
  }
  return FormatWide(L"%5.2fKB", static_cast<double>(static_cast<float>(bytes) / kKiB));
}
