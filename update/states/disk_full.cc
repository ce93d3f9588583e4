/*
 * Turns a lack of disk space into a failed state, a log line and a text for the player. The error
 * number is read back out of a download's failure message, since that text is what carries it, and
 * then tested for the no-room errors. Both failure functions fill the state through one helper and
 * differ in the log line and in what their byte count means.
 */
#include "update/states/disk_full.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/logging.h"
#include "base/strings/data_format.h"
#include "base/strings/string_util.h"
#include "ui/resource/language_table.h"
#include "update/states/stage_files.h"

namespace {

constexpr char kErrnoMarker[] = "errno:";
constexpr double kBytesPerKibibyte = 1024.0;
constexpr double kBytesPerMebibyte = 1024.0 * kBytesPerKibibyte;
constexpr double kBytesPerGibibyte = 1024.0 * kBytesPerMebibyte;

// The folder as the player finds it: absolute, without "./".
std::string Absolute(const std::string& folder) {
  char resolved[PATH_MAX];
  // realpath fails for a folder that does not exist; the path is then shown as it was given.
  if (::realpath(folder.c_str(), resolved)) return resolved;
  return folder;
}

// The state fails as a full disk, which the error dialog words with the folder and the bytes.
void MarkDiskFull(State& state, const std::string& folder, const std::string& file,
                  int64_t neededBytes) {
  state.result = kStateFailed;
  state.fullFolder = Absolute(folder);
  state.neededBytes = neededBytes;
  state.errorMessage = "Disk full";
  state.errorDetail = CapErrorText(file);
}

}  // namespace

int LocalErrorOf(const std::string& message) {
  // The last marker counts, and what follows it must be digits to the end: "errno:28" gives 28,
  // "errno:28)" gives 0. The limit of four digits keeps std::stoi from overflowing and throwing.
  const size_t at = message.rfind(kErrnoMarker);
  if (at == std::string::npos) return 0;
  const std::string digits = message.substr(at + sizeof(kErrnoMarker) - 1);
  if (digits.empty() || digits.size() > 4 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return std::stoi(digits);
}

bool IsNoRoom(int error) { return error == ENOSPC || error == EDQUOT; }

bool LacksRoom(const std::string& folder, int64_t bytes) {
  struct statvfs info {};
  // A file system that cannot be measured is not reported as short of room.
  if (::statvfs(folder.c_str(), &info) != 0) return false;
  const uint64_t available = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  // The sign is tested because a negative count cast to unsigned would look like an enormous need.
  return bytes > 0 && available < static_cast<uint64_t>(bytes);
}

void FailForWantOfRoom(State& state, const std::string& folder, const std::string& file, int error,
                       int64_t neededBytes) {
  // Marked before logging, because the log line prints the resolved fullFolder set here.
  MarkDiskFull(state, folder, file, neededBytes);
  QM_LOG(kError,
         "update: no room on the disk of %s for %s (%s, errno %d); %lld bytes still to "
         "write there, the files so far are kept for when there is room",
         state.fullFolder.c_str(), file.c_str(), std::strerror(error), error,
         static_cast<long long>(neededBytes));
}

void FailForFileOverFreeSpace(State& state, const std::string& folder, const std::string& file,
                              int64_t bytes, uint64_t freeBytes) {
  // The whole file's size is passed as the need, not its excess over the free space.
  MarkDiskFull(state, folder, file, bytes);
  QM_LOG(kError,
         "update: %s is %lld bytes, more than the %llu bytes free on the disk of %s; nothing of "
         "this update is fetched",
         file.c_str(), static_cast<long long>(bytes), static_cast<unsigned long long>(freeBytes),
         state.fullFolder.c_str());
}

std::wstring NoRoomText(int64_t neededBytes, const std::string& folder) {
  // In the unit of the check before an update ("4.00G"), smaller units for what is smaller.
  const double bytes = static_cast<double>(neededBytes < 0 ? 0 : neededBytes);
  std::wstring amount;
  // 1610612736 bytes read "1.50G" and 1572864 read "1.50M"; below a mebibyte the amount is at
  // least "1K", even for zero.
  if (bytes >= kBytesPerGibibyte) {
    amount = FormatText(L"%.2fG", bytes / kBytesPerGibibyte);
  } else if (bytes >= kBytesPerMebibyte) {
    amount = FormatText(L"%.2fM", bytes / kBytesPerMebibyte);
  } else {
    amount = FormatText(L"%.0fK", std::max(1.0, bytes / kBytesPerKibibyte));
  }
  return FormatText(ui::LanguageTable::Instance().GetString(L"STRING_ERROR_NEED_DISKSPACE"),
                    amount) +
         L"\n" + Utf8ToWide(folder);
}
