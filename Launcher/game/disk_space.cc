/*
 * Walks the places in order, asks the given query for each one's free bytes and device, and turns
 * a failed query or a shortage into a box request. The caller builds the shortage texts beforehand
 * with the functions at the end, so the walk only copies them.
 */
#include "Launcher/game/disk_space.h"

#include <set>

#include "base/strings/data_format.h"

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
      continue;
    }
    // A second path on a device already seen is skipped here; a failed query has left the loop
    // pass earlier, so its device 0 is not recorded.
    if (!checked.insert(device).second) continue;
    if (freeBytes >= kRequiredFreeBytes) continue;
    MsgBoxRequest shortage;
    shortage.titleId = L"STRING_ERROR_NOTICE";
    shortage.contentText = place.shortageText;
    shortage.button1Id = button1Id;
    shortage.button2Id = button2Id;
    shortage.onResult = onResult;
    showBox(std::move(shortage));
    return false;
  }
  return true;
}

// The width of 5 pads the four characters of "4.00" with a leading space. The 4.0 is
// kRequiredFreeBytes / 2^30 written by hand, so change both together.
std::wstring RequiredSpaceText() { return FormatText(L"%5.2fG", 4.0); }

std::wstring UpdateShortageText(const std::wstring& translation, const std::wstring& drive) {
  return FormatText(translation, drive, RequiredSpaceText());
}

std::wstring InstallShortageText(const std::wstring& translation) {
  return FormatText(translation, RequiredSpaceText());
}
