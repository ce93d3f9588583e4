/*
 * Checks that the places the launcher writes to have enough free space and builds the texts that
 * say so. ConfirmDiskSpace gets its figures and shows its boxes through the functions passed in;
 * QueryFreeSpace measures the real file system.
 */
#include "Launcher/app/disk_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <set>

#include "base/strings/data_format.h"

bool QueryFreeSpace(const std::string& path, uint64_t& freeBytes, uint64_t& device) {
  // A game folder that does not exist yet is measured where it will be made.
  std::string probe = path.empty() ? std::string(".") : path;
  struct stat info {};
  // Climbs to the nearest existing parent: with only "/games" present, "/games/new/data" becomes
  // "/games/new" and then "/games".
  while (stat(probe.c_str(), &info) != 0) {
    if (probe == "." || probe == "/") return false;
    while (probe.size() > 1 && probe.back() == '/') probe.pop_back();
    const size_t slash = probe.find_last_of('/');
    if (slash == std::string::npos) {
      probe.assign(1, '.');
    } else {
      probe.resize(slash == 0 ? 1 : slash);  // "/x" -> "/", "a/b" -> "a"
    }
  }
  struct statvfs space {};
  if (statvfs(probe.c_str(), &space) != 0) return false;
  // f_bavail leaves out the blocks reserved for root, and it counts in units of f_frsize. Widening
  // first keeps the product in 64 bits.
  freeBytes = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
  device = static_cast<uint64_t>(info.st_dev);
  return true;
}

bool ConfirmDiskSpace(const std::vector<DiskSpacePlace>& places, const std::wstring& button1Id,
                      const std::wstring& button2Id, const DialogResultCallback& onResult,
                      const FreeSpaceQuery& query,
                      const std::function<void(MsgBoxRequest)>& showBox) {
  std::set<uint64_t> checked;
  for (const DiskSpacePlace& place : places) {
    uint64_t freeBytes = 0, device = 0;
    if (!query(place.path, freeBytes, device)) {
      MsgBoxRequest notice;
      notice.titleId = L"STRING_ERROR_NOTICE";
      notice.contentId = L"STRING_ERROR_INVALID_DISKSPACE";
      notice.button2Id = L"STRING_CONFIRM";
      showBox(std::move(notice));
      // A place that cannot be measured brings a notice but does not make the result false.
      continue;
    }
    // Places on one device share its free space, so only the first is judged and at most one
    // shortage is shown.
    if (!checked.insert(device).second) continue;
    if (freeBytes >= kRequiredFreeBytes) continue;
    MsgBoxRequest shortage;
    shortage.titleId = L"STRING_ERROR_NOTICE";
    shortage.contentText = place.shortageText;
    shortage.button1Id = button1Id;
    shortage.button2Id = button2Id;
    shortage.onResult = onResult;
    showBox(std::move(shortage));
    // Stops at the first shortage; the player's answer arrives through onResult, not through this
    // result.
    return false;
  }
  return true;
}

std::wstring RequiredSpaceText() { return FormatText(L"%5.2fG", 4.0); }

std::wstring UpdateShortageText(const std::wstring& translation, const std::wstring& drive) {
  // The translation must take the drive first and the size second.
  return FormatText(translation, drive, RequiredSpaceText());
}

std::wstring InstallShortageText(const std::wstring& translation) {
  return FormatText(translation, RequiredSpaceText());
}
